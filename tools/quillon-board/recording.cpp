// The recording of one call. The door sends a caller code page 437, or
// UTF-8 when it found his terminal takes it, and says nothing of which to
// the board; so the recording looks at the first text past ASCII: a byte
// that cannot be UTF-8 means code page 437, a run of well-formed UTF-8
// characters means UTF-8. Until it knows (a few hundred bytes of the title
// screen, two seconds at most) it holds that text back with its times.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/bios/bios.h"
#include "tools/board_text/board_text.h"
#include "tools/quillon-board/recording.h"

namespace board {
namespace {

constexpr Millis kWindowWaitMillis = 1000;  // for the caller's window size
constexpr Millis kCharsetWaitMillis = 2000;
constexpr std::size_t kCharsetWaitBytes = 256 * 1024;
// Well-formed UTF-8 characters that settle it when no byte spoke against.
constexpr int kUtf8Evidence = 16;

// The length of the UTF-8 character starting with `b`, or 0 when no
// character starts so.
int Utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

std::string RecordingsDir(const Options& o) { return o.dir + "/recordings"; }

}  // namespace

bool CallRecording::Open(const Options& o, int node, std::time_t start, Millis now, std::string& error) {
  std::string dir = RecordingsDir(o);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + dir + ": " + std::strerror(errno);
    return false;
  }
  PruneRecordings(o);
  std::tm tm{};
  localtime_r(&start, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string base = std::string(stamp) + "-node" + std::to_string(node);
  for (int i = 1; i < 1000 && fd_ < 0; ++i) {
    std::string name = base + (i == 1 ? "" : "-" + std::to_string(i)) + ".cast";
    fd_ = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) name_ = "recordings/" + name;
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error = "cannot start a recording in " + dir + ": " + std::strerror(errno);
    return false;
  }
  node_ = node;
  start_ = start;
  opened_ = now;
  max_bytes_ = (long long)o.record_max_mb * 1024 * 1024;
  return true;
}

void CallRecording::Window(int columns, int rows, Millis now) {
  if (columns <= 0 || rows <= 0 || (columns == columns_ && rows == rows_)) return;
  columns_ = columns;
  rows_ = rows;
  if (header_done_) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%.6f, \"r\", \"%dx%d\"]\n", double(now - opened_) / 1000, columns, rows);
    Append(buf);
  }
  Decide(false, now);
}

void CallRecording::Output(std::string_view bytes, Millis now) {
  if (fd_ < 0 || bytes.empty()) return;
  if (charset_ == Charset::kUnknown && first_high_ < 0) {
    for (char c : bytes)
      if (static_cast<unsigned char>(c) >= 0x80) {
        first_high_ = now;
        break;
      }
  }
  held_.push_back({now, std::string(bytes)});
  held_size_ += bytes.size();
  Decide(false, now);
}

void CallRecording::Decide(bool at_end, Millis now) {
  if (fd_ < 0) return;
  if (!header_done_ && (columns_ > 0 || at_end || now - opened_ >= kWindowWaitMillis)) WriteHeader();
  if (charset_ == Charset::kUnknown && first_high_ >= 0) {
    // Only what came since the last look is read again.
    for (; scan_held_ < held_.size(); ++scan_held_) scan_ += held_[scan_held_].bytes;
    while (scan_at_ < scan_.size() && bad_ == 0) {
      int n = Utf8Length(static_cast<unsigned char>(scan_[scan_at_]));
      if (n == 1) {
        ++scan_at_;
        continue;
      }
      if (n > 0 && scan_at_ + std::size_t(n) > scan_.size()) break;  // the rest may still come
      bool ok = n > 0;
      for (int k = 1; ok && k < n; ++k) ok = Continuation(static_cast<unsigned char>(scan_[scan_at_ + std::size_t(k)]));
      if (!ok) {
        ++bad_;
        break;
      }
      ++good_;
      scan_at_ += std::size_t(n);
    }
    int good = good_, bad = bad_;
    bool late = at_end || now - first_high_ >= kCharsetWaitMillis || held_size_ >= kCharsetWaitBytes;
    if (bad > 0) {
      charset_ = Charset::kCp437;
    } else if (good >= kUtf8Evidence || (late && good > 0)) {
      charset_ = Charset::kUtf8;
    } else if (late) {
      charset_ = Charset::kCp437;
    }
  }
  if (!header_done_ || (charset_ == Charset::kUnknown && first_high_ >= 0)) return;
  for (const Held& h : held_) Emit(h.bytes, h.at);
  held_.clear();
  held_size_ = 0;
  scan_.clear();
  scan_held_ = scan_at_ = 0;
}

std::string CallRecording::Converted(std::string_view bytes) {
  std::string out;
  if (charset_ == Charset::kCp437) {
    for (char c : bytes) {
      unsigned char b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        out += c;
      } else {
        out += pc::Cp437ToUtf8(b);
      }
    }
    return out;
  }
  // UTF-8 as it came, a character split between two pieces joined again;
  // a byte that is no part of one shows as U+FFFD.
  std::string in = carry_ + std::string(bytes);
  carry_.clear();
  for (std::size_t i = 0; i < in.size();) {
    int n = Utf8Length(static_cast<unsigned char>(in[i]));
    if (n == 1) {
      out += in[i++];
      continue;
    }
    if (n > 0 && i + std::size_t(n) > in.size()) {
      bool so_far = true;
      for (std::size_t k = i + 1; k < in.size(); ++k) so_far = so_far && Continuation(static_cast<unsigned char>(in[k]));
      if (so_far) {
        carry_ = in.substr(i);
        break;
      }
    }
    bool ok = n > 0 && i + std::size_t(n) <= in.size();
    for (int k = 1; ok && k < n; ++k) ok = Continuation(static_cast<unsigned char>(in[i + std::size_t(k)]));
    if (ok) {
      out.append(in, i, std::size_t(n));
      i += std::size_t(n);
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

void CallRecording::Emit(std::string_view bytes, Millis at) {
  std::string text = Converted(bytes);
  if (text.empty()) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%.6f, \"o\", ", double(at - opened_) / 1000);
  Append(stamp + board_text::Json(text) + "]\n");
}

void CallRecording::WriteHeader() {
  header_done_ = true;
  if (columns_ <= 0) {
    columns_ = 80;
    rows_ = 24;
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, "{\"version\": 2, \"width\": %d, \"height\": %d, \"timestamp\": %lld, \"title\": \"node %d\"}\n",
                columns_, rows_, (long long)start_, node_);
  Append(buf);
}

void CallRecording::Append(const std::string& line) {
  if (fd_ < 0 || cut_) return;
  if (written_ + (long long)line.size() > max_bytes_) {
    // Bounded: the rest of the call is not kept.
    cut_ = true;
    std::fprintf(stderr, "quillon-board: node %d: %s reached --record-max (%lld MB); the rest of the call is not recorded\n",
                 node_, name_.c_str(), max_bytes_ / (1024 * 1024));
    return;
  }
  std::size_t at = 0;
  while (at < line.size()) {
    ssize_t n = write(fd_, line.data() + at, line.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "quillon-board: node %d: cannot write %s: %s; the rest of the call is not recorded\n", node_,
                   name_.c_str(), std::strerror(errno));
      cut_ = true;
      return;
    }
    at += std::size_t(n);
  }
  written_ += (long long)line.size();
}

void CallRecording::Close() {
  if (fd_ < 0) return;
  // What is held goes out with its own times; half a character at the
  // very end is dropped.
  Decide(true, opened_);
  close(fd_);
  fd_ = -1;
}

void PruneRecordings(const Options& o) {
  if (o.record_keep_days <= 0) return;
  std::string dir = RecordingsDir(o);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::time_t oldest = std::time(nullptr) - std::time_t(o.record_keep_days) * 86400;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 6 || name.compare(name.size() - 5, 5, ".cast") != 0) continue;
    struct stat st;
    std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < oldest) unlink(path.c_str());
  }
  closedir(d);
}

}  // namespace board
