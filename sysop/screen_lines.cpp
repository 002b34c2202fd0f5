// 25 or 43/50 text lines: the 8x8 font gives 43 rows on an EGA and 50 on a
// VGA. A mode change clears the screen, so the bar is drawn again.
#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "sysop/status_bar.h"
#include "term/door_state.h"

namespace con = pc::LocalConsole;

namespace {

constexpr int kColourText = 3;
constexpr int kMonoText = 7;
constexpr int kFont8x8 = 0x100;  // the console's flag for the 8x8 font

}  // namespace

bool HasEgaOrVga() {
  // The EGA information service changes CX; older adapters leave it.
  pc::Registers r;
  r.set_ah(0x12);
  r.set_bl(0x10);
  r.cx = 0xFFFF;
  pc::Intr(0x10, r);
  return r.cx != 0xFFFF;
}

void SetScreen25Lines() {
  pc::u8 attr = con::TextAttr();
  con::SetVideoMode(DoorState.MonoScreen ? kMonoText : kColourText);
  DoorState.TallScreen = 0;
  con::SetTextAttr(attr);
}

void SetScreenTallLines() {
  if (!HasEgaOrVga()) return;
  pc::u8 attr = con::TextAttr();
  con::SetVideoMode(kColourText + kFont8x8);
  DoorState.TallScreen = 1;
  con::SetTextAttr(attr);
}

void ToggleScreenLines() {
  if (HasEgaOrVga() && !DoorState.TallScreen) {
    SetScreenTallLines();
  } else {
    SetScreen25Lines();
  }
  int last_row = pc::VideoRows();
  if (DoorState.BarShown) {
    con::Window(1, 3, 80, last_row);
    DoorStatusBar(DoorState.BarPage);
  } else {
    con::Window(1, 1, 80, last_row);
  }
}
