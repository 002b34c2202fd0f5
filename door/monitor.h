// The watch on the call while the door waits for a key: inactivity warning,
// time-limit warning or expiry, inactivity timeout.
#pragma once
#include "platform/core/core.h"

// Minutes left in the call, by the DOS clock (may be negative).
pc::i16 TimeLeft();

// Runs the checks in that order; any of them may end the door.
void DoorMonitorChecks();
