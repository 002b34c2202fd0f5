// The top of the virtual PC: booting a whole machine. Every program and
// test that runs the door's code boots one first.
#pragma once
#include "platform/core/machine.h"

namespace pc {

// Boots a fresh machine, replacing any earlier one: the machine itself,
// the BIOS, the devices, DOS and its memory managers, the host's adapters
// unless headless, and the hooks through which the lower floors reach the
// runtime and the host.
void Boot(const BootOptions& opts);

}  // namespace pc
