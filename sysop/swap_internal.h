// What the door's half of the swap (swap.cpp) and the resident stub
// (swap_stub.cpp) share: calls to DOS and the memory managers, the swap
// stream over a medium, and the far addresses of the stub's routines.
#pragma once
#include <string>

#include "platform/core/core.h"
#include "sysop/swap.h"

namespace swap_internal {

pc::Registers Dos(pc::Registers r);
pc::Registers Ems(pc::Registers r);

pc::u16 Get16(const pc::u8* p, pc::u16 at);
void Put16(pc::u8* p, pc::u16 at, pc::u16 v);

// The medium a SwapState names.
struct Medium {
  pc::u8 method = SwapMethodNone;
  pc::u16 handle = 0xFFFF;
  pc::FarPtr xms;
  pc::u16 frame = 0;
  int mapped = -1;  // the logical page in physical page 0
};
Medium MediumOf(const pc::u8* state);

// Moves `bytes` (whole paragraphs) between conventional memory at `at` and
// the swap stream at `pos`, in the pieces the medium takes; `move` is where
// an XMS move structure may be built. False when the medium refused.
bool StreamMove(Medium& m, bool out, pc::FarPtr at, pc::u32 bytes, pc::u32& pos, pc::FarPtr move);

// Gives the medium back: the EMS pages, the XMS block, the swap file closed
// and deleted (`file` its name).
void ReleaseMedium(const Medium& m, const std::string& file);

// The stub's code as it is copied into the resident area: a far jump to
// each routine's handler, a bare IRET at 0405h.
void LayOutStub(pc::u16 psp, pc::u8 method);
// Where the code that goes into the resident area lies in the door.
pc::FarPtr SwapCodeAddress();

}  // namespace swap_internal
