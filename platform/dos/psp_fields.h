// Where DOS keeps things in a program's PSP, its 256-byte header: the
// loader writes them, the door's swapper reads and puts back the handle
// table, and a child finds its environment there.
#pragma once
#include "platform/core/types.h"

namespace pc::dos {

constexpr u16 kPspMemTop = 0x02;       // segment just past the program's block
constexpr u16 kPspDosCall = 0x05;      // CALL FAR to DOS
constexpr u16 kPspTerminate = 0x0A;    // int 22h, 23h, 24h as they were
constexpr u16 kPspParent = 0x16;
constexpr u16 kPspHandles = 0x18;      // the 20-entry handle table
constexpr u16 kPspEnvironment = 0x2C;  // segment of the environment block
constexpr u16 kPspHandleCount = 0x32;
constexpr u16 kPspHandlePtr = 0x34;    // far pointer to the table in use: offset, then segment
constexpr u16 kPspPrevious = 0x38;
constexpr u16 kPspVersion = 0x40;
constexpr u16 kPspDispatch = 0x50;
constexpr u16 kPspFcb1 = 0x5C;
constexpr u16 kPspFcb2 = 0x6C;
constexpr u16 kPspTail = 0x80;

}  // namespace pc::dos
