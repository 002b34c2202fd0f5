// The local console, after the old CRT unit: a window in absolute screen
// coordinates, the BIOS cursor, and a current attribute. Writing either
// goes straight into video memory or asks int 10h for every cell, cursor
// move and scroll, so a program that hooks the vector sees all of it.
#include "console.h"
#include "platform/core/memory.h"

#include "speaker.h"
#include "video.h"
#include "video_ops.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"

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

void Write(std::string_view s) {
  if (!DirectScreenWrites) {
    for (char c : s) Write(u8(c));
    return;
  }
  int col, row;
  GetCursor(col, row);
  const u8 attr = g_attr;
  const int left = g_win.left, right = g_win.right;
  const u8* p = reinterpret_cast<const u8*>(s.data());
  const u8* end = p + s.size();
  while (p < end) {
    // Glyphs up to the window's right edge go straight into the row.
    u8* cell = MemAt(VideoCell(col, row));
    int room = right - col + 1;
    while (p < end && room > 0 && *p != 7 && *p != 8 && *p != 10 && *p != 13) {
      cell[0] = *p++;
      cell[1] = attr;
      cell += 2;
      --room;
    }
    col = right + 1 - room;
    if (col > right) {
      col = left;
      LineFeed(row);
      continue;
    }
    if (p == end) break;
    switch (*p++) {
      case 7: video::Beep(); break;
      case 8: if (col > left) --col; break;
      case 13: col = left; break;
      case 10: LineFeed(row); break;
    }
  }
  PutCursor(col, row);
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

// As the CRT unit's TextMode: the mode set (through the BIOS either way),
// the 8x8 font when asked for, the whole screen as window, the normal
// attribute again.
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
