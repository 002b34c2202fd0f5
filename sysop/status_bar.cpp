// Drawing the status bar: its rows are written at absolute positions
// through the video BIOS, never through the door's output, and the window
// is kept off them while the bar is shown.
#include "sysop/status_bar.h"

#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "term/ansi.h"
#include "term/door_state.h"

namespace con = pc::LocalConsole;

namespace {

constexpr pc::u8 kVideoInt = 0x10;
constexpr int kBarColumns = 80;

// Remembered by LocalCursorSave; bytes, as the window-relative row may be
// pushed out of range when the window changes under it.
struct SavedCursor {
  pc::u8 column = 1;
  pc::u8 row = 1;
  pc::u8 attr = 0x07;
};
SavedCursor saved;

// The absolute cursor of page 0, 0-based, from the video BIOS.
void BiosCursor(int& column, int& row) {
  pc::Registers r;
  r.set_ah(0x03);
  r.set_bh(0);
  pc::Intr(kVideoInt, r);
  column = r.dl();
  row = r.dh();
}

// Writes glyphs from the cursor on along its row in the current attribute
// and leaves the cursor after them. The row ends at column 80: what would
// run past it is not drawn, so a long line never spills into the window
// below the bar. Returns false when the row was filled to its end.
bool WriteGlyphs(std::string_view text, int& column, int row) {
  for (char c : text) {
    if (column >= kBarColumns) return false;
    pc::Registers r;
    r.set_ah(0x09);  // character and attribute at the cursor
    r.set_al(pc::u8(c));
    r.set_bh(0);
    r.set_bl(con::TextAttr());
    r.cx = 1;
    pc::Intr(kVideoInt, r);
    ++column;
    if (column < kBarColumns) BiosGotoXY(pc::u8(column + 1), pc::u8(row + 1));
  }
  return column < kBarColumns;
}

}  // namespace

void LocalTextColor(pc::u8 color) {
  pc::u8 fg = color > 15 ? pc::u8((color & 0x0F) | 0x80) : color;
  con::SetTextAttr(pc::u8((con::TextAttr() & 0x70) | fg));
}

void LocalTextBackground(pc::u8 back) {
  con::SetTextAttr(pc::u8((con::TextAttr() & 0x8F) | ((back & 0x07) << 4)));
}

void LocalCursorSave() {
  saved.column = pc::u8(con::WhereX());
  saved.row = pc::u8(con::WhereY());
  saved.attr = con::TextAttr();
}

void LocalCursorRestore() {
  con::GotoXY(saved.column, saved.row);  // outside the window: stays put
  con::SetTextAttr(saved.attr);
}

void StatusBarWriteLine(std::string_view text) {
  int column, row;
  BiosCursor(column, row);
  bool room = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != kBarToggle) continue;
    if (room) room = WriteGlyphs(text.substr(start, i - start), column, row);
    start = i + 1;
    if (i == text.size()) break;
    if (DoorState.BarHighlightOn) {
      LocalTextColor(DoorState.BarNormalColor);
      DoorState.BarHighlightOn = 0;
    } else {
      LocalTextColor(DoorState.BarHighlightColor);
      DoorState.BarHighlightOn = 1;
    }
  }
  if (room) con::ClrEol();
}

void StatusBarShow(std::string_view line1, std::string_view line2) {
  LocalCursorSave();
  HideCursor();
  LocalTextColor(DoorState.BarNormalColor);
  LocalTextBackground(DoorState.BarBackColor);
  BiosGotoXY(1, 1);
  StatusBarWriteLine(line1);
  BiosGotoXY(1, 2);
  StatusBarWriteLine(line2);  // the foreground carries over from line 1
  if (!DoorState.BarShown) {
    con::Window(1, 3, kBarColumns, con::WindowBottom());
    saved.row = pc::u8(saved.row - 2);  // same physical row
  }
  DoorState.BarShown = 1;
  LocalCursorRestore();
  ShowCursor();
}

void StatusBarHide() {
  if (!DoorState.BarShown) return;
  LocalCursorSave();
  HideCursor();
  con::Window(1, 1, kBarColumns, con::WindowBottom());
  for (pc::u8 row = 1; row <= 2; ++row) {
    BiosGotoXY(1, row);
    con::ClrEol();
  }
  saved.row = pc::u8(saved.row + 2);
  DoorState.BarShown = 0;
  LocalCursorRestore();
  ShowCursor();
}

void StatusBarField(pc::u8 color, pc::u8 back, pc::u8 column, pc::u8 row, std::string_view text) {
  if (row < 1 || row > 2 || column < 1 || column > kBarColumns) return;
  if (DoorState.MonoScreen) {
    // A monochrome screen knows black on grey, or grey and white on black.
    if (back == 7) {
      color = color <= 128 ? 0 : 128;
    } else {
      back = 0;
      if (color <= 6) color = 7;
      else if (color >= 8 && color <= 14) color = 15;
      else if (color >= 128 && color <= 134) color = 135;
      else if (color >= 136 && color <= 142) color = 143;
    }
  }
  LocalCursorSave();
  HideCursor();
  LocalTextColor(color);
  LocalTextBackground(back);
  BiosGotoXY(column, row);
  int col = column - 1;
  WriteGlyphs(text, col, row - 1);
  LocalCursorRestore();
  ShowCursor();
}

void DoorStatusBar(pc::u8 page) {
  if (page == 10) {
    StatusBarHide();  // BarPage keeps the page shown before
    return;
  }
  pc::String line1, line2;
  if (!StatusPageLines(page, line1, line2)) return;
  StatusBarShow(line1, line2);
  StatusPageMarkers(page);
  DoorState.BarPage = page;
}
