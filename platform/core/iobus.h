// The I/O port space. Device models claim address ranges; an address no
// device claims reads FFh and ignores writes.
#pragma once
#include <array>

#include "machine.h"
#include "types.h"

namespace pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual u8 In(u16 port) = 0;
  virtual void Out(u16 port, u8 value) = 0;
};

void MapIo(u16 first, u16 count, IoDevice* dev);
void UnmapIo(u16 first, u16 count);

// Which device answers each port; MapIo and UnmapIo keep it.
extern std::array<IoDevice*, 65536> g_io_ports;

// Every port access is a point where devices are serviced and pending
// hardware interrupts are delivered. A read services the devices first, so
// it sees what has arrived; a write takes effect and then lets a request it
// raised be delivered, as the CPU takes an interrupt after the OUT
// instruction. A driver makes several accesses per byte, so they inline.
[[gnu::always_inline]] inline u8 PortIn8(u16 port) {
  Machine::ServicePoint();
  IoDevice* d = g_io_ports[port];
  return d ? d->In(port) : 0xFF;
}

[[gnu::always_inline]] inline void PortOut8(u16 port, u8 value) {
  if (IoDevice* d = g_io_ports[port]) d->Out(port, value);
  Machine::ServicePoint();
}

}  // namespace pc
