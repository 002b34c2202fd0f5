// The caller's character set: code page 437 translated for a UTF-8 caller.
#include "charset_line.h"

#include <algorithm>
#include <cstring>

#include "platform/core/cp437.h"

namespace pc {

namespace {

constexpr u8 kEsc = 0x1B;

// Asks where the cursor is, shows a middle dot (two bytes in UTF-8, two
// cells on a code page 437 terminal), and asks again.
constexpr char kProbe[] = "\x1b[6n\xC2\xB7\x1b[6n";

LocalMicros Now() { return Pc().clock().Now(); }

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

CharsetLine::CharsetLine(std::unique_ptr<HostLine> inner, Charset charset)
    : inner_(std::move(inner)), charset_(charset), started_(Now()) {
  if (charset_ == Charset::kAuto) {
    reports_due_ = 2;
    inner_->Write(reinterpret_cast<const u8*>(kProbe), sizeof kProbe - 1);
  }
}

// ---- from the caller --------------------------------------------------------

bool CharsetLine::Activate() { return inner_->Activate(); }
int CharsetLine::PollFd() const { return Timed() ? -1 : inner_->PollFd(); }
short CharsetLine::PollEvents() const { return Timed() ? 0 : inner_->PollEvents(); }
void CharsetLine::BeforeBlock() { inner_->BeforeBlock(); }

void CharsetLine::Pull() {
  u8 buf[256];
  while (Held() < kInCapacity) {
    std::size_t n = inner_->Read(buf, std::min(sizeof buf, kInCapacity - Held()));
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) FromCaller(buf[i]);
  }
  if (charset_ == Charset::kAuto && reports_ == 2) Decide();
  // Once the answer's time is up nothing waits for one: a late report
  // that came whole is gone, anything else goes on to the door now.
  if (charset_ != Charset::kAuto) ReleaseReport();
}

// Cursor reports are taken out while the probe's are due; every other byte
// is the caller's. Before the decision a report may come in pieces; after
// it only one that arrives whole is taken out.
// Out of line: the quiet wake's look at the line (nothing read) stays small.
[[gnu::noinline]] void CharsetLine::FromCaller(u8 b) {
  if (!report_.empty()) {
    ReportByte(b);
  } else if (b == kEsc && reports_due_ > 0) {
    report_.assign(1, char(b));
    report_row_ = report_column_ = 0;
    report_since_ = Now();
  } else {
    Keep(b);
  }
}

void CharsetLine::ReportByte(u8 b) {
  const bool digit = b >= '0' && b <= '9';
  const bool in_row = report_.size() >= 2 && report_.find(';') == std::string::npos;
  bool fits;
  if (report_.size() == 1) {
    fits = b == '[';
  } else if (digit) {
    int& v = in_row ? report_row_ : report_column_;
    v = std::min(v * 10 + (b - '0'), 9999);
    fits = true;
  } else if (b == ';') {
    fits = in_row && report_.size() > 2;
  } else {
    fits = b == 'R' && !in_row && report_.back() != ';';
  }
  if (!fits) {
    ReleaseReport();
    FromCaller(b);
    return;
  }
  if (b != 'R') {
    report_ += char(b);
    return;
  }
  report_.clear();
  --reports_due_;
  if (reports_ < 2) {
    row_[reports_] = report_row_;
    column_[reports_] = report_column_;
    ++reports_;
  }
}

// Bytes that began like a report and were none: the caller's after all.
void CharsetLine::ReleaseReport() {
  if (report_.empty()) return;
  std::string bytes;
  bytes.swap(report_);
  for (char c : bytes) Keep(u8(c));
}

void CharsetLine::Keep(u8 b) {
  if (charset_ == Charset::kAuto) {
    early_ += char(b);
  } else if (charset_ == Charset::kUtf8) {
    Decode(b);
  } else {
    in_.bytes += char(b);
  }
}

void CharsetLine::Decode(u8 b) {
  if (utf8_len_ > 0 && (b & 0xC0) == 0x80) {
    utf8_ += char(b);
    code_point_ = (code_point_ << 6) | (b & 0x3F);
    if (int(utf8_.size()) < utf8_len_) return;
    static constexpr u32 kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    u8 c = code_point_ >= kShortest[utf8_len_] ? Cp437FromCodePoint(code_point_) : 0;
    // A character code page 437 cannot show still counts as one key.
    in_.bytes += char(c ? c : '?');
    utf8_.clear();
    utf8_len_ = 0;
    return;
  }
  ReleaseUtf8();
  int len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (len == 0) {
    in_.bytes += char(b);  // ASCII, or a byte no UTF-8 terminal sends: as it came
    return;
  }
  utf8_.assign(1, char(b));
  utf8_len_ = len;
  code_point_ = b & (0x7F >> len);
}

// A character cut short: its bytes go on as they came.
void CharsetLine::ReleaseUtf8() {
  in_.bytes += utf8_;
  utf8_.clear();
  utf8_len_ = 0;
}

std::size_t CharsetLine::Read(u8* buf, std::size_t limit) {
  Pull();
  return in_.Take(buf, limit);
}

// ---- the decision -------------------------------------------------------------

void CharsetLine::Decide() {
  const bool same_row = reports_ == 2 && row_[0] == row_[1];
  const int moved = same_row ? column_[1] - column_[0] : 0;
  charset_ = moved == 1 ? Charset::kUtf8 : Charset::kCp437;
  // Blank what the probe showed and put the cursor back.
  std::string clean;
  if (reports_ == 0) {
    clean = "\b\b  \b\b";  // no answer: taken for two code page 437 cells
  } else {
    clean = CursorTo(row_[0], column_[0]);
    clean += moved >= 1 && moved <= 2 ? std::string(std::size_t(moved), ' ') : "\x1b[K";
    clean += CursorTo(row_[0], column_[0]);
  }
  inner_->Write(reinterpret_cast<const u8*>(clean.data()), clean.size());
  std::string early;
  early.swap(early_);
  for (char c : early) Keep(u8(c));
  // A report begun before the deadline waits no longer either.
  ReleaseReport();
  std::string held;
  held.swap(held_out_);
  Send(reinterpret_cast<const u8*>(held.data()), held.size());
}

void CharsetLine::Service() {
  inner_->Service();
  Settle();
}

void CharsetLine::ServiceReady(short revents) {
  inner_->ServiceReady(revents);
  Settle();
}

void CharsetLine::Settle() {
  Pull();
  const LocalMicros now = Now();
  if (charset_ == Charset::kAuto && now - started_ >= kAnswerMicros) Decide();
  if (now - report_since_ >= kReportGapMicros) ReleaseReport();
  if (reports_due_ > 0 && charset_ != Charset::kAuto && now - started_ >= kLateAnswerMicros) reports_due_ = 0;
}

bool CharsetLine::Learning() const {
  if (charset_ == Charset::kAuto) return true;
  return inner_->Learning() && Now() - started_ < kAnswerMicros;
}

// ---- to the caller -------------------------------------------------------------

bool CharsetLine::Send(const u8* data, std::size_t n) {
  // A UART hands over one byte at a time; ASCII is the same in both.
  if (charset_ != Charset::kUtf8 || (n == 1 && data[0] < 0x7F)) return inner_->Write(data, n);
  utf8_out_.clear();
  for (std::size_t i = 0; i < n; ++i) {
    // Control bytes stay controls; 7Fh and up become the screen's glyphs.
    if (data[i] < 0x7F) {
      utf8_out_ += char(data[i]);
    } else {
      utf8_out_ += Cp437ToUtf8(data[i]);
    }
  }
  return inner_->Write(reinterpret_cast<const u8*>(utf8_out_.data()), utf8_out_.size());
}

bool CharsetLine::Write(const u8* data, std::size_t n) {
  if (charset_ == Charset::kAuto) {
    held_out_.append(reinterpret_cast<const char*>(data), n);
    return false;
  }
  return Send(data, n);
}

bool CharsetLine::CanWrite() const { return charset_ != Charset::kAuto && inner_->CanWrite(); }

LineSignals CharsetLine::Signals() const {
  LineSignals s = inner_->Signals();
  s.clear_to_send = s.clear_to_send && charset_ != Charset::kAuto;
  return s;
}

// A hang-up or the end comes after what the door sent before it.
void CharsetLine::SetDtr(bool on) {
  if (dtr_ && !on && charset_ == Charset::kAuto) Decide();
  dtr_ = on;
  inner_->SetDtr(on);
}

void CharsetLine::Close() {
  if (charset_ == Charset::kAuto) Decide();
  inner_->Close();
}

std::unique_ptr<HostLine> WrapCharset(std::unique_ptr<HostLine> inner, Charset charset) {
  if (!inner || charset == Charset::kCp437) return inner;
  return std::make_unique<CharsetLine>(std::move(inner), charset);
}

}  // namespace pc
