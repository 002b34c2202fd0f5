// libFuzzer target: any bytes through the local ANSI emulator, in any
// console window, text attribute, screen height and setting the front
// bytes choose, written straight into video memory or through the video
// BIOS. The emulator must never write outside its window (unless the
// caller's sequence may switch video modes), leave the cursor outside it,
// or let its sequence buffers grow past their size; and the screen must
// come out the same however the bytes are split into writes, since a file
// is shown one character at a time and a caller's text in runs.
#include "ansi_screen.h"

namespace {

namespace con = pc::LocalConsole;

// Within the window: the cursor, and the emulator's own buffers.
void CheckState() {
  const int w = con::WindowRight() - con::WindowLeft() + 1;
  const int h = con::WindowBottom() - con::WindowTop() + 1;
  FUZZ_CHECK(con::WhereX() >= 1 && con::WhereX() <= w);
  FUZZ_CHECK(con::WhereY() >= 1 && con::WhereY() <= h);
  FUZZ_CHECK(AnsiState <= kAnsiNumber);
  FUZZ_CHECK(AnsiParamCount >= 1 && AnsiParamCount <= kAnsiMaxParams);
  FUZZ_CHECK(AnsiRaw.size() <= AnsiRaw.kCapacity);
  for (const AnsiParam& p : AnsiParams) FUZZ_CHECK(p.Digits.size() <= p.Digits.kCapacity);
}

// Outside the window, every cell still holds its mark.
void CheckOutside(const fuzz::AnsiSetup& s) {
  const pc::u8* cells = fuzz::ScreenCells();
  const int cols = pc::VideoColumns(), rows = pc::VideoRows();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (c + 1 >= s.x1 && c + 1 <= s.x2 && r + 1 >= s.y1 && r + 1 <= s.y2) continue;
      FUZZ_CHECK(std::memcmp(cells + 2 * (r * cols + c), fuzz::kMark, 2) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::BootFresh();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const fuzz::AnsiSetup s = fuzz::ReadAnsiSetup(in);
  const std::size_t step = in.Range(1, 64);
  const std::string_view bytes = in.Rest();

  // All at once, checked after every write of the split run below.
  fuzz::StartAnsi(s);
  AnsiWrite(bytes);
  CheckState();
  // A mode sequence, when the settings let it through, sets a video mode
  // (and so clears the whole screen) even to the mode the screen has.
  const bool may_set_mode = !s.mode_lock && bytes.find_first_of("hl") != std::string_view::npos;
  if (!may_set_mode) CheckOutside(s);
  const fuzz::AnsiFrame whole = fuzz::SnapAnsi();

  fuzz::StartAnsi(s);
  for (std::size_t i = 0; i < bytes.size(); i += step) {
    AnsiWrite(bytes.substr(i, step));
    CheckState();
  }
  FUZZ_CHECK(whole == fuzz::SnapAnsi());
  return 0;
}
