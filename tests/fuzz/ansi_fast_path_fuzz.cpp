// libFuzzer target, differential: the emulator's fast path against its
// parser's table alone. Any bytes, in any window, attribute, screen height
// and setting the front bytes choose, go once through AnsiWrite (the fast
// path wherever it applies) and once through AnsiWritePlain, each split
// into writes its own way; screen cells, cursor, attribute, tones and the
// parser's whole record must come out the same.
#include "ansi_screen.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::BootFresh();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  fuzz::AnsiSetup s = fuzz::ReadAnsiSetup(in);
  // Mostly as the door runs: straight into video memory, no margin hold,
  // which is where the fast path runs.
  const pc::u8 ways = in.Byte();
  if (ways & 0x60) s.through_bios = s.hold_margin = false;
  const std::size_t fast_step = (ways & 7) == 0 ? 255 : std::size_t(in.Range(1, 255));  // 255: the door's writes
  const std::size_t plain_step = in.Range(1, 64);
  // Now and then the cursor where a program put it through the BIOS,
  // anywhere on the screen, in the window or not.
  const bool placed = ways & 0x80;
  const int col = in.Range(0, 79), row = in.Range(0, s.tall ? 49 : 24);
  const std::string_view bytes = in.Rest();
  auto start = [&] {
    fuzz::StartAnsi(s);
    if (placed) pc::SetCursor(col, row);
  };

  start();
  for (std::size_t i = 0; i < bytes.size(); i += plain_step) AnsiWritePlain(bytes.substr(i, plain_step));
  const fuzz::AnsiFrame plain = fuzz::SnapAnsi();

  start();
  for (std::size_t i = 0; i < bytes.size(); i += fast_step) AnsiWrite(bytes.substr(i, fast_step));
  const fuzz::AnsiFrame fast = fuzz::SnapAnsi();
  if (!(plain == fast)) {
    std::fprintf(stderr, "plain: %d,%d attr %d %s\nfast:  %d,%d attr %d %s\n", plain.x, plain.y, plain.attr,
                 plain.parser.c_str(), fast.x, fast.y, fast.attr, fast.parser.c_str());
  }
  FUZZ_CHECK(plain == fast);
  return 0;
}
