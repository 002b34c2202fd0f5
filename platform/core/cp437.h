// Code page 437, the PC's character set, against Unicode: what the screen
// view, the screen dump and a caller's UTF-8 line need.
#pragma once
#include "types.h"

namespace pc {

// Code page 437 to UTF-8, one byte.
const char* Cp437ToUtf8(u8 c);
// The code page 437 byte (80h-FFh) that shows a Unicode character, or 0
// when the page has none.
u8 Cp437FromCodePoint(u32 code_point);

}  // namespace pc
