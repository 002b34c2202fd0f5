// Draws a framed, coloured screen through the local console of a machine
// that shows its screen on the terminal, waits for a key and ends. The
// screen view's end-to-end test runs it in a terminal multiplexer.
//   screen_demo [rows]   rows: 25 (default), 43 or 50
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace lc = pc::LocalConsole;

namespace {

void At(int x, int y, pc::u8 attr, std::string_view text) {
  lc::GotoXY(x, y);
  lc::SetTextAttr(attr);
  lc::Write(text);
}

// A double-line box from (x1, y1) to (x2, y2), 1-based.
void Box(int x1, int y1, int x2, int y2, pc::u8 attr) {
  std::string across(std::size_t(x2 - x1 - 1), '\xCD');
  At(x1, y1, attr, "\xC9" + across + "\xBB");
  for (int y = y1 + 1; y < y2; ++y) {
    At(x1, y, attr, "\xBA");
    At(x2, y, attr, "\xBA");
  }
  At(x1, y2, attr, "\xC8" + across + "\xBC");
}

}  // namespace

int main(int argc, char** argv) {
  pc::BootOptions opts;
  opts.headless = false;
  opts.virtual_clock = false;
  if (argc > 1) opts.rows = std::atoi(argv[1]);
  pc::Boot(opts);

  lc::SetTextAttr(0x17);
  lc::ClrScr();
  Box(10, 4, 70, 16, 0x1E);
  At(30, 6, 0x1F, "quillon screen view");
  At(14, 8, 0x17, "colours:");
  for (int fg = 0; fg < 16; ++fg) At(24 + 2 * fg, 8, pc::u8(fg), "\xDB\xDB");
  At(14, 10, 0x74, " red on grey ");
  At(30, 10, 0x8E, "blinking yellow");
  At(14, 12, 0x1A, "dot \xFA line \xC4\xC4\xC4 arrows \x18\x19\x1A\x1B");
  At(14, 14, 0x1F, "Press a key");
  lc::SetTextAttr(0x07);
  lc::GotoXY(26, 14);

  lc::Write('\a');
  pc::BiosReadKey();
  At(14, 14, 0x1F, "Key taken. ");
  // Leave the cursor hidden: the view must show it again at the end.
  pc::Registers r;
  r.ax = 0x0100;
  r.cx = 0x2000;
  pc::Intr(0x10, r);
  pc::ShutdownMachine();
  return 0;
}
