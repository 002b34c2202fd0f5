// What the video BIOS does, as plain calls: shared by the int 10h handler
// and the local console's direct path, so both change the screen alike.
#pragma once
#include <cstddef>

#include "platform/core/cpu.h"
#include "platform/core/types.h"

namespace pc::video {

// Function 00h: set a text mode (bit 7 of `al`: keep video memory).
// Modes other than 0-3 and 7 are not offered and change nothing.
void SetMode(u8 al);
// Function 1112h: the 8x8 font; rows follow from the scan lines.
void LoadFont8x8();
// Function 12h BL=30h: scan lines for the next mode set (0: 200, 1: 350,
// 2: 400). False when the adapter does not offer it.
bool SelectScanLines(u8 al);

// Functions 06h/07h on page 0: `lines` 0 (or at least the window's height)
// blanks the window. Corners are clamped to the screen; an inverted window
// changes nothing.
void ScrollUp(int lines, u8 attr, int top, int left, int bottom, int right);
void ScrollDown(int lines, u8 attr, int top, int left, int bottom, int right);

// n blank cells (space, `attr`) from p on, as a scroll blanks them.
void BlankCells(u8* p, std::size_t n, u8 attr);

// Functions 09h/0Ah on page 0: `count` copies from the cursor on, running
// on into the next rows, cursor unmoved.
void WriteAtCursor(u8 ch, u8 attr, u16 count, bool keep_attr);
// Function 0Eh on page 0.
void Teletype(u8 ch);

// The BIOS beep: a short tone on the speaker.
void Beep();
// Waits on the machine clock; input arriving meanwhile does not cut it short.
void WaitMillis(unsigned ms);

// The int 10h entry.
void Int10(Registers& r);

}  // namespace pc::video
