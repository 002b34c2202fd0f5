// What the emulator's fuzz targets share: the console window, attribute,
// screen height and settings the front bytes of an input choose, a screen
// of marks the emulator never writes by itself, and a snapshot of all it
// leaves behind (cells, cursor, attribute, mode, tones, parser record).
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "term/ansi.h"

namespace fuzz {

struct AnsiSetup {
  int x1, y1, x2, y2;
  pc::u8 attr;
  bool tall;
  bool mode_lock, clear_zero, reverse_no_blink, hold_margin;
  bool through_bios;  // the -D switch: no direct screen writes
};

inline AnsiSetup ReadAnsiSetup(Input& in) {
  AnsiSetup s;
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
  return s;
}

// The text screen, page 0: rows of cells of glyph and attribute.
inline pc::u8* ScreenCells() { return pc::MemAt(pc::VideoCell(0, 0)); }
inline int ScreenCellCount() { return pc::VideoRows() * pc::VideoColumns(); }

// Every cell a mark the emulator never writes by itself, so a stray write
// shows.
constexpr pc::u8 kMark[2] = {0xB1, 0x5A};

inline unsigned tones_at_start = 0;

inline void StartAnsi(const AnsiSetup& s) {
  namespace con = pc::LocalConsole;
  tones_at_start = pc::SpeakerToneCount();
  const int mode = s.tall ? 3 + 0x100 : 3;
  if (con::LastMode() != mode) con::SetVideoMode(mode);
  con::Init();
  pc::u8* cells = ScreenCells();
  for (int i = 0; i < ScreenCellCount(); ++i) std::memcpy(cells + 2 * i, kMark, 2);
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

struct AnsiFrame {
  std::vector<pc::u8> cells;
  int x, y, attr, mode;
  unsigned tones;
  std::string parser;  // state, record, slots, flags, saved cursor, width
  bool operator==(const AnsiFrame&) const = default;
};

inline AnsiFrame SnapAnsi() {
  namespace con = pc::LocalConsole;
  AnsiFrame f;
  f.cells.assign(ScreenCells(), ScreenCells() + 2 * ScreenCellCount());
  f.x = con::WhereX();
  f.y = con::WhereY();
  f.attr = con::TextAttr();
  f.mode = con::LastMode();
  f.tones = pc::SpeakerToneCount() - tones_at_start;
  f.parser = std::to_string(AnsiState) + " [" + AnsiRaw.str() + "] " + std::to_string(AnsiParamCount);
  for (const AnsiParam& p : AnsiParams) {
    f.parser += " " + p.Digits.str() + "=" + std::to_string(p.Value) + (p.Defaulted ? "d" : "");
  }
  f.parser += " " + std::to_string(AnsiReverse) + std::to_string(AnsiBold) + std::to_string(AnsiBlink) + " " +
              std::to_string(AnsiSavedX) + "," + std::to_string(AnsiSavedY) + " " + std::to_string(AnsiScreenWidth);
  return f;
}

}  // namespace fuzz
