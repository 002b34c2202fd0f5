// The watch on a local call while the door waits for a key: the inactivity
// warning and timeout, the two-minute warning and the expiry, with the exact
// texts and cursor sequences.
#include <string>
#include <utility>
#include <vector>

#include "door/door_open.h"
#include "door/monitor.h"
#include "door/session_hooks_install.h"
#include "support/door_fixture.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/session_hooks.h"

using testing_door::DoorDirTest;
using testing_vpc::HaltLevel;

namespace {

std::string g_out;
void Tap(std::string_view s) { g_out.append(s); }

class MonitorTest : public DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    g_out.clear();
    SetDoorEchoTap(Tap);
    DoorState.AnsiOn = 1;
    clock().Set(pc::LocalTime{1996, 3, 7, 13, 5, 0, 0, 4});
  }
  void TearDown() override {
    SetDoorEchoTap(nullptr);
    DoorDirTest::TearDown();
  }
  // A caller read from the drop file at the current time.
  void CallerWith(int minutes) {
    pc::dos::DateTime now = pc::dos::GetDateTime();
    DoorState.DropFileLoaded = 1;
    DoorState.TimeLimit = pc::i16(minutes);
    DoorState.StartHour = pc::u16(now.hour);
    DoorState.StartMinute = pc::u16(now.minute);
  }
  std::size_t Count(const std::string& what) const {
    std::size_t n = 0;
    for (std::size_t at = g_out.find(what); at != std::string::npos; at = g_out.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(MonitorTest, InactivityWarnsAtTwoMinutesAndHangsUpAtThree) {
  CallerWith(60);
  pc::LocalMicros start = clock().Now();
  EXPECT_EQ(HaltLevel([] { DoorWaitKey(); }), 0);
  double waited = double(clock().Now() - start) / 1e6;
  // Seconds are counted from ticks, rounded: 180 is reached at 179.5.
  EXPECT_GE(waited, 179.5);
  EXPECT_LT(waited, 180.5);
  EXPECT_EQ(Count("\x1b[1A\x07\x07Warning: Inactivity timeout in 60 sec.\x1b[1B\x1b[38D"), 1u) << g_out;
  // No TIMEOUT screen on this board; the line goes out in light grey.
  EXPECT_NE(g_out.find("\r\n\x1b[0;37mMARLOX: Inactivity occured at 13:07:59 on Thursday March 7, 1996."),
            std::string::npos)
      << g_out;
  EXPECT_EQ(Count("Warning: Less then"), 0u);
}

TEST_F(MonitorTest, ShorterLimitsMoveTheWarningAndItsNumber) {
  CallerWith(60);
  DoorState.InactivityWarnAt = 10;
  DoorState.InactivityLimit = 25;
  EXPECT_EQ(HaltLevel([] { DoorWaitKey(); }), 0);
  EXPECT_EQ(Count("Warning: Inactivity timeout in 15 sec.\x1b[1B\x1b[38D"), 1u) << g_out;
}

TEST_F(MonitorTest, TwoMinuteWarningOnceThenExpiry) {
  // Three minutes left; inactivity is kept out of the way.
  CallerWith(3);
  DoorState.InactivityWarnAt = 60000;
  DoorState.InactivityLimit = 60000;
  EXPECT_EQ(HaltLevel([] { DoorWaitKey(); }), 0);
  EXPECT_EQ(Count("\x1b[1A\x07\x07Warning: Less then 2 minutes remaining for this call.\x1b[1B\x1b[53D"), 1u)
      << g_out;
  // Light grey on black, a new line, the message.
  EXPECT_NE(g_out.find("\x1b[0;37m\x1b[40m\r\nYour time limit has expired, please call back tomorrow."),
            std::string::npos)
      << g_out;
  EXPECT_EQ(TimeLeft(), 0);
}

TEST_F(MonitorTest, NoTimeCheckMeansNoWarningAndNoExpiry) {
  CallerWith(3);
  DoorState.TimeCheckOn = 0;
  EXPECT_EQ(HaltLevel([] { DoorWaitKey(); }), 0);  // the inactivity timeout still ends it
  EXPECT_EQ(Count("Less then"), 0u);
  EXPECT_EQ(Count("expired"), 0u);
  EXPECT_EQ(Count("Inactivity occured"), 1u);
}

// The time left may pass 2 and 0 without resting on them: the sysop takes
// five minutes, or the door was busy elsewhere (a file shown, the DOS
// shell). The warning still comes once and the call still ends, at once.
// Without a caller's record there is no limit at all, midnight included.
TEST_F(MonitorTest, TheLimitHoldsWhenTheTimeLeftSkipsAValue) {
  struct {
    const char* what;
    bool record;
    pc::LocalTime start;
    int limit, used, limit_change;
    int warnings;
    bool expires;
    double within_seconds;  // of the wait's start
  } cases[] = {
      {"Shift-Left with 2 left", true, {1996, 3, 7, 13, 5, 0, 0, 4}, 60, 58, -5, 0, true, 60},
      {"3 left, then 4 minutes elsewhere", true, {1996, 3, 7, 13, 5, 0, 0, 4}, 60, 57 + 4, 0, 0, true, 60},
      {"from 5 straight to 1 left", true, {1996, 3, 7, 13, 5, 0, 0, 4}, 60, 59, 0, 1, true, 120},
      {"the sysop's limit below the time used", true, {1996, 3, 7, 13, 5, 0, 0, 4}, 60, 20, -50, 0, true, 60},
      {"a local run across midnight", false, {1996, 3, 7, 23, 59, 30, 0, 4}, 0, 0, 0, 0, false, 181},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorStateReset();
    DoorState.CarrierCheck = 0;
    DoorState.AnsiOn = 1;
    DoorState.InactivityWarnAt = 60000;
    DoorState.InactivityLimit = c.record ? 60000 : 180;
    g_out.clear();
    clock().Set(c.start);
    if (c.record) CallerWith(c.limit);
    clock().AdvanceSeconds(c.used * 60.0);
    DoorState.TimeLimit = pc::i16(DoorState.TimeLimit + c.limit_change);
    pc::LocalMicros wait_start = clock().Now();
    EXPECT_EQ(HaltLevel([] { DoorWaitKey(); }), 0);
    EXPECT_LE(double(clock().Now() - wait_start) / 1e6, c.within_seconds);
    EXPECT_EQ(Count("Warning: Less then 2 minutes"), std::size_t(c.warnings)) << g_out;
    EXPECT_EQ(Count("Your time limit has expired"), c.expires ? 1u : 0u) << g_out;
    EXPECT_EQ(Count("Inactivity occured"), c.expires ? 0u : 1u) << g_out;
  }
}

TEST_F(MonitorTest, AKeyBeforeTheLimitStartsAFreshPeriod) {
  CallerWith(60);
  // A key at 100 s: the next wait counts from there.
  clock().AdvanceSeconds(0);
  pc::InjectKeys("a");
  EXPECT_EQ(DoorWaitKey(), 'a');
  EXPECT_EQ(Count("Warning"), 0u);
  pc::LocalMicros after_key = clock().Now();
  EXPECT_EQ(HaltLevel([] { DoorWaitKey(); }), 0);
  EXPECT_GE(double(clock().Now() - after_key) / 1e6, 179.5);
}

// A wait as the caller and a multitasker meet it: every piece of output
// with the local time it went out at, and the time slices given away.
struct SeenWait {
  std::vector<std::pair<pc::LocalMicros, std::string>> out;
  int releases = 0;
};
SeenWait* g_seen = nullptr;
void TapWithTime(std::string_view s) { g_seen->out.emplace_back(pc::Pc().clock().Now(), std::string(s)); }

// The door's hooks for the rest of a test, put back as the program has
// them when it ends.
struct HooksForTheTest {
  explicit HooksForTheTest(const DoorSessionHooks& h) { InstallDoorSessionHooks(h); }
  ~HooksForTheTest() { DoorInstallSessionHooks(); }
};

// The key wait sleeps through the ticks before the watch's next check. Every
// warning and every end still goes out on the very tick it goes out on when
// the wait wakes at each tick (the watch told nothing), and the time slice
// is given away a small part as often.
TEST_F(MonitorTest, QuietWaitsKeepEveryCheckOnItsTick) {
  struct {
    const char* what;
    pc::LocalTime start;
    int warn_at, limit;
    int minutes;  // the caller's time limit; 0: a local run without one
  } cases[] = {
      {"inactivity warning and timeout", {1996, 3, 7, 13, 5, 0, 0, 4}, 120, 180, 60},
      {"short limits, mid-second start", {1996, 3, 7, 13, 5, 7, 37, 4}, 10, 25, 60},
      {"a warning at once", {1996, 3, 7, 13, 5, 0, 0, 4}, 0, 30, 60},
      {"two-minute warning, then expiry", {1996, 3, 7, 13, 5, 0, 0, 4}, 60000, 60000, 3},
      {"warned at once, expiry at the minute", {1996, 3, 7, 13, 5, 42, 50, 4}, 60000, 60000, 1},
      {"inactivity across midnight", {1996, 3, 7, 23, 59, 30, 0, 4}, 20, 60, 0},
  };
  DoorSessionHooks every_tick;
  every_tick.monitor_checks = DoorMonitorChecks;
  every_tick.hang_up = [] { DoorHangUp(); };
  DoorSessionHooks quiet = every_tick;
  quiet.monitor_quiet_until = DoorMonitorQuietUntil;
  HooksForTheTest restore(every_tick);
  SetDoorEchoTap(TapWithTime);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SeenWait seen[2];
    for (int run = 0; run < 2; ++run) {
      InstallDoorSessionHooks(run == 0 ? every_tick : quiet);
      g_seen = &seen[run];
      DoorStateReset();
      DoorState.CarrierCheck = 0;
      DoorState.AnsiOn = 1;
      DoorState.InactivityWarnAt = pc::u16(c.warn_at);
      DoorState.InactivityLimit = pc::u16(c.limit);
      clock().Set(c.start);
      if (c.minutes) CallerWith(c.minutes);
      pc::FarPtr bios = pc::GetIntVec(0x15);
      pc::SetIntVec(0x15, pc::RegisterFarHandler("count releases", [&seen, run, bios](pc::Registers& r) {
                      ++seen[run].releases;
                      pc::CallFar(bios, r);
                    }));
      EXPECT_EQ(HaltLevel([] { DoorWaitKey(); }), 0);
      pc::SetIntVec(0x15, bios);
    }
    EXPECT_FALSE(seen[0].out.empty());
    EXPECT_EQ(seen[1].out, seen[0].out);
    EXPECT_LT(seen[1].releases * 10, seen[0].releases) << seen[1].releases << " against " << seen[0].releases;
  }
  SetDoorEchoTap(nullptr);
}

}  // namespace
