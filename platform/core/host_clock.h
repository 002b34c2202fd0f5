// The host's clocks, as the machine reads them.
#pragma once
#include <time.h>

#include <cstdint>

namespace pc {

// clock_gettime(2) for the clocks the machine reads: 0 when it answered.
int HostClockGet(clockid_t clock, timespec* ts);

// CLOCK_MONOTONIC in microseconds.
std::int64_t HostMonotonicMicros();

}  // namespace pc
