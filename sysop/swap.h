// Swapping the door out of memory around a child program: the medium
// reserved and the door's memory blocks written out to EMS, XMS or a swap
// file, the resident area laid out in the first 58h paragraphs of the
// door's block, and the resident stub that runs the child and reads the
// door back in exactly as it was.
#pragma once
#include "platform/core/core.h"
#include "platform/dos/dos.h"

// The swap flag word.
constexpr pc::u16 SwapUseEms = 0x0001;
constexpr pc::u16 SwapUseXms = 0x0002;
constexpr pc::u16 SwapUseFile = 0x0004;
constexpr pc::u16 SwapXmsFirst = 0x0010;
constexpr pc::u16 SwapHideFile = 0x0040;
constexpr pc::u16 SwapUniqueName = 0x0080;
constexpr pc::u16 SwapNoPrealloc = 0x0100;
constexpr pc::u16 SwapCheckNet = 0x0200;
constexpr pc::u16 SwapKeepEnv = 0x4000;

// The method byte of SwapState.
constexpr pc::u8 SwapMethodNone = 0x00;
constexpr pc::u8 SwapMethodEms = 0x01;
constexpr pc::u8 SwapMethodXms = 0x02;
constexpr pc::u8 SwapMethodFile = 0x04;
constexpr pc::u8 SwapMethodLayout = 0xFE;
constexpr pc::u8 SwapMethodRunEnd = 0xFF;

// SwapState: 100 bytes, copied into the resident area before the child runs.
constexpr pc::u16 SsXmsEntry = 0;     // far pointer
constexpr pc::u16 SsFirstMcb = 4;     // the scan position
constexpr pc::u16 SsPspMcb = 6;
constexpr pc::u16 SsEnvMcb = 8;
constexpr pc::u16 SsKeptEnvMcb = 10;  // 0 for none
constexpr pc::u16 SsPageFrame = 12;
constexpr pc::u16 SsHandle = 14;      // EMS, XMS or DOS file handle; FFFFh once the file is closed
constexpr pc::u16 SsBlocks = 16;      // further memory blocks
constexpr pc::u16 SsMethod = 18;
constexpr pc::u16 SsFileName = 19;    // 81 bytes, zero-terminated
constexpr pc::u16 SwapStateSize = 100;
extern pc::u8 SwapState[SwapStateSize];

// BlockDescriptor: 16 bytes, the unit of the swap stream.
constexpr pc::u16 BdMcb = 0;
constexpr pc::u16 BdSize = 2;
constexpr pc::u16 BdOffset = 4;      // of the first byte saved, from the MCB
constexpr pc::u16 BdParagraphs = 6;  // saved
constexpr pc::u16 BdFollowing = 8;
constexpr pc::u16 BlockDescriptorSize = 16;

// The resident area, offsets from the PSP.
constexpr pc::u16 ResChildHandles = pc::dos::kPspHandles;
constexpr pc::u16 ResEnvironment = pc::dos::kPspEnvironment;
constexpr pc::u16 ResDoorStack = 0x005C;
constexpr pc::u16 ResFcb1 = 0x0060;
constexpr pc::u16 ResFcb2 = 0x0070;
constexpr pc::u16 ResDoorTail = 0x0080;
constexpr pc::u16 ResExecBlock = 0x0082;
constexpr pc::u16 ResReturnStack = 0x0090;
constexpr pc::u16 ResInt0 = 0x0092;
constexpr pc::u16 ResDoorHandles = 0x0096;   // 20 bytes, then count and pointer (6)
constexpr pc::u16 ResSavedEntries = 0x00B0;  // handle entries 5 to 10
constexpr pc::u16 ResSavedStd = 0x00B6;      // copies of handles 0-2, FFFFh not redirected
constexpr pc::u16 ResProgram = 0x00BC;
constexpr pc::u16 ResTail = 0x010E;
constexpr pc::u16 ResStackTop = 0x028E;
constexpr pc::u16 ResState = 0x028F;
constexpr pc::u16 ResDescriptor = 0x02F3;
constexpr pc::u16 ResXmsMove = 0x0303;
constexpr pc::u16 ResExecAx = 0x0313;
constexpr pc::u16 ResExecFlags = 0x0315;
constexpr pc::u16 ResRecreateAddr = 0x0317;
constexpr pc::u16 ResStub = 0x031A;  // 438 bytes: re-creation routine first
constexpr pc::u16 ResIret = 0x0405;
constexpr pc::u16 ResEntry = 0x0406;
constexpr pc::u16 ResRestore = 0x04D0;  // 168 bytes
constexpr pc::u16 ResChildEnv = 0x0580;
constexpr pc::u16 SwapResidentParagraphs = 0x58;
// The door's own bytes there, kept in its data segment while the area is
// in use.
constexpr pc::u16 SwapSavedFrom = 0x005C;
constexpr pc::u16 SwapSavedBytes = 1316;

// Measures what must be swapped and reserves the medium: the method (1 EMS,
// 2 XMS, 4 file), -1 when nothing usable was found, -2 on a layout error.
// `name` is the swap file's directory (SwapUniqueName) or full name.
pc::i16 SwapPrepare(pc::u16 flags, const pc::String& name);

// Runs the program: with flags 0 in place, FFFFh and then ends the door
// with its exit code, otherwise swapped out by the prepared method. The
// environment block (segment 0: none) and the redirection names (nil or
// empty: none; a leading ">" appends) go to the child. Result codes as
// SwapExec's.
pc::u16 SwapRun(pc::u16 flags, const pc::String& program, const pc::String& params, pc::u16 env_size,
                pc::u16 env_seg, const char* input, const char* output, const char* error);

// Puts the file `name` on standard handle 0, 1 or 2 and keeps a copy of the
// handle it replaces in `saved` (FFFFh when there is no name): a DOS error
// code, or 0.
pc::u16 RedirectHandle(const char* name, pc::u16 handle, pc::u16& saved);
