// Boot-time set-up of the machine's firmware and devices, and the small
// BIOS services that belong to no device model (int 15h, 1Ah, 2Fh).
#pragma once
#include "platform/core/machine.h"

namespace pc {

// Fills the BIOS data area and the vector table, installs the services and
// starts the device models in their order.
void BootDevices(const BootOptions& opts);
// Work a service point off the fast path does beyond the devices (pending
// host signals).
void ServiceHooks();

}  // namespace pc
