// Inside the emulator: the first parameter as its final character reads it
// (a missing erase mode, a zero count), for the parser and the fast path.
#pragma once
#include "platform/core/core.h"

pc::i32 AnsiFirstParam(pc::u8 final_char, pc::i32 value, bool defaulted);
