// The XMS model keeps each extended memory block in host memory; moves copy
// between blocks and conventional memory (handle 0, offset as segment:offset).
#include "xms.h"

#include <algorithm>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/dos/service_numbers.h"
#include "platform/host/host_files.h"

namespace pc {

namespace {

// Serves extended memory requests: Int2F tells a program that a driver is there and where to call
// it, and Driver then carries out the function in AH. Blocks live in g_xms, where Block turns a
// handle into its entry and Place turns one side of a move into a checked host pointer. Failures
// go through Fail, which sets AX to 0 and BL to the error code. XmsInit must run first, as it sets
// the size and hooks the interrupt.
constexpr u32 kMaxKb = 0x3FFFC0;  // 4 GiB less a little, as XMS 3.0 counts
constexpr std::size_t kMaxHandles = 32;

// Error codes in BL.
enum : u8 {
  kNotImplemented = 0x80,
  kNoMemory = 0xA0,
  kNoHandles = 0xA1,
  kBadHandle = 0xA2,
  kBadSourceHandle = 0xA3,
  kBadSourceOffset = 0xA4,
  kBadDestHandle = 0xA5,
  kBadDestOffset = 0xA6,
  kBadLength = 0xA7,
};

struct XmsBlock {
  bool used = false;
  std::vector<u8> bytes;
};

struct XmsState {
  u32 total_kb = 0;
  std::vector<XmsBlock> blocks;  // handle n is blocks[n - 1]
  FarPtr previous_int2f;
  FarPtr entry;
};
constinit XmsState g_xms;

u32 FreeKb() {
  u32 used = 0;
  for (const XmsBlock& b : g_xms.blocks) used += b.used ? u32(b.bytes.size() / 1024) : 0;
  return g_xms.total_kb - used;
}

// Null for handle 0, a number past the table or a freed slot. The pointer is good only until the
// table grows, so look it up anew for each call.
XmsBlock* Block(u16 handle) {
  if (handle == 0 || handle > g_xms.blocks.size() || !g_xms.blocks[handle - 1].used) return nullptr;
  return &g_xms.blocks[handle - 1];
}

// Where a move's side starts and how far it may go.
u8* Place(u16 handle, u32 offset, u32 length, bool& ok) {
  ok = false;
  if (handle == 0) {
    // The high word is the segment: 12340010h means 1234:0010, linear 12350h.
    u32 linear = (offset >> 16) * 16 + (offset & 0xFFFF);
    // Subtracting from the limit avoids the wraparound that adding a large length to the start
    // could cause.
    if (linear > kMemorySize || length > kMemorySize - linear) return nullptr;
    ok = true;
    return MemSpan(linear, length);
  }
  XmsBlock* b = Block(handle);
  if (!b || offset > b->bytes.size() || length > b->bytes.size() - offset) return nullptr;
  ok = true;
  return b->bytes.data() + offset;
}

u8 Move(FarPtr m) {
  u32 length = Peek32(m);
  u16 src_handle = Peek16(m.Plus(4));
  u32 src_offset = Peek32(m.Plus(6));
  u16 dst_handle = Peek16(m.Plus(10));
  u32 dst_offset = Peek32(m.Plus(12));
  if (length & 1) return kBadLength;
  if (src_handle != 0 && !Block(src_handle)) return kBadSourceHandle;
  if (dst_handle != 0 && !Block(dst_handle)) return kBadDestHandle;
  bool ok;
  u8* src = Place(src_handle, src_offset, length, ok);
  if (!ok) return kBadSourceOffset;
  u8* dst = Place(dst_handle, dst_offset, length, ok);
  if (!ok) return kBadDestOffset;
  // The copy goes through a buffer because source and destination may overlap, and a direct
  // forward copy could then read bytes it had already overwritten. Both sides are checked by now,
  // so a failed move writes nothing.
  std::vector<u8> tmp(src, src + length);
  std::copy(tmp.begin(), tmp.end(), dst);
  return 0;
}

void Fail(Registers& r, u8 code) {
  r.ax = 0;
  r.set_bl(code);
}

void Driver(Registers& r) {
  switch (r.ah()) {
    case xms::fn::kVersion:
      r.ax = 0x0300;
      r.bx = 0x0300;
      r.dx = 0;  // no high memory area to offer
      return;
    case xms::fn::kQueryFree: {
      // The registers hold 16 bits, so larger amounts read as 65535 KB. Both get the same figure
      // since separate host blocks leave no fragmentation.
      u32 free = std::min<u32>(FreeKb(), 0xFFFF);
      r.ax = u16(free);
      r.dx = u16(free);
      r.set_bl(free ? 0 : kNoMemory);
      return;
    }
    case xms::fn::kAllocate: {
      // A request for 0 KB passes and yields a handle to an empty block.
      if (r.dx > FreeKb()) return Fail(r, kNoMemory);
      std::size_t i = 0;
      while (i < g_xms.blocks.size() && g_xms.blocks[i].used) ++i;
      if (i >= kMaxHandles) return Fail(r, kNoHandles);
      if (i == g_xms.blocks.size()) g_xms.blocks.emplace_back();
      g_xms.blocks[i].used = true;
      g_xms.blocks[i].bytes.assign(std::size_t(r.dx) * 1024, 0);
      r.ax = 1;
      r.dx = u16(i + 1);
      return;
    }
    case xms::fn::kFree: {
      // Freeing empties the slot but keeps it in the table, so the other handles keep their
      // numbers and allocation can reuse it.
      XmsBlock* b = Block(r.dx);
      if (!b) return Fail(r, kBadHandle);
      *b = XmsBlock{};
      r.ax = 1;
      return;
    }
    case xms::fn::kMove: {
      u8 e = Move(FarPtr{r.ds, r.si});
      if (e) return Fail(r, e);
      r.ax = 1;
      return;
    }
    case xms::fn::kHandleInfo: {
      XmsBlock* b = Block(r.dx);
      if (!b) return Fail(r, kBadHandle);
      std::size_t used = std::count_if(g_xms.blocks.begin(), g_xms.blocks.end(), [](const XmsBlock& x) { return x.used; });
      r.ax = 1;
      r.set_bh(0);  // never locked
      r.set_bl(u8(kMaxHandles - used));
      r.dx = u16(b->bytes.size() / 1024);
      return;
    }
    default:
      return Fail(r, kNotImplemented);
  }
}

void Int2F(Registers& r) {
  if (r.ax == 0x4300) {
    r.set_al(0x80);
    return;
  }
  if (r.ax == 0x4310) {
    r.es = g_xms.entry.seg;
    r.bx = g_xms.entry.ofs;
    return;
  }
  // Other int 2Fh calls go on to the handler that held the vector before.
  CallFar(g_xms.previous_int2f, r);
}

}  // namespace

void XmsInit() {
  g_xms = XmsState{};
  u32 kb = 0;
  for (char c : host::GetEnv("QUILLON_XMS_KB")) {
    if (c < '0' || c > '9') return;
    kb = std::min<u32>(kb * 10 + u32(c - '0'), kMaxKb);
  }
  if (kb == 0) return;
  g_xms.total_kb = kb;
  g_xms.entry = RegisterFarHandler("xms driver", Driver);
  // Must be read before the vector is replaced, or Int2F would pass calls on to itself.
  g_xms.previous_int2f = GetIntVec(0x2F);
  SetIntVec(0x2F, RegisterFarHandler("xms int 2Fh", Int2F));
}

}  // namespace pc
