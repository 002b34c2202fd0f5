// The local console: a window on the PC text screen with a cursor and a
// current text attribute, written straight into video memory or, when
// DirectScreenWrites is off, through the video BIOS.
#pragma once
#include "platform/core/types.h"

namespace pc::LocalConsole {

// On: characters go straight into video memory. Off: through int 10h.
extern bool DirectScreenWrites;

void Init();  // whole-screen window, attribute 07h

// Window in absolute 1-based screen coordinates.
void Window(int x1, int y1, int x2, int y2);
int WindowLeft();
int WindowTop();
int WindowRight();   // the window's rightmost absolute column
int WindowBottom();

int WhereX();  // 1-based, relative to the window
int WhereY();
void GotoXY(int x, int y);  // outside the window: cursor stays

void Write(u8 ch);  // BEL, BS, CR, LF handled; others as glyphs
void Write(std::string_view s);
// Text holding no BEL, BS, CR or LF (the caller has looked): as Write.
void WriteGlyphs(std::string_view s);
void ClrScr();
void ClrEol();

// For a writer that takes many small steps in a row straight into video
// memory (the ANSI emulator's fast path, the console's string writes): the
// cursor is read from the BIOS data area once, kept here while the steps
// run, and put back once. Only with DirectScreenWrites on, and between
// HoldCursor and ReleaseCursor nothing else may use the BIOS cursor.
struct HeldCursor {
  int col, row;                  // absolute, 0-based
  int left, top, right, bottom;  // the window, absolute, 0-based
};
HeldCursor HoldCursor();
void ReleaseCursor(const HeldCursor& c);
// As WriteGlyphs at the held cursor, up to the first byte below 20h whose
// bit is set in `stops` (BEL, BS, CR and LF always stop it); returns where
// it stopped.
const u8* HeldText(HeldCursor& c, const u8* p, const u8* end, u32 stops);
// As Write of a LF, and as ClrEol.
void HeldLineFeed(HeldCursor& c);
void HeldClrEol(const HeldCursor& c);
// As GotoXY: window-relative, 1-based; outside the window the cursor stays.
inline void HeldGotoXY(HeldCursor& c, int x, int y) {
  if (x < 1 || y < 1 || x > c.right - c.left + 1 || y > c.bottom - c.top + 1) return;
  c.col = c.left + x - 1;
  c.row = c.top + y - 1;
}

u8 TextAttr();
void SetTextAttr(u8 a);

// Video mode number (low byte: BIOS mode; the 43/50-line modes keep the
// mode number with a flag in the high byte, 0100h, which is what a program
// asks for to get them).
int LastMode();
void SetVideoMode(int mode);

void Sound(unsigned hz);
void NoSound();
void Delay(unsigned ms);

}  // namespace pc::LocalConsole
