// Colour codes in plain text (pipe and @X codes) turned into ANSI or nothing.
#include "term/color_codes.h"
#include "term/door_state.h"
#include "term/text_helpers.h"

namespace {

constexpr char kEsc = 27;

// The second code character as written: "0".."9", "A".."F"; -1 for anything
// else (lower-case hex digits match no code).
int LowDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsCodeDigit(char c) {
  if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
  return LowDigit(c) >= 0;
}

void AppendSgr(pc::String& out, std::string_view body) {
  out += kEsc;
  out += '[';
  out += body;
  out += 'm';
}

// The row for code hl: h the background (or 0, 8, 9), l the foreground.
//   00..0F          ESC[0m  ESC[s;3<fd>m
//   10..7E (l < F)  ESC[s;3<fd>;4<bd>m
//   1F..7F          ESC[0;1;4<bd>m
//   80..8F          ESC[s;3<fd>m  ESC[5m
//   90              ESC[00m
//   91..94          PipeColor1..4 as stored
//   95..9F          nothing
void AppendColorCode(pc::String& out, int h, int l) {
  const char s = l >= 8 ? '1' : '0';
  const char fd = AnsiColorOrder[l & 7];
  const char bd = AnsiColorOrder[h & 7];
  const char fg[] = {s, ';', '3', fd, '\0'};
  if (h == 0) {
    AppendSgr(out, "0");
    AppendSgr(out, fg);
  } else if (h <= 7 && l < 15) {
    const char both[] = {s, ';', '3', fd, ';', '4', bd, '\0'};
    AppendSgr(out, both);
  } else if (h <= 7) {
    const char white[] = {'0', ';', '1', ';', '4', bd, '\0'};
    AppendSgr(out, white);
  } else if (h == 8) {
    AppendSgr(out, fg);
    AppendSgr(out, "5");
  } else if (l == 0) {
    AppendSgr(out, "00");
  } else if (l <= 4) {
    out += PipeColor(l);
  }
}

}  // namespace

void ExpandColorCodes(pc::String& text) {
  const std::string_view in = text.view();
  pc::String out;
  std::size_t rest = 0;  // start of the text not yet consumed
  for (std::size_t p = in.find('@', rest); p != std::string_view::npos; p = in.find('@', rest)) {
    if (p + 3 < in.size() && (in[p + 1] == 'X' || in[p + 1] == 'x') && in[p + 2] >= '0' &&
        in[p + 2] <= '9' && IsCodeDigit(in[p + 3])) {
      out += in.substr(rest, p - rest);
      const int l = LowDigit(in[p + 3]);
      if (DoorState.AnsiOn && l >= 0) AppendColorCode(out, in[p + 2] - '0', l);
      rest = p + 4;
    } else {
      out += in.substr(rest, p + 1 - rest);  // the "@" stays as text
      rest = p + 1;
    }
  }
  out += in.substr(rest);
  text = out;
}
