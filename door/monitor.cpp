#include "door/monitor.h"

// Placeholder until the session monitor lands: no limits are watched.
void DoorMonitorChecks() {}
