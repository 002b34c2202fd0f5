// Pipe codes (| and two digits) in a caller's text, and the board's colours.
#include "term/board_records.h"
#include "term/color_codes.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/text_helpers.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What pipe code n puts in the text of a caller with ANSI.
void AppendPipeCode(pc::String& out, int n) {
  if (n <= 15) {
    out += AnsiForeground(pc::u8(n));
    out += 'm';
  } else if (n >= 20 && n <= 35) {
    // AnsiForeground reads 128 as blinking: code 24 becomes 132 and gives ESC[5;31.
    out += AnsiForeground(pc::u8(n - 20 + 128));  // blinking
    out += 'm';
  } else if (n >= 40 && n <= 47) {
    out += AnsiBackground(pc::u8(n - 40), false);
    out += 'm';
  } else if (n >= 51 && n <= 54) {
    out += PipeColor(n - 50);
  }
  // 16..19, 36..39, 48..50, 55..59: removed, nothing inserted.
}

}  // namespace

pc::PStr<10> PipeColor(int n) {
  static const FieldDef* const kFields[4] = {&config::PipeColor1, &config::PipeColor2,
                                             &config::PipeColor3, &config::PipeColor4};
  if (n < 1 || n > 4) return {};
  return pc::PStr<10>(BoardConfig.Str(*kFields[n - 1]));
}

void ExpandPipeCodes(pc::String& text) {
  const std::string_view in = text.view();
  pc::String out;
  std::size_t rest = 0;  // start of the text not yet consumed
  for (std::size_t p = in.find('|', rest); p != std::string_view::npos; p = in.find('|', rest)) {
    // The first digit stops at 5, so "|60" stays as text.
    if (p + 2 < in.size() && in[p + 1] >= '0' && in[p + 1] <= '5' && IsDigit(in[p + 2])) {
      out += in.substr(rest, p - rest);
      if (DoorState.AnsiOn) AppendPipeCode(out, (in[p + 1] - '0') * 10 + (in[p + 2] - '0'));
      rest = p + 3;
    } else {
      // Consuming just the bar lets "||04" still match at the second one.
      out += in.substr(rest, p + 1 - rest);  // the "|" stays as text
      rest = p + 1;
    }
  }
  out += in.substr(rest);
  // `in` is a view of text, so text may change only after the last read.
  text = out;
}

pc::PStr<4> TwoDigitCode(pc::u16 n) {
  pc::PStr<4> s;
  if (n < 10) s += '0';
  s += NumToStr(n, 0);
  return s;
}

void DoorSetColors(pc::u8 foreground, pc::u8 background) {
  if (!DoorState.AnsiOn) return;
  pc::u8 saved = DoorState.PipeCodesOn;
  DoorState.PipeCodesOn = 1;
  pc::String s("|");
  s += TwoDigitCode(foreground);
  s += '|';
  // Foreground 4 on background 1 prints "|04|41".
  s += TwoDigitCode(pc::u16(background + 40));
  DoorPrint(s);
  DoorState.PipeCodesOn = saved;
}
