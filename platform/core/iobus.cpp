#include "iobus.h"

#include <array>

#include "machine.h"

namespace pc {

namespace {
std::array<IoDevice*, 65536> g_ports{};
}

void ResetIoBus() { g_ports.fill(nullptr); }

void MapIo(u16 first, u16 count, IoDevice* dev) {
  for (u32 p = first; p < u32(first) + count && p < 65536; ++p) g_ports[p] = dev;
}

void UnmapIo(u16 first, u16 count) { MapIo(first, count, nullptr); }

// A read services the devices first, so it sees what has arrived; a write
// takes effect and then lets a request it raised be delivered, as the CPU
// takes an interrupt after the OUT instruction.
u8 PortIn8(u16 port) {
  Pc().ServicePoint();
  IoDevice* d = g_ports[port];
  return d ? d->In(port) : 0xFF;
}

void PortOut8(u16 port, u8 value) {
  if (IoDevice* d = g_ports[port]) d->Out(port, value);
  Pc().ServicePoint();
}

}  // namespace pc
