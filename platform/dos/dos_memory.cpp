// DOS's memory arena: the chain of memory control blocks below 640 KiB, the
// door's PSP and environment block as the loader leaves them, and the
// allocate, free and resize calls (48h, 49h, 4Ah) with DOS's first fit.
#include <algorithm>
#include <vector>

#include "dos.h"
#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/host/child_process.h"

namespace pc::dos {

namespace {

constexpr u16 kDosOwner = 0x0008;
constexpr u16 kPspMcb = kPspSegment - 1;
constexpr u16 kEnvSegment = kEnvironmentMcb + 1;
// The environment may grow up to the door's PSP block: DOS's 32 KiB less a
// paragraph.
constexpr u16 kEnvMaxParagraphs = kPspMcb - kEnvSegment;
// The loader's handle table: the five standard handles, each its own file.
constexpr int kHandleSlots = 20;
constexpr u8 kFreeSlot = 0xFF;

constexpr u16 kTailMax = 126;

struct Arena {
  u16 current_psp = kPspSegment;
  FarPtr previous_int21;
};
constinit Arena g_arena;

// The chain from the first block to the one marked 'Z'; false when a
// header is neither 'M' nor 'Z' or the chain runs past the top.
bool Walk(std::vector<u16>& chain) {
  chain.clear();
  u16 m = Peek16(FarPtr{kListOfLists.seg, u16(kListOfLists.ofs - 2)});
  for (;;) {
    Mcb b = ReadMcb(m);
    if (b.signature != 'M' && b.signature != 'Z') return false;
    chain.push_back(m);
    if (b.signature == 'Z') return true;
    u32 next = u32(m) + 1 + b.size;
    if (next >= 0x10000 || chain.size() > 0x8000) return false;
    m = u16(next);
  }
}

u16 Next(u16 m, const Mcb& b) { return u16(m + 1 + b.size); }

// Merges the free blocks that follow the free block at m into it.
void Coalesce(u16 m, Mcb& b) {
  while (b.signature == 'M') {
    u16 n = Next(m, b);
    Mcb f = ReadMcb(n);
    if (f.owner != 0 || (f.signature != 'M' && f.signature != 'Z')) break;
    b.size = u16(b.size + 1 + f.size);
    b.signature = f.signature;
  }
  WriteMcb(m, b);
}

// Cuts the block at m to `paragraphs`; the rest becomes a free block of its
// own, merged with free blocks after it.
void Split(u16 m, Mcb& b, u16 paragraphs) {
  if (b.size <= paragraphs) return;
  Mcb rest{b.signature, 0, u16(b.size - paragraphs - 1)};
  u16 r = u16(m + 1 + paragraphs);
  b.signature = 'M';
  b.size = paragraphs;
  WriteMcb(m, b);
  Coalesce(r, rest);
}

// The header of the block at `segment`, when it is one of the chain.
bool Member(u16 segment, u16& m) {
  std::vector<u16> chain;
  if (segment == 0 || !Walk(chain)) return false;
  m = u16(segment - 1);
  return std::find(chain.begin(), chain.end(), m) != chain.end();
}

bool ChainIntact() {
  std::vector<u16> chain;
  return Walk(chain);
}

// ---- the door as the loader leaves it --------------------------------------

void PutName(u16 mcb, std::string_view name) {
  u8 field[8] = {};
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), field);
  MemWrite(FarPtr{mcb, 8}, field, 8);
}

// The environment block: the process's strings (COMSPEC naming DOS's own
// command processor unless it is a DOS name already), an empty string, a
// count of 1 and the program's name. Strings that do not fit are left out.
u16 BuildEnvironment() {
  std::string block;
  const std::size_t room = std::size_t(kEnvMaxParagraphs) * 16;
  const std::string program = "C:\\QUILLON.EXE";
  const std::size_t tail = 1 + 2 + program.size() + 1;
  bool comspec = false;
  for (const std::string& s : host::ProcessEnvironment()) {
    std::string entry = s;
    if (entry.compare(0, 8, "COMSPEC=") == 0) {
      // A host program there is what COMMAND.COM runs; DOS sees COMMAND.COM.
      if (!host::FindHostProgram(entry.substr(8)).empty() || entry.size() == 8) entry = "COMSPEC=C:\\COMMAND.COM";
      comspec = true;
    }
    if (block.size() + entry.size() + 1 + tail > room) continue;
    block += entry;
    block += '\0';
  }
  if (!comspec) {
    std::string entry = "COMSPEC=C:\\COMMAND.COM";
    if (block.size() + entry.size() + 1 + tail <= room) block.insert(0, entry + '\0');
  }
  if (block.empty()) block += '\0';  // an empty environment is still two zeros
  block += '\0';
  block += '\x01';
  block += '\0';
  block += program;
  block += '\0';
  MemWrite(FarPtr{kEnvSegment, 0}, block.data(), u32(block.size()));
  return u16((block.size() + 15) / 16);
}

void BuildPsp(u16 env_segment) {
  FarPtr psp{kPspSegment, 0};
  u8 zero[0x100] = {};
  MemWrite(psp, zero, sizeof zero);
  Poke16(psp, 0x20CD);  // INT 20h
  Poke16(psp.Plus(kPspMemTop), kMemoryTop);
  Poke8(psp.Plus(kPspDosCall), 0x9A);  // CALL FAR to DOS
  FarPtr dos = GetIntVec(0x21);
  Poke16(psp.Plus(kPspDosCall + 1), dos.ofs);
  Poke16(psp.Plus(kPspDosCall + 3), dos.seg);
  for (int v = 0; v < 3; ++v) {
    FarPtr vec = GetIntVec(u8(0x22 + v));
    Poke16(psp.Plus(u16(kPspTerminate + 4 * v)), vec.ofs);
    Poke16(psp.Plus(u16(kPspTerminate + 4 * v + 2)), vec.seg);
  }
  Poke16(psp.Plus(kPspParent), kPspSegment);  // started by no other program here
  for (int i = 0; i < kHandleSlots; ++i) Poke8(psp.Plus(u16(kPspHandles + i)), i < 5 ? u8(i) : kFreeSlot);
  Poke16(psp.Plus(kPspEnvironment), env_segment);
  Poke16(psp.Plus(kPspHandleCount), kHandleSlots);
  Poke16(psp.Plus(kPspHandlePtr), kPspHandles);
  Poke16(psp.Plus(kPspHandlePtr + 2), kPspSegment);
  Poke32(psp.Plus(kPspPrevious), 0xFFFFFFFFu);
  Poke16(psp.Plus(kPspVersion), Version());
  const u8 dispatch[] = {0xCD, 0x21, 0xCB};
  MemWrite(psp.Plus(kPspDispatch), dispatch, sizeof dispatch);

  std::string tail;
  for (const std::string& a : host::ProcessArguments()) tail += " " + a;
  if (tail.size() > kTailMax) tail.resize(kTailMax);
  Poke8(psp.Plus(kPspTail), u8(tail.size()));
  MemWrite(psp.Plus(kPspTail + 1), tail.data(), u32(tail.size()));
  Poke8(psp.Plus(u16(kPspTail + 1 + tail.size())), '\r');
  FarPtr text = psp.Plus(kPspTail + 1);
  ParseFcbName(text, psp.Plus(kPspFcb1), 0x01);
  ParseFcbName(text, psp.Plus(kPspFcb2), 0x01);
}

void Answer(Registers& r, u16 err) {
  r.set_carry(err != kOk);
  if (err != kOk) r.ax = err;
}

void Int21(Registers& r) {
  switch (r.ah()) {
    case 0x48: {
      u16 seg = 0, largest = 0;
      u16 e = Allocate(r.bx, seg, largest);
      if (e == kOk) r.ax = seg;
      if (e == kNotEnoughMemory) r.bx = largest;
      Answer(r, e);
      return;
    }
    case 0x49:
      Answer(r, FreeBlock(r.es));
      return;
    case 0x4A: {
      u16 largest = 0;
      u16 e = ResizeBlock(r.es, r.bx, largest);
      if (e == kNotEnoughMemory) r.bx = largest;
      Answer(r, e);
      return;
    }
    case 0x50:
      SetCurrentPsp(r.bx);
      return;
    case 0x52:
      r.es = kListOfLists.seg;
      r.bx = kListOfLists.ofs;
      return;
    default:
      CallFar(g_arena.previous_int21, r);
      return;
  }
}

}  // namespace

Mcb ReadMcb(u16 mcb) {
  FarPtr p{mcb, 0};
  return Mcb{Peek8(p), Peek16(p.Plus(1)), Peek16(p.Plus(3))};
}

void WriteMcb(u16 mcb, const Mcb& m) {
  FarPtr p{mcb, 0};
  Poke8(p, m.signature);
  Poke16(p.Plus(1), m.owner);
  Poke16(p.Plus(3), m.size);
}

void ArenaInit() {
  g_arena = Arena{};
  Poke16(FarPtr{kListOfLists.seg, u16(kListOfLists.ofs - 2)}, kFirstMcb);
  WriteMcb(kFirstMcb, Mcb{'M', kDosOwner, u16(kEnvironmentMcb - kFirstMcb - 1)});
  PutName(kFirstMcb, "SD");

  u16 env = BuildEnvironment();
  WriteMcb(kEnvironmentMcb, Mcb{'M', kPspSegment, env});
  u16 gap = u16(kEnvSegment + env);
  if (gap < kPspMcb) WriteMcb(gap, Mcb{'M', 0, u16(kPspMcb - gap - 1)});

  WriteMcb(kPspMcb, Mcb{'M', kPspSegment, kProgramParagraphs});
  PutName(kPspMcb, "QUILLON");
  u16 rest = u16(kPspSegment + kProgramParagraphs);
  WriteMcb(rest, Mcb{'Z', 0, u16(kMemoryTop - rest - 1)});
  BuildPsp(kEnvSegment);

  g_arena.previous_int21 = GetIntVec(0x21);
  SetIntVec(0x21, RegisterFarHandler("dos memory", Int21));
}

u16 Allocate(u16 paragraphs, u16& segment, u16& largest) {
  segment = 0;
  largest = 0;
  std::vector<u16> chain;
  if (!Walk(chain)) return kArenaDamaged;
  u16 m = chain.front();
  for (;;) {
    Mcb b = ReadMcb(m);
    if (b.signature != 'M' && b.signature != 'Z') return kArenaDamaged;
    if (b.owner == 0) {
      Coalesce(m, b);
      if (b.size >= paragraphs) {
        Split(m, b, paragraphs);
        b.owner = CurrentPsp();
        WriteMcb(m, b);
        segment = u16(m + 1);
        return kOk;
      }
      largest = std::max(largest, b.size);
    }
    if (b.signature == 'Z') return kNotEnoughMemory;
    m = Next(m, b);
  }
}

u16 FreeBlock(u16 segment) {
  if (!ChainIntact()) return kArenaDamaged;
  u16 m;
  if (!Member(segment, m)) return kBadBlock;
  Mcb b = ReadMcb(m);
  b.owner = 0;
  WriteMcb(m, b);
  return kOk;
}

u16 ResizeBlock(u16 segment, u16 paragraphs, u16& largest) {
  largest = 0;
  if (!ChainIntact()) return kArenaDamaged;
  u16 m;
  if (!Member(segment, m)) return kBadBlock;
  Mcb b = ReadMcb(m);
  if (paragraphs > b.size) {
    // Growing takes the free blocks that follow; without enough of them the
    // block stays as it was.
    u32 room = b.size;
    for (Mcb n = b, f; n.signature == 'M'; n = f) {
      f = ReadMcb(u16(m + 1 + room));
      if (f.owner != 0) break;
      room += 1u + f.size;
    }
    if (room < paragraphs) {
      largest = u16(room);
      return kNotEnoughMemory;
    }
    Coalesce(m, b);
  }
  Split(m, b, paragraphs);
  return kOk;
}

u16 CurrentPsp() { return g_arena.current_psp; }
void SetCurrentPsp(u16 psp) { g_arena.current_psp = psp; }

}  // namespace pc::dos
