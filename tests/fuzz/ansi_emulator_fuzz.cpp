// libFuzzer target: any bytes through the local ANSI emulator, in any
// console window, text attribute, screen height and setting the front bytes
// choose, written straight into video memory or through the video BIOS. The emulator must never write outside its window (unless the
// caller's sequence may switch video modes), leave the cursor outside it,
// or let its sequence buffers grow past their size; and the screen must
// come out the same however the bytes are split into writes, since a file
// is shown one character at a time and a caller's text in runs.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "term/ansi.h"

namespace {

namespace con = pc::LocalConsole;

struct Setup {
  int x1, y1, x2, y2;
  pc::u8 attr;
  bool tall;
  bool mode_lock, clear_zero, reverse_no_blink, hold_margin;
  bool through_bios;  // the -D switch: no direct screen writes
};

struct Frame {
  std::vector<pc::u8> cells;
  int x, y, attr, mode;
  unsigned tones;
  bool operator==(const Frame&) const = default;
};

// The text screen, page 0: rows of cells of glyph and attribute.
pc::u8* Cells() { return pc::MemAt(pc::VideoCell(0, 0)); }
int CellCount() { return pc::VideoRows() * pc::VideoColumns(); }

// Every cell a mark the emulator never writes by itself, so a stray write
// shows.
constexpr pc::u8 kMark[2] = {0xB1, 0x5A};
void FillScreen() {
  pc::u8* cells = Cells();
  const int n = CellCount();
  for (int i = 0; i < n; ++i) std::memcpy(cells + 2 * i, kMark, 2);
}

unsigned tones_at_start = 0;

void Start(const Setup& s) {
  tones_at_start = pc::SpeakerToneCount();
  const int mode = s.tall ? 3 + 0x100 : 3;
  if (con::LastMode() != mode) con::SetVideoMode(mode);
  con::Init();
  FillScreen();
  AnsiEmulatorReset();
  AnsiScreenHeight = pc::u16(pc::VideoRows());
  AnsiModeLock = s.mode_lock;
  AnsiClearDefaultZero = s.clear_zero;
  AnsiReverseNoBlink = s.reverse_no_blink;
  AnsiHoldRightMargin = s.hold_margin;
  con::DirectScreenWrites = !s.through_bios;
  con::Window(s.x1, s.y1, s.x2, s.y2);
  con::SetTextAttr(s.attr);
}

Frame Snap() {
  Frame f;
  f.cells.assign(Cells(), Cells() + 2 * CellCount());
  f.x = con::WhereX();
  f.y = con::WhereY();
  f.attr = con::TextAttr();
  f.mode = con::LastMode();
  f.tones = pc::SpeakerToneCount() - tones_at_start;
  return f;
}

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
void CheckOutside(const Setup& s) {
  const pc::u8* cells = Cells();
  const int cols = pc::VideoColumns(), rows = pc::VideoRows();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (c + 1 >= s.x1 && c + 1 <= s.x2 && r + 1 >= s.y1 && r + 1 <= s.y2) continue;
      FUZZ_CHECK(std::memcmp(cells + 2 * (r * cols + c), kMark, 2) == 0);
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
  Setup s;
  s.tall = in.Bit();
  const int rows = s.tall ? 50 : 25;
  s.x1 = in.Range(1, 80);
  s.x2 = in.Range(s.x1, 80);
  s.y1 = in.Range(1, rows);
  s.y2 = in.Range(s.y1, rows);
  s.attr = in.Byte();
  const pc::u8 flags = in.Byte();
  s.mode_lock = !(flags & 1);  // as the door runs it, most of the time
  s.clear_zero = flags & 2;
  s.reverse_no_blink = flags & 4;
  s.hold_margin = flags & 8;
  s.through_bios = flags & 16;
  const std::size_t step = in.Range(1, 64);
  const std::string_view bytes = in.Rest();

  // All at once, checked after every write of the split run below.
  Start(s);
  AnsiWrite(bytes);
  CheckState();
  // A mode sequence, when the settings let it through, sets a video mode
  // (and so clears the whole screen) even to the mode the screen has.
  const bool may_set_mode = !s.mode_lock && bytes.find_first_of("hl") != std::string_view::npos;
  if (!may_set_mode) CheckOutside(s);
  const Frame whole = Snap();

  Start(s);
  for (std::size_t i = 0; i < bytes.size(); i += step) {
    AnsiWrite(bytes.substr(i, step));
    CheckState();
  }
  const Frame split = Snap();
  FUZZ_CHECK(whole == split);
  return 0;
}
