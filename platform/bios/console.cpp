// The local console: a window in absolute screen coordinates, the BIOS
// cursor, and a current attribute. Writing either goes straight into video
// memory or asks int 10h for every cell, cursor move and scroll, so a
// program that hooks the vector sees all of it.
#include "console.h"

#include <bit>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "speaker.h"
#include "video.h"
#include "video_ops.h"

namespace pc::LocalConsole {

bool DirectScreenWrites = true;

namespace {

// 0-based absolute corners, both inclusive.
struct Win {
  int left = 0, top = 0, right = 79, bottom = 24;
};
Win g_win;
u8 g_attr = 0x07;

Registers Bios(u8 ah) {
  Registers r;
  r.set_ah(ah);
  return r;
}

void GetCursor(int& col, int& row) {
  if (DirectScreenWrites) {
    const u8* p = MemAt(kBdaCursorPos);
    col = p[0];
    row = p[1];
    return;
  }
  Registers r = Bios(0x03);
  Intr(0x10, r);
  col = r.dl();
  row = r.dh();
}

void PutCursor(int col, int row) {
  if (DirectScreenWrites) {
    u8* p = MemAt(kBdaCursorPos);
    p[0] = u8(col);
    p[1] = u8(row);
    return;
  }
  Registers r = Bios(0x02);
  r.set_dl(u8(col));
  r.set_dh(u8(row));
  Intr(0x10, r);
}

void PutGlyph(u8 ch) {
  if (DirectScreenWrites) {
    video::WriteAtCursor(ch, g_attr, 1, false);
    return;
  }
  Registers r = Bios(0x09);
  r.set_al(ch);
  r.set_bl(g_attr);
  r.cx = 1;
  Intr(0x10, r);
}

// Scrolls (lines > 0) or blanks (lines 0) a block in the current attribute.
void ScrollBlock(int lines, int top, int left, int bottom, int right) {
  if (DirectScreenWrites) {
    video::ScrollUp(lines, g_attr, top, left, bottom, right);
    return;
  }
  Registers r = Bios(0x06);
  r.set_al(u8(lines));
  r.set_bh(g_attr);
  r.set_ch(u8(top));
  r.set_cl(u8(left));
  r.set_dh(u8(bottom));
  r.set_dl(u8(right));
  Intr(0x10, r);
}

// Down one row; on (or below) the window's last row the window scrolls.
void LineFeed(int& row) {
  if (row < g_win.bottom) {
    ++row;
  } else {
    row = g_win.bottom;
    ScrollBlock(1, g_win.top, g_win.left, g_win.bottom, g_win.right);
  }
}

// The bits of BEL, BS, LF and CR in a mask of bytes below 20h.
constexpr u32 kControlBits = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;

constexpr bool Stops(u8 ch, u32 stops) { return ch < 0x20 && ((stops >> ch) & 1); }

#if defined(__SSE2__)
// Sixteen bytes from kKeepFirst + 32 - j on: the first j set, the rest clear.
alignas(64) constexpr u8 kKeepFirst[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

// Glyphs from p into the cells from `cell` on, all in one attribute: up to
// n of them, ending before the first byte that stops the run. `readable`
// bytes from p may be looked at (at least n). Returns how many were
// written. While sixteen bytes can be read they are looked at and stored
// sixteen at a time; the block the run ends in is merged into the cells,
// those past the run keeping what they hold.
std::size_t PutUntil(u8* cell, const u8* p, std::size_t n, std::size_t readable, u8 attr, u32 stops) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // The attribute spread from a whole register: built from the byte alone,
  // the compiler goes through memory and waits on the store.
  const __m128i a = _mm_shuffle_epi32(_mm_cvtsi32_si128(int(attr * 0x01010101u)), 0);
  const __m128i top = _mm_set1_epi8(0x1F);
  while (readable - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    std::size_t k = n - i < 16 ? n - i : 16;
    // Bytes below 20h, of which only those in `stops` end the run.
    for (unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v))); m; m &= m - 1) {
      const std::size_t at = std::size_t(std::countr_zero(m));
      if (at >= k) break;
      if (Stops(p[i + at], stops)) {
        k = at;
        break;
      }
    }
    u8* c = cell + 2 * i;
    const __m128i lo = _mm_unpacklo_epi8(v, a), hi = _mm_unpackhi_epi8(v, a);
    if (k == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 16), hi);
      i += 16;
      if (i == n) return n;
      continue;
    }
    const __m128i keep_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepFirst + 32 - 2 * k));
    const __m128i keep_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepFirst + 48 - 2 * k));
    const __m128i old_lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
    const __m128i old_hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm_or_si128(_mm_and_si128(keep_lo, lo), _mm_andnot_si128(keep_lo, old_lo)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 16), _mm_or_si128(_mm_and_si128(keep_hi, hi), _mm_andnot_si128(keep_hi, old_hi)));
    return i + k;
  }
#endif
  for (; i < n && !Stops(p[i], stops); ++i) {
    cell[2 * i] = p[i];
    cell[2 * i + 1] = attr;
  }
  return i;
}

void BiosSetMode(u8 mode) {
  Registers r = Bios(0x00);
  r.set_al(mode);
  Intr(0x10, r);
}

}  // namespace

void Init() {
  DirectScreenWrites = true;
  g_attr = 0x07;
  g_win = Win{0, 0, VideoColumns() - 1, VideoRows() - 1};
}

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > VideoColumns() || y2 > VideoRows()) return;
  g_win = Win{x1 - 1, y1 - 1, x2 - 1, y2 - 1};
  PutCursor(g_win.left, g_win.top);
}

int WindowLeft() { return g_win.left + 1; }
int WindowTop() { return g_win.top + 1; }
int WindowRight() { return g_win.right + 1; }
int WindowBottom() { return g_win.bottom + 1; }

int WhereX() {
  int col, row;
  GetCursor(col, row);
  return col - g_win.left + 1;
}

int WhereY() {
  int col, row;
  GetCursor(col, row);
  return row - g_win.top + 1;
}

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > g_win.right - g_win.left + 1 || y > g_win.bottom - g_win.top + 1) return;
  PutCursor(g_win.left + x - 1, g_win.top + y - 1);
}

void Write(u8 ch) {
  int col, row;
  GetCursor(col, row);
  switch (ch) {
    case 7:
      video::Beep();
      return;
    case 8:
      if (col > g_win.left) --col;
      break;
    case 13:
      col = g_win.left;
      break;
    case 10:
      LineFeed(row);
      break;
    default:
      PutGlyph(ch);
      if (++col > g_win.right) {
        col = g_win.left;
        LineFeed(row);
      }
      break;
  }
  PutCursor(col, row);
}

namespace {

// A string at the cursor: straight into video memory a run at a time, with
// the cursor held, or through the BIOS a character at a time.
void WriteString(std::string_view s) {
  if (!DirectScreenWrites) {
    for (char c : s) Write(u8(c));
    return;
  }
  HeldCursor c = HoldCursor();
  const u8* p = reinterpret_cast<const u8*>(s.data());
  const u8* end = p + s.size();
  while (p < end) {
    p = HeldText(c, p, end, 0);
    if (p == end) break;
    switch (*p++) {
      case 7:
        // The beep waits, and the screen is drawn meanwhile: in order.
        ReleaseCursor(c);
        video::Beep();
        c = HoldCursor();
        break;
      case 8: if (c.col > c.left) --c.col; break;
      case 13: c.col = c.left; break;
      case 10: HeldLineFeed(c); break;
    }
  }
  ReleaseCursor(c);
}

}  // namespace

void Write(std::string_view s) { WriteString(s); }

// Text without control bytes is one run either way.
void WriteGlyphs(std::string_view s) { WriteString(s); }

HeldCursor HoldCursor() {
  HeldCursor c{0, 0, g_win.left, g_win.top, g_win.right, g_win.bottom};
  GetCursor(c.col, c.row);
  return c;
}

void ReleaseCursor(const HeldCursor& c) { PutCursor(c.col, c.row); }

const u8* HeldText(HeldCursor& c, const u8* p, const u8* end, u32 stops) {
  stops |= kControlBits;
  const u8 attr = g_attr;
  while (p < end) {
    // A cursor put right of the window (through the BIOS) has no room: a
    // glyph starts the next row, a byte that stops the run acts where the
    // cursor is.
    if (c.col > c.right) {
      if (Stops(*p, stops)) break;
      c.col = c.left;
      HeldLineFeed(c);
    }
    const std::size_t room = std::size_t(c.right - c.col + 1);
    const std::size_t left_over = std::size_t(end - p);
    const std::size_t n = left_over < room ? left_over : room;
    const std::size_t glyphs = PutUntil(MemAt(VideoCell(c.col, c.row)), p, n, left_over, attr, stops);
    p += glyphs;
    c.col += int(glyphs);
    if (c.col <= c.right) break;  // at the end, or at a byte that stops the run
    c.col = c.left;
    HeldLineFeed(c);
  }
  return p;
}

void HeldLineFeed(HeldCursor& c) { LineFeed(c.row); }  // the held window is the console's window

void HeldClrEol(const HeldCursor& c) {
  if (c.col <= c.right) ScrollBlock(0, c.row, c.col, c.row, c.right);
}

void ClrScr() {
  ScrollBlock(0, g_win.top, g_win.left, g_win.bottom, g_win.right);
  PutCursor(g_win.left, g_win.top);
}

void ClrEol() {
  int col, row;
  GetCursor(col, row);
  if (col <= g_win.right) ScrollBlock(0, row, col, row, g_win.right);
}

u8 TextAttr() { return g_attr; }
void SetTextAttr(u8 a) { g_attr = a; }

int LastMode() { return VideoMode() | (VideoRows() > 25 ? 0x100 : 0); }

// A text mode as the door asks for one: the mode set (through the BIOS
// either way), the 8x8 font when asked for, the whole screen as window, the
// normal attribute again (ConsoleTest.SetVideoModeTakesTheWholeScreenAndClearsIt).
void SetVideoMode(int mode) {
  BiosSetMode(u8(mode & 0x7F));
  if (mode & 0x100) {
    Registers r = Bios(0x11);
    r.set_al(0x12);
    Intr(0x10, r);
  }
  g_attr = 0x07;
  g_win = Win{0, 0, VideoColumns() - 1, VideoRows() - 1};
  ClrScr();
}

void Sound(unsigned hz) { SpeakerOn(hz); }
void NoSound() { SpeakerOff(); }
void Delay(unsigned ms) { video::WaitMillis(ms); }

}  // namespace pc::LocalConsole
