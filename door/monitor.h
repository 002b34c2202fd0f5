// The watch on the call while the door waits for a key: inactivity warning,
// time-limit warning or expiry, inactivity timeout.
#pragma once

// Runs the checks in that order; any of them may end the door.
void DoorMonitorChecks();
