// The virtual PC's clock: local date and time, and BIOS ticks since midnight.
#include "clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host_clock.h"

namespace pc {

namespace {

constexpr std::int64_t kMicrosPerDay = 86400LL * 1000000LL;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + std::int64_t(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(std::int64_t(yoe) + era * 400 + (m <= 2));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

LocalTime ToLocalTime(LocalMicros t) {
  LocalTime lt;
  std::int64_t days = FloorDiv(t, kMicrosPerDay);
  std::int64_t us = t - days * kMicrosPerDay;
  CivilFromDays(days, lt.year, lt.month, lt.day);
  lt.hour = int(us / 3600000000LL);
  lt.minute = int(us / 60000000LL % 60);
  lt.second = int(us / 1000000LL % 60);
  lt.hundredths = int(us / 10000LL % 100);
  lt.day_of_week = int(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return lt;
}

LocalMicros FromLocalTime(const LocalTime& t) {
  std::int64_t days = DaysFromCivil(t.year, t.month, t.day);
  return days * kMicrosPerDay + std::int64_t(t.hour) * 3600000000LL + std::int64_t(t.minute) * 60000000LL +
         std::int64_t(t.second) * 1000000LL + std::int64_t(t.hundredths) * 10000LL;
}

// 1675 ticks per 92 seconds; the BIOS counter wraps at 1800B0h, a few ticks
// short of the arithmetic day, so the last moments of a day stay on the
// last count.
u32 TicksAt(LocalMicros t) {
  std::int64_t us = t - FloorDiv(t, kMicrosPerDay) * kMicrosPerDay;
  std::int64_t ticks = us * 1675 / 92000000LL;
  if (ticks >= kTicksPerDay) ticks = kTicksPerDay - 1;
  return u32(ticks);
}

LocalMicros TickStart(LocalMicros t, u32 tick) {
  std::int64_t midnight = FloorDiv(t, kMicrosPerDay) * kMicrosPerDay;
  // Smallest us with us * 1675 / 92e6 >= tick.
  std::int64_t us = (std::int64_t(tick) * 92000000LL + 1674) / 1675;
  return midnight + us;
}

LocalMicros TickStartAfter(LocalMicros t, u32 n) {
  std::int64_t target = std::int64_t(TicksAt(t)) + n;
  LocalMicros base = t;
  while (target >= kTicksPerDay) {
    target -= kTicksPerDay;
    base = (FloorDiv(base, kMicrosPerDay) + 1) * kMicrosPerDay;
  }
  return TickStart(base, u32(target));
}

std::int64_t TicksBetween(LocalMicros from, LocalMicros to) {
  if (to <= from) return 0;
  std::int64_t days = FloorDiv(to, kMicrosPerDay) - FloorDiv(from, kMicrosPerDay);
  return days * kTicksPerDay + std::int64_t(TicksAt(to)) - std::int64_t(TicksAt(from));
}

void VirtualClock::AdvanceTicks(u32 n) { now_ = TickStartAfter(now_, n); }

namespace {

// The host's local time. Its offset from UTC is looked up once a second:
// every service point reads the clock, and the time zone rules cost more
// than all the rest of it.
LocalMicros HostLocalMicros() {
  static time_t offset_second = -1;
  static std::int64_t offset_micros = 0;
  timespec ts;
  HostClockGet(CLOCK_REALTIME, &ts);
  if (ts.tv_sec != offset_second) {
    struct tm lt;
    localtime_r(&ts.tv_sec, &lt);
    offset_second = ts.tv_sec;
    offset_micros = std::int64_t(lt.tm_gmtoff) * 1000000LL;
  }
  return std::int64_t(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000 + offset_micros;
}

class RealClock : public Clock {
 public:
  // rate <= 0: follow the host's local time of day itself.
  RealClock(LocalMicros start, double rate) : start_(start), rate_(rate), mono0_(HostMonotonicMicros()) {}

  LocalMicros Now() override {
    if (rate_ <= 0) return HostLocalMicros();
    return start_ + std::int64_t(double(HostMonotonicMicros() - mono0_) * rate_);
  }
  std::int64_t HostMicrosUntil(LocalMicros t) override {
    std::int64_t d = t - Now();
    if (d <= 0) return 0;
    if (rate_ > 0) d = std::int64_t(double(d) / rate_) + 1;
    return d;
  }
  void Reached(LocalMicros) override {}
  bool IsVirtual() const override { return false; }

 private:
  LocalMicros start_;
  double rate_;
  std::int64_t mono0_;
};

}  // namespace

std::unique_ptr<Clock> MakeRealClock() { return std::make_unique<RealClock>(0, 0.0); }

std::unique_ptr<Clock> MakeRealClock(LocalMicros start, double rate) {
  return std::make_unique<RealClock>(start, rate > 0 ? rate : 1.0);
}

bool ParseClockSetting(const std::string& s, LocalMicros& start, double& rate) {
  int y, mo, d, h, mi, se;
  int used = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &se, &used) != 6) return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0) return false;
  // A day the month has, in a year DOS can date (1980..2107): 30 February
  // would quietly become 2 March.
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1980 || y > 2107 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return false;
  rate = 1.0;
  std::string rest = s.substr(std::size_t(used));
  if (!rest.empty()) {
    if (rest[0] != '@') return false;
    char* end = nullptr;
    rate = std::strtod(rest.c_str() + 1, &end);
    // The clock scales host microseconds by the rate in 64 bits: a rate
    // out of this range (or not a number) would overflow them.
    if (end == rest.c_str() + 1 || *end != '\0' || !(rate >= kMinClockRate && rate <= kMaxClockRate)) return false;
  }
  start = FromLocalTime(LocalTime{y, mo, d, h, mi, se, 0, 0});
  return true;
}

}  // namespace pc
