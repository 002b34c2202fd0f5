// Small helpers: ANSI colour text, decimal numbers and laid-out strings.
#include "term/text_helpers.h"

namespace {

constexpr char kEsc = 27;

// Colours outside 0..7 are not defined for the builders; the low three bits
// keep the table lookup inside the table.
char ColorDigit(unsigned colour) { return AnsiColorOrder[colour & 7]; }

}  // namespace

pc::String AnsiForeground(pc::u8 colour) {
  pc::String s;
  s += kEsc;
  s += '[';
  unsigned c = colour;
  if (c >= 128) {
    s += "5;";
    c -= 128;
  } else {
    s += "0;";
  }
  if (c >= 8) {
    s += "1;";
    c -= 8;
  }
  s += '3';
  s += ColorDigit(c);
  return s;
}

pc::String AnsiBackground(pc::u8 colour, bool continued) {
  pc::String s;
  if (continued) {
    s += ";4";
  } else {
    s += kEsc;
    s += "[4";
  }
  s += ColorDigit(colour);
  return s;
}

pc::String NumToStr(pc::i32 value, pc::u8 width) {
  // Widened so that the most negative value has a magnitude too.
  std::int64_t v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  char digits[12];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) digits[n++] = '-';
  pc::String s;
  for (int pad = width - n; pad > 0; --pad) s += ' ';
  while (n > 0) s += digits[--n];
  return s;
}

pc::u16 StrToNum(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return 0;  // no digits at all

  // Decimal numbers must fit a signed 32-bit value; hexadecimal ones may use
  // all 32 bits (TextHelpers.StrToNum).
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = unsigned(c - '0');
    } else if (hex && c >= 'A' && c <= 'F') {
      d = unsigned(c - 'A' + 10);
    } else if (hex && c >= 'a' && c <= 'f') {
      d = unsigned(c - 'a' + 10);
    } else {
      return 0;
    }
    v = v * (hex ? 16 : 10) + d;
    if (v > limit) return 0;
  }
  if (negative) v = 0 - v;
  return pc::u16(v);
}

pc::String PadString(std::string_view text, pc::u8 width, char fill) {
  pc::String s(text.substr(0, width));
  while (s.size() < width) s += fill;
  return s;
}

pc::String CenterString(std::string_view text, pc::u8 width, char fill) {
  std::size_t len = text.size();
  if (len > width) return pc::String(text.substr((len - width) / 2, width));
  pc::String s;
  std::size_t before = (width - len) / 2;
  for (std::size_t k = 0; k < before; ++k) s += fill;
  s += text;
  while (s.size() < width) s += fill;
  return s;
}
