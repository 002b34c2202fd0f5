// What every text drop file reader shares: lines, ranged numbers, errors.
#include "door/text_drop_lines.h"

namespace {

// Splits a text into line spans once, then serves lines by 1-based number, as checked numbers or
// as checked text. The spans are offsets into the caller's text, which is not copied and must
// outlive the object. Number and Text leave their output untouched on failure and describe the
// fault in the error string.
bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

TextDropLines::TextDropLines(std::string_view text) : text_(text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    // Drops one CR at most: "AB\r\nC" gives the spans 0..2 and 4..5.
    if (end > pos && text[end - 1] == '\r') --end;
    // A DOS editor's end-of-file mark after the last line is no line.
    if (lf == std::string_view::npos && text.substr(pos) == "\x1A") break;
    lines_.push_back({pos, end});
    pos = next;
  }
}

std::string_view TextDropLines::Line(std::size_t n) const {
  if (n < 1 || n > lines_.size()) return {};
  std::string_view s = text_.substr(lines_[n - 1].start, lines_[n - 1].end - lines_[n - 1].start);
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string TextDropLines::Fault(std::size_t n, const char* what, std::string_view want) const {
  std::string_view got = Line(n);
  if (got.size() > 40) got = got.substr(0, 40);
  return "line " + std::to_string(n) + " (" + what + ") is \"" + std::string(got) + "\", " + std::string(want);
}

bool TextDropLines::Number(std::size_t n, const char* what, long lo, long hi, long& out, std::string& error) const {
  if (ParseDecimal(Line(n), lo, hi, out)) return true;
  error = Fault(n, what, "not a number " + std::to_string(lo) + " to " + std::to_string(hi));
  return false;
}

bool TextDropLines::Text(std::size_t n, const char* what, std::string& out, std::string& error) const {
  std::string_view s = Line(n);
  for (char c : s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      error = "line " + std::to_string(n) + " (" + what + ") holds a control character";
      return false;
    }
  }
  out = s;
  return true;
}

bool ParseDecimal(std::string_view s, long lo, long hi, long& out) {
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  // Refuses an empty string and a lone minus sign. Ten digits at most, leading zeros included,
  // bound the value before the range test.
  if (s.empty() || s.size() > 10) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

int ParseComName(std::string_view s) {
  if (s.size() < 4 || s.size() > 5) return -1;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  if (upper(s[0]) != 'C' || upper(s[1]) != 'O' || upper(s[2]) != 'M') return -1;
  // A fifth character may only be the colon, so "com3:" gives 3 and "COM10" gives -1.
  if (s.size() == 5 && s[4] != ':') return -1;
  if (s[3] < '0' || s[3] > '8') return -1;
  return s[3] - '0';
}
