// The I/O port space: which device model answers each port.
#include "iobus.h"

namespace pc {

std::array<IoDevice*, 65536> g_io_ports{};

void ResetIoBus() { g_io_ports.fill(nullptr); }

void MapIo(u16 first, u16 count, IoDevice* dev) {
  // A u16 counter would wrap after FFFFh and never end.
  for (u32 p = first; p < u32(first) + count && p < 65536; ++p) g_io_ports[p] = dev;
}

void UnmapIo(u16 first, u16 count) { MapIo(first, count, nullptr); }

}  // namespace pc
