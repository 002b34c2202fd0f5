// The I/O port space. Device models claim address ranges; an address no
// device claims reads FFh and ignores writes.
#pragma once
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

// Every port access is a point where devices are serviced and pending
// hardware interrupts are delivered.
u8 PortIn8(u16 port);
void PortOut8(u16 port, u8 value);

}  // namespace pc
