// The part of the swap that works while the door is out of memory: the
// resident stub (environment copy, shrink, EXEC, regrow), the restore
// routines of the three media and the re-creation of the door's blocks.
// They read nothing of the door but the resident area and their registers;
// the code bytes in the area jump to them.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "sysop/swap_internal.h"

using pc::FarPtr;
using pc::Registers;
using pc::Ax;
namespace dos_fn = pc::dos::fn;
namespace ems_fn = pc::ems::fn;
namespace xms_fn = pc::xms::fn;
using pc::u16;
using pc::u32;
using pc::u8;

namespace swap_internal {

namespace {

constexpr u16 kCarry = Registers::kCarry;
// The opcode is followed by a 16-bit offset and a 16-bit segment, so a jump takes five bytes and
// its target can be read back from the second byte on.
constexpr u8 kFarJump = 0xEA;
constexpr u8 kIret = 0xCF;
constexpr u8 kRetf = 0xCB;
constexpr u8 kNop = 0x90;
constexpr u16 kStubBytes = 438;
constexpr u16 kRestoreBytes = 168;
// File pieces: 2048 paragraphs while more than 2303 remain, then the rest.
constexpr u32 kPiece = 2048;
// 2304 paragraphs go as 2048 and then 256, while 2303 go in one piece of 36848 bytes. Either way
// the byte count fits the 16-bit CX.
constexpr u32 kLastPieceMax = 2303;
constexpr u32 kEmsPage = 0x4000;

constexpr u8 kLevelLost = 255;
constexpr u8 kLevelXmsLost = 0;

void StubEntry(Registers& r);
void Restore(Registers& r);
void Recreate(Registers& r);

// A routine's far address, registered once per machine.
FarPtr Routine(FarPtr& cache, const char* name, void (*fn)(Registers&)) {
  // The name check drops a cached address that no longer stands for this routine, so a new
  // registration replaces it.
  if (cache.IsNil() || pc::FarHandlerName(cache) != name) cache = pc::RegisterFarHandler(name, fn);
  return cache;
}
FarPtr g_entry, g_restore, g_recreate;

FarPtr FarAt(FarPtr p) { return FarPtr{pc::Peek16(p.Plus(2)), pc::Peek16(p)}; }

// FarAt(at + 1) gives the target back, which is how the stub calls a routine through its jump.
void FarJump(FarPtr at, FarPtr to) {
  pc::Poke8(at, kFarJump);
  pc::Poke16(at.Plus(1), to.ofs);
  pc::Poke16(at.Plus(3), to.seg);
}

std::string ResidentFileName(u16 psp) { return pc::MemReadAsciiz(FarPtr{psp, u16(ResState + SsFileName)}, 81); }

// The stream could not be read back: 0 after an XMS failure, else 255.
[[noreturn]] void Lost(const Medium& m, u16 psp, u8 level) {
  // DOS does not free EMS pages or XMS blocks when a program ends, so the medium has to go back
  // first.
  ReleaseMedium(m, ResidentFileName(psp));
  pc::dos::EndProgram(level);
}
[[noreturn]] void Lost(const Medium& m, u16 psp) {
  Lost(m, psp, m.method == SwapMethodXms ? kLevelXmsLost : kLevelLost);
}

bool MoveFile(Medium& m, bool out, FarPtr at, u32 paragraphs) {
  u32 lin = at.Linear();
  while (paragraphs > 0) {
    u32 n = paragraphs > kLastPieceMax ? kPiece : paragraphs;
    Registers r;
    r.ax = Ax(out ? dos_fn::kWrite : dos_fn::kRead);
    r.bx = m.handle;
    r.cx = u16(n * 16);
    r.ds = u16(lin >> 4);
    r.dx = u16(lin & 0xF);
    r = Dos(r);
    if (r.carry() || r.ax != n * 16) return false;
    lin += n * 16;
    paragraphs -= n;
  }
  return true;
}

bool MoveEms(Medium& m, bool out, FarPtr at, u32 bytes, u32& pos) {
  u32 lin = at.Linear();
  while (bytes > 0) {
    int page = int(pos / kEmsPage);
    u32 within = pos % kEmsPage;
    u32 n = std::min(bytes, kEmsPage - within);
    if (page != m.mapped) {
      Registers r;
      r.ax = Ax(ems_fn::kMapPage);
      r.bx = u16(page);
      r.dx = m.handle;
      if (Ems(r).ah() != 0) return false;
      m.mapped = page;
    }
    u8* frame = pc::MemAt(FarPtr{m.frame, u16(within)});
    u8* mem = pc::MemLinear(lin);
    if (out) {
      std::copy_n(mem, n, frame);
    } else {
      std::copy_n(frame, n, mem);
    }
    lin += n;
    pos += n;
    bytes -= n;
  }
  return true;
}

bool MoveXms(const Medium& m, bool out, FarPtr at, u32 bytes, u32 pos, FarPtr move) {
  u32 lin = at.Linear();
  u32 conventional = (lin >> 4) << 16 | (lin & 0xF);
  pc::Poke32(move, bytes);
  pc::Poke16(move.Plus(4), out ? 0 : m.handle);
  pc::Poke32(move.Plus(6), out ? conventional : pos);
  pc::Poke16(move.Plus(10), out ? m.handle : 0);
  pc::Poke32(move.Plus(12), out ? pos : conventional);
  Registers r;
  r.ax = Ax(xms_fn::kMove);
  r.ds = move.seg;
  r.si = move.ofs;
  pc::CallFar(m.xms, r);
  return r.ax == 1;
}

// ---- the stub's routines -------------------------------------------------------------

void Copy(FarPtr from, FarPtr to, u32 n) {
  std::vector<u8> tmp(n);
  pc::MemRead(from, tmp.data(), n);
  pc::MemWrite(to, tmp.data(), n);
}

void StubEntry(Registers& r) {
  const u16 psp = r.bp;
  const FarPtr res{psp, 0};
  u8 state[SwapStateSize];
  pc::MemRead(res.Plus(ResState), state, SwapStateSize);
  if (r.cx) Copy(FarPtr{r.ds, r.si}, FarPtr{r.es, r.di}, u32(r.cx) * 2);

  if (r.bx) {
    Registers s;
    s.ax = Ax(dos_fn::kResize);
    s.es = psp;
    s.bx = r.bx;
    Dos(s);
    const u16 kept = Get16(state, SsKeptEnvMcb), env = Get16(state, SsEnvMcb);
    for (u16 m = Get16(state, SsFirstMcb);;) {
      pc::dos::Mcb b = pc::dos::ReadMcb(m);
      if (b.signature != 'M' && b.signature != 'Z') break;
      if (m != u16(psp - 1) && m != kept && b.owner == psp) {
        Registers f;
        f.ax = Ax(dos_fn::kFree);
        f.es = u16(m + 1);
        Dos(f);
        if (m == env) pc::Poke16(res.Plus(ResEnvironment), 0);
      }
      if (b.signature == 'Z') break;
      m = u16(m + 1 + b.size);
    }
  }

  Registers e;
  e.ax = Ax(dos_fn::kExec, dos_fn::kExecLoadAndRun);
  e.ds = psp;
  e.dx = ResProgram;
  e.es = psp;
  e.bx = ResExecBlock;
  e = Dos(e);
  pc::Poke16(res.Plus(ResExecAx), e.ax);
  pc::Poke16(res.Plus(ResExecFlags), e.flags);

  for (u16 i = 0; i < 6; ++i) pc::Poke8(res.Plus(u16(ResChildHandles + 5 + i)), pc::Peek8(res.Plus(u16(ResSavedEntries + i))));
  for (u16 i = 0; i < 3; ++i) {
    u16 copy = pc::Peek16(res.Plus(u16(ResSavedStd + 2 * i)));
    if (copy == 0xFFFF) continue;
    Registers h;
    h.ax = Ax(dos_fn::kForceDuplicate);
    h.bx = copy;
    h.cx = i;
    Dos(h);
    h = Registers{};
    h.ax = Ax(dos_fn::kClose);  // the copy is no longer needed
    h.bx = copy;
    Dos(h);
  }

  const u8 method = state[SsMethod];
  if (method == SwapMethodNone) return;
  if (method == SwapMethodRunEnd) {
    if (e.flags & kCarry) pc::dos::EndProgram(u8(e.ax));
    Registers c;
    c.ax = Ax(dos_fn::kReturnCode);
    pc::dos::EndProgram(u8(Dos(c).ax));
  }
  Registers g;
  g.ax = Ax(dos_fn::kResize);
  g.es = psp;
  g.bx = pc::Peek16(res.Plus(u16(ResDescriptor + BdSize)));
  // Something stays where the door was: 255 whatever the medium.
  if (Dos(g).carry()) Lost(MediumOf(state), psp, kLevelLost);
  Registers back;
  back.bp = psp;
  pc::CallFar(FarAt(res.Plus(ResRestore + 1)), back);
}

void Restore(Registers& r) {
  const u16 psp = r.bp;
  const FarPtr res{psp, 0};
  u8 state[SwapStateSize];
  pc::MemRead(res.Plus(ResState), state, SwapStateSize);
  Medium m = MediumOf(state);
  if (m.method == SwapMethodFile) {
    Registers o;
    o.ax = Ax(dos_fn::kOpen, pc::dos::kAccessRead);
    o.ds = psp;
    o.dx = u16(ResState + SsFileName);
    o = Dos(o);
    if (o.carry()) Lost(m, psp);
    m.handle = o.ax;
  }
  const FarPtr desc{psp, ResDescriptor};
  const FarPtr move{psp, ResXmsMove};
  u32 pos = 0;
  auto read = [&](FarPtr at, u32 bytes) {
    if (!StreamMove(m, false, at, bytes, pos, move)) Lost(m, psp);
  };
  read(FarPtr{u16(psp + SwapResidentParagraphs), 0}, u32(pc::Peek16(desc.Plus(BdParagraphs))) * 16);
  for (u16 following = pc::Peek16(desc.Plus(BdFollowing)); following > 0;
       following = pc::Peek16(desc.Plus(BdFollowing))) {
    read(desc, BlockDescriptorSize);
    Registers c;
    c.bp = psp;
    c.es = pc::Peek16(desc.Plus(BdMcb));
    c.bx = pc::Peek16(desc.Plus(BdSize));
    pc::CallFar(FarAt(res.Plus(u16(pc::Peek16(res.Plus(ResRecreateAddr)) + 1))), c);
    if (c.carry()) Lost(m, psp);
    read(FarPtr{c.es, 0}, u32(pc::Peek16(desc.Plus(BdParagraphs))) * 16);
  }
  ReleaseMedium(m, ResidentFileName(psp));
}

// Re-creates the block whose MCB was at ES with BX paragraphs, working on
// the chain from the scan position: the free block holding that segment is
// split there, grown over free blocks after it, and cut to the size. Carry
// when the chain does not allow it.
void Recreate(Registers& r) {
  const u16 psp = r.bp;
  const FarPtr state{psp, ResState};
  const u16 s = r.es;
  const u16 want = r.bx;
  // Every early return below reports failure; only the end clears carry.
  r.set_carry(true);
  u16 m = pc::Peek16(state.Plus(SsFirstMcb));
  pc::dos::Mcb b;
  for (;;) {
    if (m > s) return;  // passed it
    b = pc::dos::ReadMcb(m);
    if (b.signature != 'M' && b.signature != 'Z') return;
    // Computed in 32 bits so that the sum cannot wrap. A block at 2000h of size 0FFFh holds
    // segments 2000h to 2FFFh.
    if (u32(s) <= u32(m) + b.size) break;
    if (b.signature == 'Z') return;
    m = u16(m + 1 + b.size);
  }
  if (b.owner != 0) return;
  if (s > m) {
    // The new header costs one paragraph. Splitting 2000h, size 0FFFh, at 2100h leaves 00FFh in
    // front and 0EFFh behind.
    pc::dos::Mcb rest{b.signature, 0, u16(m + b.size - s)};
    pc::dos::WriteMcb(m, pc::dos::Mcb{'M', 0, u16(s - m - 1)});
    pc::dos::WriteMcb(s, rest);
    b = rest;
  }
  while (b.size < want) {
    if (b.signature != 'M') return;
    pc::dos::Mcb next = pc::dos::ReadMcb(u16(s + 1 + b.size));
    if (next.owner != 0 || (next.signature != 'M' && next.signature != 'Z')) return;
    // Absorbing a neighbour also gains its header paragraph, and its signature carries over in
    // case it ended the chain.
    b.size = u16(b.size + 1 + next.size);
    b.signature = next.signature;
  }
  if (b.size > want) {
    // The tail inherits the signature, so a last block stays last. Cutting 0EFFh to 0100h leaves a
    // free tail of 0DFEh.
    pc::dos::WriteMcb(u16(s + 1 + want), pc::dos::Mcb{b.signature, 0, u16(b.size - want - 1)});
    b.signature = 'M';
    b.size = want;
  }
  pc::dos::WriteMcb(s, b);
  // The next search starts here, so blocks must be re-created in ascending order.
  pc::Poke16(state.Plus(SsFirstMcb), s);
  if (s == pc::Peek16(state.Plus(SsEnvMcb))) pc::Poke16(FarPtr{psp, ResEnvironment}, u16(s + 1));
  r.set_carry(false);
}

}  // namespace

// ---- shared with the door's half -------------------------------------------------------

Registers Dos(Registers r) {
  pc::Intr(0x21, r);
  return r;
}

Registers Ems(Registers r) {
  pc::Intr(0x67, r);
  return r;
}

u16 Get16(const u8* p, u16 at) { return u16(p[at] | (p[at + 1] << 8)); }

void Put16(u8* p, u16 at, u16 v) {
  p[at] = u8(v);
  p[at + 1] = u8(v >> 8);
}

Medium MediumOf(const u8* state) {
  Medium m;
  m.method = state[SsMethod];
  m.handle = Get16(state, SsHandle);
  m.xms = FarPtr{Get16(state, SsXmsEntry + 2), Get16(state, SsXmsEntry)};
  m.frame = Get16(state, SsPageFrame);
  return m;
}

// Advances pos for every medium, but only EMS and XMS address by it; the file relies on DOS's own
// position.
bool StreamMove(Medium& m, bool out, FarPtr at, u32 bytes, u32& pos, FarPtr move) {
  switch (m.method) {
    case SwapMethodEms:
      return MoveEms(m, out, at, bytes, pos);
    case SwapMethodXms:
      if (!MoveXms(m, out, at, bytes, pos, move)) return false;
      pos += bytes;
      return true;
    case SwapMethodFile:
      pos += bytes;
      return MoveFile(m, out, at, bytes / 16);
    default:
      return false;
  }
}

void ReleaseMedium(const Medium& m, const std::string& file) {
  Registers r;
  switch (m.method) {
    case SwapMethodEms:
      r.ax = Ax(ems_fn::kDeallocate);
      r.dx = m.handle;
      Ems(r);
      return;
    case SwapMethodXms:
      r.ax = Ax(xms_fn::kFree);
      r.dx = m.handle;
      pc::CallFar(m.xms, r);
      return;
    case SwapMethodFile:
      if (m.handle != 0xFFFF) {
        r.ax = Ax(dos_fn::kClose);
        r.bx = m.handle;
        Dos(r);
      }
      pc::dos::Delete(file);
      return;
    default:
      return;
  }
}

void LayOutStub(u16 psp, u8 method) {
  const FarPtr res{psp, 0};
  std::vector<u8> fill(kStubBytes, kNop);
  pc::MemWrite(res.Plus(ResStub), fill.data(), kStubBytes);
  // Restore finds the re-creation jump through this word rather than at a fixed offset.
  pc::Poke16(res.Plus(ResRecreateAddr), ResStub);
  FarJump(res.Plus(ResStub), Routine(g_recreate, "swap block re-creation", Recreate));
  pc::Poke8(res.Plus(ResIret), kIret);
  FarJump(res.Plus(ResEntry), Routine(g_entry, "swap resident stub", StubEntry));
  fill.assign(kRestoreBytes, kNop);
  pc::MemWrite(res.Plus(ResRestore), fill.data(), kRestoreBytes);
  if (method == SwapMethodEms || method == SwapMethodXms || method == SwapMethodFile) {
    FarJump(res.Plus(ResRestore), Routine(g_restore, "swap restore", Restore));
  } else {
    // With no medium to read from, a far call here returns at once.
    pc::Poke8(res.Plus(ResRestore), kRetf);
  }
}

FarPtr SwapCodeAddress() { return pc::rt::CodeAddress(reinterpret_cast<const void*>(&StubEntry)); }

}  // namespace swap_internal
