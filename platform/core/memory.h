// The real-mode address space of the virtual PC: 1 MiB and the 64 KiB above
// it (the high memory area), as real bytes.
#pragma once
#include "types.h"

namespace pc {

constexpr u32 kMemorySize = 0x110000;

// Well-known places.
constexpr u16 kBiosDataSeg = 0x0040;
constexpr FarPtr kBdaShiftFlags{0x40, 0x17};
constexpr FarPtr kBdaKbdHead{0x40, 0x1A};
constexpr FarPtr kBdaKbdTail{0x40, 0x1C};
constexpr FarPtr kBdaKbdBuffer{0x40, 0x1E};  // 16 words, 40:1E..40:3D
constexpr FarPtr kBdaKbdBufStart{0x40, 0x80};
constexpr FarPtr kBdaKbdBufEnd{0x40, 0x82};
constexpr FarPtr kBdaVideoMode{0x40, 0x49};
constexpr FarPtr kBdaColumns{0x40, 0x4A};
constexpr FarPtr kBdaPageSize{0x40, 0x4C};
constexpr FarPtr kBdaCursorPos{0x40, 0x50};  // 8 pages x (column, row)
constexpr FarPtr kBdaCursorShape{0x40, 0x60};  // end line, start line
constexpr FarPtr kBdaActivePage{0x40, 0x62};
constexpr FarPtr kBdaCrtcBase{0x40, 0x63};
constexpr FarPtr kBdaTicks{0x40, 0x6C};
constexpr FarPtr kBdaMidnight{0x40, 0x70};
constexpr FarPtr kBdaRowsMinus1{0x40, 0x84};
constexpr FarPtr kBdaCharHeight{0x40, 0x85};
constexpr FarPtr kBdaComBase{0x40, 0x00};  // 4 words: COM1..COM4 base addresses
constexpr FarPtr kBiosModelByte{0xF000, 0xFFFE};

// Byte, word and double-word access (little endian). Reads of the tick
// counter are points where the virtual PC services its devices.
u8 Peek8(FarPtr p);
u16 Peek16(FarPtr p);
u32 Peek32(FarPtr p);
void Poke8(FarPtr p, u8 v);
void Poke16(FarPtr p, u16 v);
void Poke32(FarPtr p, u32 v);

// Writes that may have reached video memory are counted, so that the
// screen view compares video memory with its last frame only after one.
// Every write goes through a Poke, MemWrite or a pointer from MemLinear,
// MemAt or MemSpan, and such a pointer is used at once: a pointer counts
// as a write of what it can reach (a segment's 64 KiB, or the span).
constexpr u32 kVideoMemFirst = 0xA0000;
constexpr u32 kVideoMemEnd = 0xC0000;
extern u32 g_video_writes;
inline void NoteWrite(u32 linear, u32 bytes) {
  if (linear < kVideoMemEnd && linear + bytes > kVideoMemFirst) ++g_video_writes;
}

// Direct access to the bytes (no service point). Addresses past the end
// wrap, as the address lines did.
extern u8* g_memory;
inline u32 WrapLinear(u32 linear) { return linear < kMemorySize ? linear : linear % kMemorySize; }
inline u8* MemSpan(u32 linear, u32 bytes) {
  linear = WrapLinear(linear);
  NoteWrite(linear, bytes);
  return g_memory + linear;
}
inline u8* MemLinear(u32 linear) { return MemSpan(linear, 0x10000); }
inline u8* MemAt(FarPtr p) { return MemLinear(p.Linear()); }
// For looking only: not counted as a write.
inline const u8* MemView(FarPtr p) { return g_memory + WrapLinear(p.Linear()); }

// Copy between host buffers and real-mode memory.
void MemRead(FarPtr p, void* dst, u32 n);
void MemWrite(FarPtr p, const void* src, u32 n);
// An ASCIIZ string at p (at most max bytes).
std::string MemReadAsciiz(FarPtr p, u32 max = 256);

}  // namespace pc
