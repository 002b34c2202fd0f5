// The EMS model keeps each logical page in host memory; mapping a page into
// the frame copies it there, and the frame's bytes go back to the page it
// showed before another takes its place.
#include "ems.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/dos/service_numbers.h"
#include "platform/host/host_files.h"

namespace pc {

namespace {

// Answers expanded memory calls: Int67 picks the function from AH, hands the registers to
// AllocatePages, Map or Release, and puts the resulting status back in AH. They share g_ems, which
// holds the page total, the handle table and what each window of the frame shows. A program writes
// to the frame without any call, so a handle's stored pages can lag behind it until Map runs Save.
// EmsInit comes first: it makes handle 0 and sets the vector, or installs nothing if the setting
// is not a usable number.
constexpr int kPhysicalPages = 4;
constexpr u32 kMaxKb = 32768;  // LIM 4.0's 32 MiB
// Handle 0 counts towards this, which leaves 1 to 254 for programs.
constexpr std::size_t kMaxHandles = 255;
constexpr u16 kUnmap = 0xFFFF;

// Status codes in AH.
enum : u8 {
  kOk = 0x00,
  kBadHandle = 0x83,
  kBadFunction = 0x84,
  kNoHandles = 0x85,
  kMoreThanTotal = 0x87,
  kMoreThanFree = 0x88,
  kZeroPages = 0x89,
  kBadLogicalPage = 0x8A,
  kBadPhysicalPage = 0x8B,
};

struct EmsHandle {
  bool used = false;
  std::vector<u8> pages;  // 16 KiB each
  u16 count() const { return u16(pages.size() / kEmsPageBytes); }
};

// A handle of -1 means the window shows nothing. Any other value must name a used handle and a
// page below its count, since Save indexes with both unchecked.
struct Mapping {
  int handle = -1;
  u16 page = 0;
};

struct EmsState {
  u16 total_pages = 0;
  std::vector<EmsHandle> handles;
  Mapping frame[kPhysicalPages];
};
constinit EmsState g_ems;

// Windows lie 400h paragraphs apart, so physical page 3 is at DC00:0000.
u8* FrameAt(int physical) { return MemAt(FarPtr{u16(kEmsPageFrame + physical * (kEmsPageBytes >> 4)), 0}); }

u16 FreePages() {
  u32 used = 0;
  for (const EmsHandle& h : g_ems.handles) used += h.used ? h.count() : 0;
  return u16(g_ems.total_pages - used);
}

bool Valid(u16 handle) { return handle < g_ems.handles.size() && g_ems.handles[handle].used; }

// The frame's bytes go back to the page they show.
void Save(int physical) {
  Mapping& m = g_ems.frame[physical];
  if (m.handle < 0) return;
  std::copy_n(FrameAt(physical), kEmsPageBytes, g_ems.handles[std::size_t(m.handle)].pages.begin() + std::size_t(m.page) * kEmsPageBytes);
}

u8 Map(u8 physical, u16 logical, u16 handle) {
  if (!Valid(handle)) return kBadHandle;
  if (physical >= kPhysicalPages) return kBadPhysicalPage;
  EmsHandle& h = g_ems.handles[handle];
  if (logical != kUnmap && logical >= h.count()) return kBadLogicalPage;
  // All four windows are saved, not just the target: the requested page may already be showing in
  // another one with newer bytes than its stored copy. The checks above come first, so a refused
  // call changes nothing.
  for (int p = 0; p < kPhysicalPages; ++p) Save(p);
  Mapping& m = g_ems.frame[physical];
  if (logical == kUnmap) {
    m = Mapping{};
    std::fill_n(FrameAt(physical), kEmsPageBytes, u8(0xFF));  // nothing behind the window
    return kOk;
  }
  m = Mapping{int(handle), logical};
  std::copy_n(h.pages.begin() + std::size_t(logical) * kEmsPageBytes, kEmsPageBytes, FrameAt(physical));
  return kOk;
}

u8 AllocatePages(u16 count, u16& handle) {
  if (count == 0) return kZeroPages;
  if (count > g_ems.total_pages) return kMoreThanTotal;
  if (count > FreePages()) return kMoreThanFree;
  // Takes the lowest unused slot, or the next new one. This relies on slot 0 existing, so that h
  // can be at most the table's size.
  std::size_t h = 1;  // handle 0 is the system's
  while (h < g_ems.handles.size() && g_ems.handles[h].used) ++h;
  if (h >= kMaxHandles) return kNoHandles;
  if (h == g_ems.handles.size()) g_ems.handles.emplace_back();
  g_ems.handles[h].used = true;
  g_ems.handles[h].pages.assign(std::size_t(count) * kEmsPageBytes, 0);
  handle = u16(h);
  return kOk;
}

u8 Release(u16 handle) {
  if (!Valid(handle)) return kBadHandle;
  // Windows on this handle are forgotten before its pages go, otherwise the next Save would write
  // into storage that no longer exists.
  for (Mapping& m : g_ems.frame) {
    if (m.handle == int(handle)) m = Mapping{};
  }
  if (handle == 0) {
    g_ems.handles[0].pages.clear();  // the system's handle stays, empty
  } else {
    g_ems.handles[handle] = EmsHandle{};
  }
  return kOk;
}

void Int67(Registers& r) {
  u8 status = kOk;
  switch (r.ah()) {
    case ems::fn::kStatus:
      break;
    case ems::fn::kPageFrame:
      r.bx = kEmsPageFrame;
      break;
    case ems::fn::kPageCounts:
      r.bx = FreePages();
      r.dx = g_ems.total_pages;
      break;
    case ems::fn::kAllocate: {
      u16 h = 0;
      status = AllocatePages(r.bx, h);
      if (status == kOk) r.dx = h;
      break;
    }
    case ems::fn::kMapPage:
      status = Map(r.al(), r.bx, r.dx);
      break;
    case ems::fn::kDeallocate:
      status = Release(r.dx);
      break;
    case ems::fn::kVersion:
      r.set_al(0x40);
      break;
    case ems::fn::kHandleCount:
      r.bx = u16(std::count_if(g_ems.handles.begin(), g_ems.handles.end(), [](const EmsHandle& h) { return h.used; }));
      break;
    case ems::fn::kHandlePages:
      if (Valid(r.dx)) {
        r.bx = g_ems.handles[r.dx].count();
      } else {
        status = kBadHandle;
      }
      break;
    default:
      status = kBadFunction;
      break;
  }
  r.set_ah(status);
}

}  // namespace

void EmsInit() {
  g_ems = EmsState{};
  u32 kb = 0;
  for (char c : host::GetEnv("QUILLON_EMS_KB")) {
    if (c < '0' || c > '9') return;
    // Capping at every digit keeps a long number from overflowing u32.
    kb = std::min<u32>(kb * 10 + u32(c - '0'), kMaxKb);
  }
  if (kb < kEmsPageBytes / 1024) return;
  // A partial page is dropped: 1000 KB gives 62 pages.
  g_ems.total_pages = u16(kb / (kEmsPageBytes / 1024));
  g_ems.handles.resize(1);
  g_ems.handles[0].used = true;

  FarPtr header{kEmsDriverSeg, 0};
  Poke32(header, 0xFFFFFFFFu);     // no next driver
  Poke16(header.Plus(4), 0xC000);  // character device with IOCTL
  const char kName[] = "EMMXXXX0";
  MemWrite(header.Plus(0x0A), kName, 8);
  // The vector names the handler through the header's segment.
  FarPtr entry = RegisterFarHandler("ems int 67h", Int67);
  // An entry at linear F1230h, for instance, becomes F100:0230.
  SetIntVec(0x67, FarPtr{kEmsDriverSeg, u16(entry.Linear() - (u32(kEmsDriverSeg) << 4))});
}

}  // namespace pc
