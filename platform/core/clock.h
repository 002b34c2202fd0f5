// Time for the virtual PC: the local date and time of day, and BIOS ticks
// since midnight (1675 per 92 seconds, wrapping at 1,573,040).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "types.h"

namespace pc {

constexpr u32 kTicksPerDay = 1573040;

struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int day_of_week = 2;  // 0 = Sunday; 1 January 1980 was a Tuesday
};

// Microseconds of local time since 1970-01-01 00:00:00 local.
using LocalMicros = std::int64_t;

LocalTime ToLocalTime(LocalMicros t);
LocalMicros FromLocalTime(const LocalTime& t);
// The tick count at local time t (ticks since that day's midnight).
u32 TicksAt(LocalMicros t);
// The local time at which the tick count first reaches `tick` after the
// midnight that starts the day of t.
LocalMicros TickStart(LocalMicros t, u32 tick);
// The local time at which the tick that comes n ticks after the one at t
// starts (past midnight when it must).
LocalMicros TickStartAfter(LocalMicros t, u32 n);
// How many ticks after the one at `from` have started by `to` (0 when `to`
// is not later), midnight's wrap counted: TickStartAfter(from, n) <= to.
std::int64_t TicksBetween(LocalMicros from, LocalMicros to);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalMicros Now() = 0;
  // Host microseconds to wait until local time t is reached (0 if reached).
  // A virtual clock answers 0 and jumps to t when asked to WaitUntil.
  virtual std::int64_t HostMicrosUntil(LocalMicros t) = 0;
  // Called by the idle wait when nothing else happened before t: a virtual
  // clock advances to t; a real one does nothing (time passed by itself).
  virtual void Reached(LocalMicros t) = 0;
  virtual bool IsVirtual() const = 0;
};

// The host's local time, optionally started at a given local time and run
// faster by a rate (QUILLON_CLOCK=YYYY-MM-DDTHH:MM:SS[@RATE]).
std::unique_ptr<Clock> MakeRealClock();
std::unique_ptr<Clock> MakeRealClock(LocalMicros start, double rate);
// The rates QUILLON_CLOCK may give (times real time).
constexpr double kMinClockRate = 0.001;
constexpr double kMaxClockRate = 1000000.0;
// Parses the QUILLON_CLOCK form; false when malformed.
bool ParseClockSetting(const std::string& s, LocalMicros& start, double& rate);

// A clock that only moves when told (or when the machine idles).
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(LocalMicros start) : now_(start) {}
  LocalMicros Now() override { return now_; }
  std::int64_t HostMicrosUntil(LocalMicros) override { return 0; }
  void Reached(LocalMicros t) override {
    if (t > now_) now_ = t;
  }
  bool IsVirtual() const override { return true; }

  void Set(LocalMicros t) { now_ = t; }
  void Set(const LocalTime& t) { now_ = FromLocalTime(t); }
  void AdvanceMicros(std::int64_t us) { now_ += us; }
  void AdvanceSeconds(double s) { now_ += std::int64_t(s * 1e6); }
  // Moves to the start of the tick that comes n ticks after the current one.
  void AdvanceTicks(u32 n);

 private:
  LocalMicros now_;
};

}  // namespace pc
