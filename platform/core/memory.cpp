// The virtual PC's real-mode address space and the high memory area.
#include "memory.h"

#include <cstdlib>

#include "machine.h"

namespace pc {

// The bytes themselves belong to the booted machine; Boot points this here.
u8* g_memory = nullptr;
u32 g_video_writes = 0;

namespace {

constexpr u32 kTicksLinear = 0x46C;
constexpr u32 kTicksEnd = 0x471;  // counter and midnight flag

u32 g_last_tick_read = 0xFFFFFFFF;

// A read of the tick counter is a service point; reading the same value
// again and again is a program waiting for time to pass.
inline void TickRead(u32 linear, u32 width) {
  if (linear + width <= kTicksLinear || linear >= kTicksEnd) return;
  Machine& m = Pc();
  m.ServicePoint();
  // The counter is brought up to date whenever it is looked at; other
  // points leave it to the next service of the devices.
  m.UpdateTicks();
  u32 now = u32(g_memory[kTicksLinear]) | u32(g_memory[kTicksLinear + 1]) << 8 |
            u32(g_memory[kTicksLinear + 2]) << 16 | u32(g_memory[kTicksLinear + 3]) << 24;
  if (now == g_last_tick_read) {
    m.NoteSpin();
  } else {
    g_last_tick_read = now;
    m.NoteActivity();
  }
}

}  // namespace

u8 Peek8(FarPtr p) {
  u32 a = WrapLinear(p.Linear());
  TickRead(a, 1);
  return g_memory[a];
}

u16 Peek16(FarPtr p) {
  u32 a = WrapLinear(p.Linear());
  TickRead(a, 2);
  return u16(g_memory[a] | g_memory[WrapLinear(a + 1)] << 8);
}

u32 Peek32(FarPtr p) {
  u32 a = WrapLinear(p.Linear());
  TickRead(a, 4);
  return u32(g_memory[a]) | u32(g_memory[WrapLinear(a + 1)]) << 8 | u32(g_memory[WrapLinear(a + 2)]) << 16 |
         u32(g_memory[WrapLinear(a + 3)]) << 24;
}

void Poke8(FarPtr p, u8 v) {
  u32 a = WrapLinear(p.Linear());
  NoteWrite(a, 1);
  g_memory[a] = v;
}

void Poke16(FarPtr p, u16 v) {
  u32 a = WrapLinear(p.Linear());
  NoteWrite(a, 2);
  g_memory[a] = u8(v);
  g_memory[WrapLinear(a + 1)] = u8(v >> 8);
}

void Poke32(FarPtr p, u32 v) {
  u32 a = WrapLinear(p.Linear());
  NoteWrite(a, 4);
  for (int i = 0; i < 4; ++i) g_memory[WrapLinear(a + i)] = u8(v >> (8 * i));
}

void MemRead(FarPtr p, void* dst, u32 n) {
  u8* d = static_cast<u8*>(dst);
  u32 a = p.Linear();
  for (u32 i = 0; i < n; ++i) d[i] = g_memory[WrapLinear(a + i)];
}

void MemWrite(FarPtr p, const void* src, u32 n) {
  const u8* s = static_cast<const u8*>(src);
  u32 a = p.Linear();
  NoteWrite(WrapLinear(a), n);
  for (u32 i = 0; i < n; ++i) g_memory[WrapLinear(a + i)] = s[i];
}

std::string MemReadAsciiz(FarPtr p, u32 max) {
  std::string out;
  u32 a = p.Linear();
  for (u32 i = 0; i < max; ++i) {
    u8 c = g_memory[WrapLinear(a + i)];
    if (c == 0) break;
    out.push_back(char(c));
  }
  return out;
}

void ResetTickReadTracking() { g_last_tick_read = 0xFFFFFFFF; }

}  // namespace pc
