// The watch on the call while the door waits for a key: inactivity warning,
// time-limit warning or expiry, inactivity timeout.
#pragma once
#include "platform/core/core.h"

// Minutes left in the call, by the DOS clock (may be negative).
pc::i16 TimeLeft();

// Runs the checks in that order; any of them may end the door.
void DoorMonitorChecks();
// The local time before which none of the checks can fire, so the key wait
// may sleep until then: a few ticks early (the wait goes on tick by tick
// from there), both for the inactivity timer and for the minute that
// brings the time limit's warning or end; the present time when one may
// fire now.
pc::LocalMicros DoorMonitorQuietUntil();
