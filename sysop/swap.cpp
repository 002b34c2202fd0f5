// The door's half of the swap: the medium reserved, the door's blocks
// written out as the swap stream, the resident area laid out, the standard
// handles redirected, and the stub entered; then the door's own state put
// back when the stub returns.
#include "sysop/swap.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/core/core.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "sysop/swap_internal.h"

using namespace swap_internal;
using pc::FarPtr;
using pc::Registers;
using pc::Ax;
namespace dos_fn = pc::dos::fn;
namespace ems_fn = pc::ems::fn;
namespace xms_fn = pc::xms::fn;
using pc::u16;
using pc::u32;
using pc::u8;

// Shared by the two steps: SwapPrepare records the block chain and the reserved medium here, and
// SwapRun reads them and copies the whole array into the resident area, so changes made after that
// copy do not reach it.
pc::u8 SwapState[SwapStateSize];

namespace {

constexpr u16 kCarry = Registers::kCarry;
constexpr u16 kNotRedirected = 0xFFFF;
constexpr u32 kEmsPagesOf = 1024;  // paragraphs in a 16 KB page
constexpr u32 kXmsKbOf = 64;       // paragraphs in a KB

// The door's data segment: the bytes the resident area takes over.
std::array<u8, SwapSavedBytes> g_saved_psp;

// The blocks of a swap, worked out from the chain.
struct Blocks {
  // Segments. An MCB lies one paragraph below its block, and 0 in env_mcb or kept means there is
  // none.
  u16 psp = 0, psp_mcb = 0, env_mcb = 0, kept = 0;
  // Where a walk for further blocks starts, and how many there are besides the PSP block.
  u16 scan = 0, count = 0;
  u32 total = 0;  // paragraphs in the stream
};

u16 CurrentPsp() {
  Registers r;
  r.ax = Ax(dos_fn::kGetPsp);
  return Dos(r).bx;
}

// The PSP block is left out because it is streamed first and only in part; a kept environment is
// not streamed at all.
bool Counted(const Blocks& b, u16 m, const pc::dos::Mcb& mcb, u16 owner) {
  return m != b.psp_mcb && m != b.kept && mcb.owner == owner;
}

// The first counted block from `m` on, or 0 when the chain ends first.
u16 NextCounted(const Blocks& b, u16 m, u16 owner) {
  for (;;) {
    pc::dos::Mcb mcb = pc::dos::ReadMcb(m);
    // Anything but M or Z means the chain is broken, and following its size would lead anywhere.
    if (mcb.signature != 'M' && mcb.signature != 'Z') return 0;
    if (Counted(b, m, mcb, owner)) return m;
    if (mcb.signature == 'Z') return 0;
    // The next MCB follows the block: one at 2000h with size 0FFh leads to 2100h.
    m = u16(m + 1 + mcb.size);
  }
}

Blocks WorkOut(bool keep_env) {
  Blocks b;
  b.psp = CurrentPsp();
  b.psp_mcb = u16(b.psp - 1);
  u16 env = pc::Peek16(FarPtr{b.psp, ResEnvironment});
  b.env_mcb = env ? u16(env - 1) : 0;
  b.kept = keep_env ? b.env_mcb : 0;
  // The first MCB: DOS's, when its list of lists names a sound one.
  Registers r;
  r.ax = Ax(dos_fn::kListOfLists);
  r = Dos(r);
  u16 first = pc::Peek16(FarPtr{r.es, u16(r.bx - 2)});
  if (pc::dos::ReadMcb(first).signature != 'M') first = b.psp_mcb;
  pc::dos::Mcb own = pc::dos::ReadMcb(b.psp_mcb);
  b.total = u32(own.size) - SwapResidentParagraphs;
  for (u16 m = first;;) {
    pc::dos::Mcb mcb = pc::dos::ReadMcb(m);
    if (mcb.signature != 'M' && mcb.signature != 'Z') break;
    if (Counted(b, m, mcb, own.owner)) {
      if (b.count++ == 0) b.scan = m;
      b.total += u32(mcb.size) + 2;
    }
    if (mcb.signature == 'Z') break;
    m = u16(m + 1 + mcb.size);
  }
  if (b.count == 0) b.scan = first;
  return b;
}

void NoteBlocks(const Blocks& b) {
  Put16(SwapState, SsFirstMcb, b.scan);
  Put16(SwapState, SsPspMcb, b.psp_mcb);
  Put16(SwapState, SsEnvMcb, b.env_mcb);
  Put16(SwapState, SsKeptEnvMcb, b.kept);
  Put16(SwapState, SsBlocks, b.count);
}

// The swap code must lie above the last resident paragraph, or laying out that area would
// overwrite it. The sum is made in 32 bits so it cannot wrap.
bool LayoutFits(u16 psp_mcb) { return SwapCodeAddress().seg > u32(psp_mcb) + SwapResidentParagraphs; }

std::string FileName() {
  const char* p = reinterpret_cast<const char*>(SwapState + SsFileName);
  return std::string(p, strnlen(p, 81));
}

// ---- the media --------------------------------------------------------------------

bool TryEms(u32 total) {
  FarPtr v = pc::GetIntVec(0x67);
  if (pc::MemReadAsciiz(FarPtr{v.seg, 0x0A}, 8) != "EMMXXXX0") return false;
  Registers r;
  r.ax = Ax(ems_fn::kStatus);
  if (Ems(r).ah() != 0) return false;
  r.ax = Ax(ems_fn::kVersion);
  r = Ems(r);
  if (r.ah() != 0 || r.al() < 0x30) return false;
  r.ax = Ax(ems_fn::kPageFrame);
  r = Ems(r);
  if (r.ah() != 0) return false;
  Put16(SwapState, SsPageFrame, r.bx);
  r.ax = Ax(ems_fn::kAllocate);
  r.bx = u16((total + kEmsPagesOf - 1) / kEmsPagesOf);
  r = Ems(r);
  if (r.ah() != 0) return false;
  Put16(SwapState, SsHandle, r.dx);
  return true;
}

bool TryXms(u32 total) {
  Registers r;
  r.ax = xms_fn::kMultiplexInstalled;
  pc::Intr(0x2F, r);
  if (r.al() != 0x80) return false;
  r.ax = xms_fn::kMultiplexEntry;
  pc::Intr(0x2F, r);
  FarPtr entry{r.es, r.bx};
  Registers a;
  a.ax = Ax(xms_fn::kAllocate);
  a.dx = u16((total + kXmsKbOf - 1) / kXmsKbOf);
  pc::CallFar(entry, a);
  if (a.ax != 1) return false;
  Put16(SwapState, SsXmsEntry, entry.ofs);
  Put16(SwapState, SsXmsEntry + 2, entry.seg);
  Put16(SwapState, SsHandle, a.dx);
  return true;
}

bool TryFile(u16 flags, const pc::String& name, u32 total, u16 psp) {
  u16 attr = (flags & SwapHideFile) ? pc::dos::kAttrHidden : 0;
  u16 handle = 0;
  std::string final_name = name.str();
  u16 e = (flags & SwapUniqueName) ? pc::dos::CreateUnique(name.view(), attr, handle, final_name)
                                   : pc::dos::Create(name.view(), attr, handle);
  if (e != pc::dos::kOk) return false;
  std::fill_n(SwapState + SsFileName, 81, u8(0));
  std::copy_n(final_name.begin(), std::min<std::size_t>(final_name.size(), 80), SwapState + SsFileName);
  Put16(SwapState, SsHandle, handle);

  bool extend = !(flags & SwapNoPrealloc);
  if (extend && (flags & SwapCheckNet)) {
    Registers r;
    r.ax = Ax(dos_fn::kIoctl, dos_fn::kIoctlHandleRemote);
    r.bx = handle;
    r = Dos(r);
    if (!r.carry() && (r.dx & 0x8000)) extend = false;  // a network drive
  }
  if (!extend) return true;
  // Reserved to its full length now, so the disk cannot fill up halfway.
  u32 last = total * 16 - 1;
  Registers r;
  r.ax = Ax(dos_fn::kSeek, dos_fn::kSeekFromStart);
  r.bx = handle;
  r.cx = u16(last >> 16);
  r.dx = u16(last);
  bool ok = !Dos(r).carry();
  if (ok) {
    r = Registers{};
    r.ax = Ax(dos_fn::kWrite);
    r.bx = handle;
    r.cx = 1;
    r.ds = psp;  // any byte
    r.dx = 0;
    r = Dos(r);
    ok = !r.carry() && r.ax == 1;
  }
  if (ok) {
    r = Registers{};
    r.ax = Ax(dos_fn::kSeek, dos_fn::kSeekFromStart);
    r.bx = handle;
    ok = !Dos(r).carry();
  }
  if (!ok) {
    // The file made for this attempt goes again (the method byte says file
    // only once it is chosen).
    SwapState[SsMethod] = SwapMethodFile;
    Medium m = MediumOf(SwapState);
    ReleaseMedium(m, FileName());
    SwapState[SsMethod] = SwapMethodNone;
  }
  return ok;
}

// ---- swapping out -------------------------------------------------------------------

void SetDescriptor(u8* d, u16 mcb, u16 size, u16 offset, u16 paragraphs, u16 following) {
  // Clears the bytes no field covers, so nothing stray goes into the stream.
  std::fill_n(d, BlockDescriptorSize, u8(0));
  Put16(d, BdMcb, mcb);
  Put16(d, BdSize, size);
  Put16(d, BdOffset, offset);
  Put16(d, BdParagraphs, paragraphs);
  Put16(d, BdFollowing, following);
}

// Writes the stream: the PSP block's paragraphs past the resident area,
// then each further block with its descriptor in front. `first` is the
// PSP block's descriptor.
u16 SwapOut(Medium& m, u16 psp, u8* first) {
  // StreamMove takes a far address, so each descriptor is first placed in the door's PSP. SwapRun
  // must have saved those bytes before calling.
  const FarPtr desc_at{psp, ResDescriptor};  // the door's bytes there are saved
  const FarPtr move_at{psp, ResXmsMove};
  u8 cur[BlockDescriptorSize];
  std::copy_n(first, BlockDescriptorSize, cur);
  Blocks b;
  b.psp_mcb = u16(psp - 1);
  b.kept = Get16(SwapState, SsKeptEnvMcb);
  u16 owner = pc::dos::ReadMcb(b.psp_mcb).owner;
  u16 scan = Get16(SwapState, SsFirstMcb);
  u32 pos = 0;
  for (;;) {
    // Counts the blocks still to come. With 2 further blocks the stream is: PSP data, descriptor
    // (1 following), its block, descriptor (0 following), its block.
    u16 following = Get16(cur, BdFollowing);
    u8 next[BlockDescriptorSize];
    if (following > 0) {
      u16 n = NextCounted(b, scan, owner);
      // The chain now holds fewer blocks than were counted in SwapState.
      if (n == 0) return 0x0501;
      pc::dos::Mcb mcb = pc::dos::ReadMcb(n);
      // Offset 0 and one paragraph more than the size: the MCB travels with its block.
      SetDescriptor(next, n, mcb.size, 0, u16(mcb.size + 1), u16(following - 1));
      scan = u16(n + 1 + mcb.size);
    }
    // The offset is counted in bytes from the MCB, so the PSP block's 16 + resident bytes lead to
    // the first paragraph past the resident area.
    FarPtr from{u16(Get16(cur, BdMcb) + Get16(cur, BdOffset) / 16), 0};
    if (!StreamMove(m, true, from, u32(Get16(cur, BdParagraphs)) * 16, pos, move_at)) return 0x0502;
    if (following == 0) return 0;
    pc::MemWrite(desc_at, next, BlockDescriptorSize);
    if (!StreamMove(m, true, desc_at, BlockDescriptorSize, pos, move_at)) return 0x0502;
    std::copy_n(next, BlockDescriptorSize, cur);
  }
}

u16 Close(u16 handle) {
  Registers r;
  r.ax = Ax(dos_fn::kClose);
  r.bx = handle;
  r = Dos(r);
  return r.carry() ? r.ax : 0;
}

// Forces the saved copies back onto the standard handles and lets the
// copies go.
void PutBackStandard(u16 psp, int upto) {
  for (int i = 0; i < upto; ++i) {
    u16 copy = pc::Peek16(FarPtr{psp, u16(ResSavedStd + 2 * i)});
    if (copy == kNotRedirected) continue;
    Registers r;
    r.ax = Ax(dos_fn::kForceDuplicate);
    r.bx = copy;
    r.cx = u16(i);
    Dos(r);
    Close(copy);
  }
}

void PutBackHandleTable(u16 psp) {
  for (u16 i = 0; i < 20 + 6; ++i) {
    u16 to = i < 20 ? u16(ResChildHandles + i) : u16(pc::dos::kPspHandleCount + i - 20);
    pc::Poke8(FarPtr{psp, to}, pc::Peek8(FarPtr{psp, u16(ResDoorHandles + i)}));
  }
}

void PutBackSavedBytes(u16 psp) { pc::MemWrite(FarPtr{psp, SwapSavedFrom}, g_saved_psp.data(), SwapSavedBytes); }

void FarTo(FarPtr at, FarPtr p) {
  pc::Poke16(at, p.ofs);
  pc::Poke16(at.Plus(2), p.seg);
}

}  // namespace

// ---- the operations -------------------------------------------------------------------

pc::i16 SwapPrepare(u16 flags, const pc::String& name) {
  // The blocks are worked out first because each medium is reserved for their total.
  Blocks b = WorkOut(flags & SwapKeepEnv);
  NoteBlocks(b);
  if (!LayoutFits(b.psp_mcb)) {
    SwapState[SsMethod] = SwapMethodLayout;
    return -2;
  }
  const u8 order[2] = {u8((flags & SwapXmsFirst) ? SwapMethodXms : SwapMethodEms),
                       u8((flags & SwapXmsFirst) ? SwapMethodEms : SwapMethodXms)};
  for (u8 method : order) {
    // The flag is tested first, so a driver the caller did not ask for is never called.
    bool ok = method == SwapMethodEms ? (flags & SwapUseEms) && TryEms(b.total) : (flags & SwapUseXms) && TryXms(b.total);
    if (ok) {
      SwapState[SsMethod] = method;
      return method;
    }
  }
  if ((flags & SwapUseFile) && TryFile(flags, name, b.total, b.psp)) {
    SwapState[SsMethod] = SwapMethodFile;
    return SwapMethodFile;
  }
  // No medium could be had; SwapRun refuses to swap with this method.
  SwapState[SsMethod] = SwapMethodRunEnd;
  return -1;
}

u16 RedirectHandle(const char* name, u16 handle, u16& saved) {
  saved = kNotRedirected;
  if (!name || !*name) return 0;
  u16 file = 0;
  u16 e;
  if (handle == 0) {
    e = pc::dos::Open(name, pc::dos::kAccessRead, file);
  } else if (name[0] == '>') {
    e = pc::dos::Open(name + 1, pc::dos::kAccessReadWrite, file);
    if (e == pc::dos::kOk) {
      Registers r;
      r.ax = Ax(dos_fn::kSeek, dos_fn::kSeekFromEnd);
      r.bx = file;
      Dos(r);
    } else {
      e = pc::dos::Create(name + 1, 0, file);
    }
  } else {
    e = pc::dos::Create(name, 0, file);
  }
  if (e != pc::dos::kOk) return e;
  Registers r;
  r.ax = Ax(dos_fn::kDuplicate);
  r.bx = handle;
  r = Dos(r);
  if (r.carry()) {
    Close(file);
    return r.ax;
  }
  u16 copy = r.ax;
  r = Registers{};
  r.ax = Ax(dos_fn::kForceDuplicate);
  r.bx = file;
  r.cx = handle;
  r = Dos(r);
  if (r.carry()) {
    Close(file);
    Close(copy);
    return r.ax;
  }
  Close(file);
  saved = copy;
  return 0;
}

namespace {

// One run of SwapRun as its stages see it.
struct RunCall {
  u16 flags = 0;
  const pc::String* program = nullptr;
  const pc::String* params = nullptr;
  u16 env_size = 0, env_seg = 0;
  const char* names[3] = {nullptr, nullptr, nullptr};
  bool dos333 = false;
  u16 psp = 0;
  FarPtr res;
  bool swapping = false;
  u8 method = 0;
  Medium m;
  u8 first[BlockDescriptorSize] = {};
};

// 0102h: the resident area would not fit below the stub; 0500h: the
// medium prepared is none the door can write to.
u16 CheckRun(RunCall& c) {
  Registers v;
  v.ax = Ax(dos_fn::kGetVersion);
  v = Dos(v);
  c.dos333 = v.al() > 3 || (v.al() == 3 && v.ah() >= 33);
  c.psp = CurrentPsp();
  c.res = FarPtr{c.psp, 0};
  if (!LayoutFits(u16(c.psp - 1))) return 0x0102;
  c.swapping = pc::i16(c.flags) > 0;
  c.method = SwapState[SsMethod];
  bool writable = c.method == SwapMethodEms || c.method == SwapMethodXms || c.method == SwapMethodFile;
  return c.swapping && !writable ? 0x0500 : 0;
}

// The medium let go and the door's bytes put back.
u16 GiveUp(RunCall& c, u16 code) {
  if (c.swapping) ReleaseMedium(c.m, FileName());
  PutBackSavedBytes(c.psp);
  return code;
}

// The door's blocks written to the medium (the file closed, the EMS page
// unmapped), or the method noted when nothing is swapped.
u16 WriteDoorOut(RunCall& c) {
  pc::dos::Mcb own = pc::dos::ReadMcb(u16(c.psp - 1));
  SetDescriptor(c.first, u16(c.psp - 1), own.size, u16(16 + SwapResidentParagraphs * 16),
                u16(own.size - SwapResidentParagraphs), Get16(SwapState, SsBlocks));
  if (!c.swapping) {
    c.method = c.flags == 0 ? SwapMethodNone : SwapMethodRunEnd;
    SwapState[SsMethod] = c.method;
    if (c.method == SwapMethodRunEnd) NoteBlocks(WorkOut(c.env_seg == 0));
    return 0;
  }
  u16 e = SwapOut(c.m, c.psp, c.first);
  if (e == 0 && c.method == SwapMethodFile) {
    if (Close(c.m.handle) != 0) e = 0x0502;
    c.m.handle = 0xFFFF;
    Put16(SwapState, SsHandle, 0xFFFF);
  }
  if (c.method == SwapMethodEms) {
    Registers r;
    r.ax = Ax(ems_fn::kMapPage);
    r.bx = 0xFFFF;
    r.dx = c.m.handle;
    Ems(r);
  }
  return e;
}

// The resident area: the stub, the swap state, the first descriptor and
// the door's handle table kept aside for the child's own.
u16 LayOutResident(RunCall& c) {
  const FarPtr res = c.res;
  LayOutStub(c.psp, c.method);
  pc::MemWrite(res.Plus(ResState), SwapState, SwapStateSize);
  pc::MemWrite(res.Plus(ResDescriptor), c.first, BlockDescriptorSize);
  for (u16 i = 0; i < 20 + 6; ++i) {
    u16 from = i < 20 ? u16(ResChildHandles + i) : u16(pc::dos::kPspHandleCount + i - 20);
    pc::Poke8(res.Plus(u16(ResDoorHandles + i)), pc::Peek8(res.Plus(from)));
  }
  pc::Poke16(res.Plus(pc::dos::kPspHandleCount), 20);
  FarPtr table{pc::Peek16(res.Plus(pc::dos::kPspHandlePtr + 2)), pc::Peek16(res.Plus(pc::dos::kPspHandlePtr))};
  if (c.dos333 && !(table == FarPtr{c.psp, ResChildHandles})) {
    for (u16 i = 0; i < 5; ++i) pc::Poke8(res.Plus(u16(ResChildHandles + i)), pc::Peek8(table.Plus(i)));
    FarTo(res.Plus(pc::dos::kPspHandlePtr), FarPtr{c.psp, ResChildHandles});
  }
  for (u16 i = 5; i < 20; ++i) pc::Poke8(res.Plus(u16(ResChildHandles + i)), 0xFF);
  pc::Poke8(res.Plus(ResDoorTail), 0);
  pc::Poke8(res.Plus(ResDoorTail + 1), '\r');
  return 0;
}

// 0600h plus the error: a standard handle could not be redirected; those
// already redirected and the handle table are put back.
u16 RedirectStandard(RunCall& c) {
  for (int i = 0; i < 3; ++i) {
    u16 saved = kNotRedirected;
    u16 e = RedirectHandle(c.names[i], u16(i), saved);
    pc::Poke16(c.res.Plus(u16(ResSavedStd + 2 * i)), saved);
    if (e) {
      PutBackStandard(c.psp, i);
      PutBackHandleTable(c.psp);
      return u16(0x0600 + e);
    }
  }
  return 0;
}

// What the child inherits, and the parameter block.
u16 FillExecBlock(RunCall& c) {
  const FarPtr res = c.res;
  const u16 psp = c.psp;
  for (u16 i = 0; i < 6; ++i) {
    pc::Poke8(res.Plus(u16(ResSavedEntries + i)), pc::Peek8(res.Plus(u16(ResChildHandles + 5 + i))));
    pc::Poke8(res.Plus(u16(ResChildHandles + 5 + i)), 0xFF);
  }
  const bool moving = c.method != SwapMethodNone;
  u16 child_env = c.env_seg == 0 ? 0 : moving ? u16(psp + SwapResidentParagraphs) : c.env_seg;
  pc::Poke16(res.Plus(ResExecBlock), child_env);
  FarTo(res.Plus(ResExecBlock + 2), FarPtr{psp, ResTail});
  FarTo(res.Plus(ResExecBlock + 6), FarPtr{psp, ResFcb1});
  FarTo(res.Plus(ResExecBlock + 10), FarPtr{psp, ResFcb2});
  const pc::String& params = *c.params;
  pc::Poke8(res.Plus(ResTail), u8(params.size()));
  pc::MemWrite(res.Plus(ResTail + 1), params.data(), u32(params.size()));
  pc::Poke8(res.Plus(u16(ResTail + 1 + params.size())), '\r');
  Registers f;
  f.ax = Ax(dos_fn::kParseName, dos_fn::kParseSkipSeparators);
  f.ds = psp;
  f.si = ResTail + 1;
  f.es = psp;
  f.di = ResFcb1;
  f = Dos(f);
  f.ax = Ax(dos_fn::kParseName, dos_fn::kParseSkipSeparators);
  f.es = psp;
  f.di = ResFcb2;
  Dos(f);
  std::string path = c.program->str().substr(0, 81);
  pc::MemWrite(res.Plus(ResProgram), path.c_str(), u32(path.size() + 1));
  return 0;
}

// Into the stub, on its own stack, with a division error returning at once.
u16 EnterStub(RunCall& c) {
  const FarPtr res = c.res;
  const bool moving = c.method != SwapMethodNone;
  u16 words = c.env_seg == 0 ? 0 : u16((u32(c.env_size) + 1) / 2);
  Registers s;
  {
    pc::InterruptGuard off;
    FarTo(res.Plus(ResDoorStack), pc::rt::CodeAddress(reinterpret_cast<const void*>(&SwapRun)));
    pc::Poke16(res.Plus(ResReturnStack), u16(ResStackTop - 4));
    FarTo(res.Plus(ResInt0), pc::GetIntVec(0x00));
    pc::SetIntVec(0x00, FarPtr{c.psp, ResIret});
  }
  s.bp = c.psp;
  if (moving && words) {
    s.cx = words;
    s.ds = c.env_seg;
    s.si = 0;
    s.es = c.psp;
    s.di = ResChildEnv;
  }
  s.bx = moving ? u16(SwapResidentParagraphs + (words + 7) / 8) : 0;
  pc::CallFar(FarPtr{pc::Peek16(res.Plus(ResEntry + 3)), pc::Peek16(res.Plus(ResEntry + 1))}, s);
  return 0;
}

// Back in the door: its handle table and division vector put back; 0300h
// plus DOS's error when the child did not start, else its return code.
u16 BackInDoor(RunCall& c) {
  const FarPtr res = c.res;
  u16 ax = pc::Peek16(res.Plus(ResExecAx));
  u16 exec_flags = pc::Peek16(res.Plus(ResExecFlags));
  {
    pc::InterruptGuard off;
    PutBackHandleTable(c.psp);
    pc::SetIntVec(0x00, FarPtr{pc::Peek16(res.Plus(ResInt0 + 2)), pc::Peek16(res.Plus(ResInt0))});
  }
  PutBackSavedBytes(c.psp);
  if (exec_flags & kCarry) return u16(0x0300 + ax);
  Registers rc;
  rc.ax = Ax(dos_fn::kReturnCode);
  return Dos(rc).ax;
}

// The stages once the door's bytes are saved, in order; a nonzero answer
// gives up (the medium let go, the bytes put back) with that answer.
using RunStage = u16 (*)(RunCall&);
constexpr RunStage kRunStages[] = {WriteDoorOut, LayOutResident, RedirectStandard, FillExecBlock, EnterStub};

}  // namespace

u16 SwapRun(u16 flags, const pc::String& program, const pc::String& params, u16 env_size, u16 env_seg,
            const char* input, const char* output, const char* error) {
  RunCall c;
  c.flags = flags;
  c.program = &program;
  c.params = &params;
  c.env_size = env_size;
  c.env_seg = env_seg;
  c.names[0] = input;
  c.names[1] = output;
  c.names[2] = error;
  if (u16 e = CheckRun(c)) return e;
  pc::MemRead(c.res.Plus(SwapSavedFrom), g_saved_psp.data(), SwapSavedBytes);
  c.m = MediumOf(SwapState);
  for (RunStage stage : kRunStages) {
    if (u16 e = stage(c)) return GiveUp(c, e);
  }
  return BackInDoor(c);
}
