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
// Text holding no BEL, BS, CR or LF (the caller has looked): as Write,
// without looking again.
void WriteGlyphs(std::string_view s);
void ClrScr();
void ClrEol();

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
