// The video adapter's state lives where the BIOS keeps it, in the data area
// at 40:49..40:89, so code that reads those bytes directly sees the truth.
#include <string>

#include "console.h"
#include "speaker.h"
#include "video.h"
#include "video_ops.h"
#include "platform/core/cpu.h"
#include "platform/core/memory.h"

namespace pc {
namespace {

constexpr FarPtr kBdaPageOffset{0x40, 0x4E};
constexpr FarPtr kBdaModeControl{0x40, 0x65};
constexpr FarPtr kBdaEgaInfo{0x40, 0x87};
constexpr FarPtr kBdaEgaSwitches{0x40, 0x88};
constexpr FarPtr kBdaVgaFlags{0x40, 0x89};

// 40:89 bits 7 and 4 hold the scan lines the next mode set uses.
constexpr u8 kScan200 = 0x80;
constexpr u8 kScan400 = 0x10;

struct TextMode {
  u8 mode;
  u8 columns;
  u16 segment;
  u16 crtc;
  u8 mode_control;  // what the BIOS wrote to port 3x8h
  u16 cursor;       // default shape: start line << 8 | end line
};

// The text modes, as the mode-set table of a PC BIOS lists them.
constexpr TextMode kTextModes[] = {
    {0, 40, 0xB800, 0x3D4, 0x2C, 0x0607},  // 40x25, colour burst off
    {1, 40, 0xB800, 0x3D4, 0x28, 0x0607},  // 40x25 colour
    {2, 80, 0xB800, 0x3D4, 0x2D, 0x0607},  // 80x25, colour burst off
    {3, 80, 0xB800, 0x3D4, 0x29, 0x0607},  // 80x25 colour
    {7, 80, 0xB000, 0x3B4, 0x29, 0x0B0C},  // 80x25 monochrome
};

const TextMode* FindMode(int mode) {
  for (const auto& m : kTextModes)
    if (m.mode == mode) return &m;
  return nullptr;
}

VideoAdapter g_adapter = VideoAdapter::kVga;

u8 Bda(FarPtr p) { return *MemView(p); }
void SetBda(FarPtr p, u8 v) { *MemAt(p) = v; }
void SetBda16(FarPtr p, u16 v) {
  MemAt(p)[0] = u8(v);
  MemAt(p)[1] = u8(v >> 8);
}
u16 Bda16(FarPtr p) { return u16(MemView(p)[0] | (MemView(p)[1] << 8)); }

int ScanLines() {
  switch (g_adapter) {
    case VideoAdapter::kCga:
      return 200;
    case VideoAdapter::kEga:
      return 350;
    case VideoAdapter::kVga:
      break;
  }
  u8 f = Bda(kBdaVgaFlags);
  if (f & kScan200) return 200;
  if (f & kScan400) return 400;
  return 350;
}

// The character height the mode set's own font has at these scan lines.
int NativeCharHeight(int scan_lines) {
  if (scan_lines >= 400) return 16;
  if (scan_lines >= 350) return 14;
  return 8;
}

// Rows, page size and character height after a font change.
void SetTextGeometry(int char_height) {
  int rows = ScanLines() / char_height;
  if (rows > 50) rows = 50;
  int cols = Bda16(kBdaColumns);
  SetBda(kBdaRowsMinus1, u8(rows - 1));
  SetBda16(kBdaCharHeight, u16(char_height));
  // 25-row pages keep the round sizes of the mode table; taller ones are
  // rounded up to 256 bytes, as the font loader does.
  u16 page = rows == 25 ? u16(cols == 40 ? 0x0800 : 0x1000) : u16((rows * cols * 2 + 0xFF) & ~0xFF);
  SetBda16(kBdaPageSize, page);
}

}  // namespace

void SetVideoAdapter(VideoAdapter a) { g_adapter = a; }
VideoAdapter CurrentVideoAdapter() { return g_adapter; }

namespace video {

void SetMode(u8 al) {
  bool keep = al & 0x80;
  const TextMode* m = FindMode(al & 0x7F);
  if (!m) return;
  SetBda(kBdaVideoMode, m->mode);
  SetBda16(kBdaColumns, m->columns);
  SetBda16(kBdaPageOffset, 0);
  for (int page = 0; page < 8; ++page) SetBda16(kBdaCursorPos.Plus(u16(page * 2)), 0);
  SetBda16(kBdaCursorShape, m->cursor);
  SetBda(kBdaActivePage, 0);
  SetBda16(kBdaCrtcBase, m->crtc);
  SetBda(kBdaModeControl, m->mode_control);
  if (g_adapter != VideoAdapter::kCga) {
    // Memory 256K, monochrome flag, and whether this set kept the memory.
    SetBda(kBdaEgaInfo, u8(0x60 | (m->mode == 7 ? 0x02 : 0) | (keep ? 0x80 : 0)));
    SetBda(kBdaEgaSwitches, 0x09);
  }
  SetTextGeometry(NativeCharHeight(ScanLines()));
  if (!keep) {
    // Blank cells are space on light grey; a colour card's 16K (or the
    // monochrome card's 4K) is cleared whole.
    u32 words = m->mode == 7 ? 0x0800 : 0x4000;
    u8* mem = MemAt(FarPtr{m->segment, 0});
    for (u32 i = 0; i < words; ++i) {
      mem[2 * i] = ' ';
      mem[2 * i + 1] = 0x07;
    }
  }
}

void LoadFont8x8() {
  if (g_adapter == VideoAdapter::kCga) return;
  SetTextGeometry(8);
}

bool SelectScanLines(u8 al) {
  if (g_adapter != VideoAdapter::kVga || al > 2) return false;
  u8 f = Bda(kBdaVgaFlags) & u8(~(kScan200 | kScan400));
  if (al == 0) f |= kScan200;
  if (al == 2) f |= kScan400;
  SetBda(kBdaVgaFlags, f);
  return true;
}

}  // namespace video

void VideoInit(int mode, int rows) {
  g_adapter = VideoAdapter::kVga;
  // A VGA powers up active (bit 0) with 400 scan lines; 43 rows need the
  // EGA's 350.
  SetBda(kBdaVgaFlags, u8(kScan400 | 0x01));
  video::SelectScanLines(rows == 43 ? 1 : 2);
  SetIntVec(0x10, RegisterFarHandler("video bios", [](Registers& regs) { video::Int10(regs); }));
  if (!FindMode(mode)) mode = 3;
  // The equipment word's initial video mode bits: 10b colour 80x25, 11b
  // monochrome.
  u16 equipment = u16((Bda16(FarPtr{0x40, 0x10}) & ~0x30) | (mode == 7 ? 0x30 : 0x20));
  SetBda16(FarPtr{0x40, 0x10}, equipment);
  video::SetMode(u8(mode));
  if (rows == 43 || rows == 50) video::LoadFont8x8();
  SpeakerReset();
  LocalConsole::Init();
}

int VideoMode() { return Bda(kBdaVideoMode); }
int VideoRows() { return Bda(kBdaRowsMinus1) + 1; }
int VideoColumns() { return Bda16(kBdaColumns); }
u16 VideoSegment() { return VideoMode() == 7 ? 0xB000 : 0xB800; }

FarPtr VideoCell(int col, int row) {
  return FarPtr{VideoSegment(), u16((row * VideoColumns() + col) * 2)};
}

int CursorCol() { return Bda(kBdaCursorPos); }
int CursorRow() { return Bda(kBdaCursorPos.Plus(1)); }
void SetCursor(int col, int row) {
  SetBda(kBdaCursorPos, u8(col));
  SetBda(kBdaCursorPos.Plus(1), u8(row));
}
u8 CursorStartLine() { return Bda(kBdaCursorShape.Plus(1)); }
u8 CursorEndLine() { return Bda(kBdaCursorShape); }
bool CursorHidden() { return CursorStartLine() & 0x20; }

u8 ScreenChar(int col, int row) { return *MemView(VideoCell(col, row)); }
u8 ScreenAttr(int col, int row) { return *MemView(VideoCell(col, row).Plus(1)); }

std::string ScreenRowText(int row) {
  std::string s;
  for (int c = 0; c < VideoColumns(); ++c) s += Cp437ToUtf8(ScreenChar(c, row));
  return s;
}

std::string ScreenDump() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  int rows = VideoRows(), cols = VideoColumns();
  std::string s = "rows " + std::to_string(rows) + " cols " + std::to_string(cols) + " cursor " +
                  std::to_string(CursorCol() + 1) + " " + std::to_string(CursorRow() + 1) + "\n";
  for (int r = 0; r < rows; ++r) s += ScreenRowText(r) + "\n";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      u8 a = ScreenAttr(c, r);
      s += kHex[a >> 4];
      s += kHex[a & 15];
    }
    s += "\n";
  }
  return s;
}

}  // namespace pc
