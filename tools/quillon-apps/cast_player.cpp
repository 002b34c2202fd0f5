// Plays an asciicast v2 recording in the sysop's terminal: the header line,
// then one [seconds, "o", "text"] line per piece of output, shown when its
// time comes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

#include "tools/quillon-apps/cast_player.h"

namespace apps {
namespace {

// Leaves i at s.size() when nothing but blanks remains, so a caller still has to test i before it
// reads s[i].
void SkipBlanks(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// The size of cp picks one to four bytes: 0x20AC falls under 0x10000 and becomes E2 82 AC. The
// largest value JsonText can pass is 0x10FFFF, from a surrogate pair, so four bytes are enough.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Reads four hex digits of either case from s[i] and leaves i to the caller. v means something
// only when the result is true.
bool Hex4(std::string_view s, std::size_t i, unsigned& v) {
  if (i + 4 > s.size()) return false;
  v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + unsigned(d);
  }
  return true;
}

// A JSON string at s[i] (the opening quote); i ends past the closing one.
bool JsonText(std::string_view s, std::size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        unsigned cp;
        if (!Hex4(s, i + 1, cp)) return false;
        // i now rests on the last hex digit; the loop's own ++i steps past it.
        i += 4;
        unsigned lo;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' &&
            Hex4(s, i + 3, lo) && lo >= 0xDC00 && lo < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          i += 6;
        }
        AppendUtf8(out, cp);
        break;
      }
      // An escaped quote, backslash or slash stands for itself.
      default: out += s[i];
    }
  }
  return false;
}

// One event line: its time, its type and its text.
bool Event(std::string_view line, double& t, std::string& type, std::string& text) {
  std::size_t i = 0;
  SkipBlanks(line, i);
  if (i >= line.size() || line[i] != '[') return false;
  ++i;
  char* end = nullptr;
  // strtod needs a NUL at the end, which a view into the recording lacks, so the number is read
  // from a short copy and i moves on by as much as strtod used.
  std::string num(line.substr(i, 40));
  t = std::strtod(num.c_str(), &end);
  if (end == num.c_str() || !std::isfinite(t)) return false;
  i += std::size_t(end - num.c_str());
  SkipBlanks(line, i);
  if (i >= line.size() || line[i++] != ',') return false;
  SkipBlanks(line, i);
  type.clear();
  text.clear();
  if (!JsonText(line, i, type)) return false;
  SkipBlanks(line, i);
  if (i >= line.size() || line[i++] != ',') return false;
  SkipBlanks(line, i);
  return JsonText(line, i, text);
}

void Sleep(double seconds) {
  if (seconds <= 0) return;
  timespec ts{time_t(seconds), long((seconds - std::floor(seconds)) * 1e9)};
  // A signal cuts nanosleep short; it then leaves the remaining time in ts, and the next round
  // sleeps only that.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void WriteAll(std::string_view s) {
  while (!s.empty()) {
    // write may take only part of the text, so what it took is dropped from the front and the rest
    // is tried again.
    ssize_t n = write(STDOUT_FILENO, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(std::size_t(n));
  }
}

}  // namespace

bool PlayCast(const std::string& path, const PlayOptions& o, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string all;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, std::size_t(n));
  close(fd);
  std::size_t eol = all.find('\n');
  std::string_view header = std::string_view(all).substr(0, eol);
  std::size_t v = header.find("\"version\"");
  if (v != std::string_view::npos) {
    v += 9;
    SkipBlanks(header, v);
    if (v < header.size() && header[v] == ':') ++v;
    SkipBlanks(header, v);
  }
  // The tests must stay in this order: v + 1 is within the header only once a "2" was found at v.
  // The last one refuses longer numbers such as 21 or 2.5.
  if (v == std::string_view::npos || header.substr(v, 1) != "2" || header.substr(v + 1, 1).find_first_of("0123456789.") == 0) {
    error = path + ":1: not an asciicast v2 recording";
    return false;
  }
  double last = 0;
  std::size_t at = eol == std::string::npos ? all.size() : eol + 1;
  int line_no = 1;
  std::string type, text;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string_view line = std::string_view(all).substr(at, end - at);
    at = end + 1;
    ++line_no;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    double t;
    if (!Event(line, t, type, text)) {
      error = path + ":" + std::to_string(line_no) + ": not an asciicast event";
      return false;
    }
    if (type != "o") continue;
    // With speed 2, events at 2 s and 5 s are 1.5 s apart. idle_limit caps the pause after this
    // division, so it counts seconds at the terminal, not in the recording.
    double wait = (t - last) / o.speed;
    if (o.idle_limit > 0 && wait > o.idle_limit) wait = o.idle_limit;
    Sleep(wait);
    // Set to the recorded time even when the pause was capped, so the next gap is still measured
    // from this event. Events of other types leave it alone, and their time goes into the next
    // wait.
    last = t;
    WriteAll(text);
  }
  return true;
}

}  // namespace apps
