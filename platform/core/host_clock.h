// The host's clocks, read the cheapest way the kernel offers: its vDSO
// function called directly, so that the idle wake's first look at the time
// does not pull in the C library's wrapper and the loader's tables behind
// it (cold after every sleep, several microseconds a wake). Where the vDSO
// has no such function the C library's clock_gettime is used.
#pragma once
#include <time.h>

#include <cstdint>

#include "types.h"

namespace pc {

// clock_gettime(2) for the clocks the machine reads: 0 when it answered.
int HostClockGet(clockid_t clock, timespec* ts);

// CLOCK_MONOTONIC in microseconds.
std::int64_t HostMonotonicMicros();

}  // namespace pc
