// The local cursor's shape (block, underline, half block, hidden).
#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "term/ansi.h"

char CursorShape = 'U';

namespace {

struct ShapeLines {
  char letter;
  pc::u8 start;
  pc::u8 end;
};

// Scan lines of the 8-line CGA cell; bit 5 of the start line hides the
// cursor on every adapter.
constexpr ShapeLines kShapes[] = {
    {'B', 0, 7},     // block
    {'U', 6, 7},     // underline
    {'H', 4, 7},     // half block
    {'N', 0x20, 0},  // hidden
};

constexpr pc::u8 kVideoInt = 0x10;

char UpCase(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

void SetCursorShape(char letter) {
  letter = UpCase(letter);
  for (const ShapeLines& s : kShapes) {
    if (s.letter != letter) continue;
    pc::Registers r;
    r.set_ah(0x01);  // set cursor type
    r.set_ch(s.start);
    r.set_cl(s.end);
    pc::Intr(kVideoInt, r);
    if (letter != 'N') CursorShape = letter;
    return;
  }
}

void HideCursor() { SetCursorShape('N'); }

void ShowCursor() { SetCursorShape(CursorShape); }

void BiosGotoXY(pc::u8 column, pc::u8 row) {
  pc::Registers r;
  r.set_ah(0x02);  // set cursor position
  r.set_bh(0);     // display page 0
  r.set_dh(pc::u8(row - 1));
  r.set_dl(pc::u8(column - 1));
  pc::Intr(kVideoInt, r);
}

bool ShiftKeyDown() {
  // Bit 0 right Shift, bit 1 left Shift.
  return (pc::Peek8(pc::kBdaShiftFlags) & 0x03) != 0;
}

void LocalBeep() {
  namespace con = pc::LocalConsole;
  con::Sound(400);
  con::Delay(150);
  con::Sound(300);
  con::Delay(100);
  con::NoSound();
}
