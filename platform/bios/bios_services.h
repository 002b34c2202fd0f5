// The machine's firmware at boot, and the small BIOS services that belong
// to no device model (int 15h, 1Ah, 2Fh).
#pragma once
#include "platform/core/machine.h"

namespace pc {

// Fills the BIOS data area and the vector table and installs those
// services.
void BiosInit();

}  // namespace pc
