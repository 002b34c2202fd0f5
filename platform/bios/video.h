// The video adapter: text modes 3 (colour, B800h) and 7 (monochrome,
// B000h) with 25, 43 or 50 rows, the cursor, and the int 10h services.
#pragma once
#include <string>

#include "platform/core/cp437.h"
#include "platform/core/types.h"

namespace pc {

// Installs the int 10h handler and sets the boot mode.
void VideoInit(int mode, int rows);

int VideoMode();          // BIOS mode number (40:49)
int VideoRows();          // 25, 43 or 50
int VideoColumns();       // 40 or 80
u16 VideoSegment();       // B800h, or B000h in mode 7
FarPtr VideoCell(int col, int row);  // 0-based; two bytes: glyph, attribute

// Cursor of page 0, 0-based, as kept in the BIOS data area.
int CursorCol();
int CursorRow();
void SetCursor(int col, int row);
// Cursor shape: start and end scan lines (start bit 5 set: hidden).
u8 CursorStartLine();
u8 CursorEndLine();
bool CursorHidden();

// The whole screen as text, for tests and QUILLON_SCREEN_DUMP: first line
// "rows R cols C cursor X Y" (1-based cursor), then R lines of C glyphs as
// UTF-8, then R lines of 2*C hex digits of the attributes.
std::string ScreenDump();
// One row's glyphs as UTF-8 (0-based row), trailing blanks kept.
std::string ScreenRowText(int row);
u8 ScreenAttr(int col, int row);
u8 ScreenChar(int col, int row);


// The adapter int 10h answers as (reset to a VGA by VideoInit). An EGA loads
// the 8x8 font as 43 rows, a VGA as 50 (43 after 350 scan lines were
// selected); a CGA has neither the 8x8 font nor the EGA information service.
enum class VideoAdapter { kVga, kEga, kCga };
void SetVideoAdapter(VideoAdapter a);
VideoAdapter CurrentVideoAdapter();

}  // namespace pc
