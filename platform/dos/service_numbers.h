// The function numbers of DOS's int 21h, the expanded memory manager's
// int 67h and the extended memory manager's entry, with the sub-functions
// the door uses, so a caller and the service it reaches name them alike.
#pragma once
#include "platform/core/types.h"

namespace pc {

// AX with `function` in AH and `sub` in AL.
constexpr u16 Ax(u8 function, u8 sub = 0) { return u16(function << 8 | sub); }

namespace dos::fn {
enum : u8 {
  kSetDrive = 0x0E,
  kGetDrive = 0x19,
  kSetDta = 0x1A,
  kSetVector = 0x25,
  kParseName = 0x29,
  kGetDate = 0x2A,
  kGetTime = 0x2C,
  kGetDta = 0x2F,
  kGetVersion = 0x30,
  kGetVector = 0x35,
  kChangeDir = 0x3B,
  kCreate = 0x3C,
  kOpen = 0x3D,
  kClose = 0x3E,
  kRead = 0x3F,
  kWrite = 0x40,
  kDelete = 0x41,
  kSeek = 0x42,
  kAttributes = 0x43,
  kIoctl = 0x44,
  kDuplicate = 0x45,
  kForceDuplicate = 0x46,
  kGetDir = 0x47,
  kAllocate = 0x48,
  kFree = 0x49,
  kResize = 0x4A,
  kExec = 0x4B,
  kExit = 0x4C,
  kReturnCode = 0x4D,
  kFindFirst = 0x4E,
  kFindNext = 0x4F,
  kGetPspOld = 0x51,
  kListOfLists = 0x52,
  kCreateUnique = 0x5A,
  kGetPsp = 0x62,
  kExtendedOpen = 0x6C,
};
// Sub-functions (AL).
enum : u8 {
  kSeekFromStart = 0,
  kSeekFromEnd = 2,
  kIoctlDeviceInfo = 0x00,
  kIoctlHandleRemote = 0x0A,
  kParseSkipSeparators = 0x01,
  kExecLoadAndRun = 0x00,
};
}  // namespace dos::fn

namespace ems::fn {
enum : u8 {
  kStatus = 0x40,
  kPageFrame = 0x41,
  kPageCounts = 0x42,
  kAllocate = 0x43,
  kMapPage = 0x44,
  kDeallocate = 0x45,
  kVersion = 0x46,
  kHandleCount = 0x4B,
  kHandlePages = 0x4C,
};
}  // namespace ems::fn

namespace xms::fn {
enum : u8 {
  kVersion = 0x00,
  kQueryFree = 0x08,
  kAllocate = 0x09,
  kFree = 0x0A,
  kMove = 0x0B,
  kHandleInfo = 0x0E,
};
// AX for int 2Fh: is a manager there (AL 80h when it is), and its entry
// point in ES:BX.
constexpr u16 kMultiplexInstalled = 0x4300;
constexpr u16 kMultiplexEntry = 0x4310;
}  // namespace xms::fn

}  // namespace pc
