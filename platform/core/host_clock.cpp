// The host's clocks through the C library (which reads them in the vDSO).
#include "host_clock.h"

namespace pc {

int HostClockGet(clockid_t clock, timespec* ts) { return clock_gettime(clock, ts); }

std::int64_t HostMonotonicMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
}

}  // namespace pc
