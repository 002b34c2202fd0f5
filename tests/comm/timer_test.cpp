// Tick timers on the virtual clock: the count at 0040:006C, midnight, the
// one-day clamp, the conversions and the delays.
#include "comm/timer.h"

#include "support/vpc.h"

using namespace pc;
using testing_vpc::VpcTest;

namespace {

class TimerTest : public VpcTest {
 protected:
  // Puts the clock at the start of tick `tick` of the current day.
  void AtTick(u32 tick) { clock().Set(TickStart(clock().Now(), tick)); }
  u32 Tick() { return TicksAt(clock().Now()); }
};

TEST(TickConversion, MultipliesFirstInThirtyTwoBits) {
  struct Case {
    i32 in, ticks_from_secs, secs_from_ticks;
  };
  const Case cases[] = {
      {0, 0, 0},
      {8, 145, 0},  // 8 ticks round down to 0 s
      {9, 163, 0},  // 9 ticks are 0.49 s: still 0
      {10, 182, 1},
      {18, 327, 1},  // 18 ticks round up to 1 s
      {3600, 65543, 198},
      // Past 1,282,082 s the product passes 31 bits and wraps, as on the PC.
      {TicksPerDay, -18044840, 86400},
      {2000000, -10271383, 109851},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TicksFromSecs(c.in), c.ticks_from_secs);
    EXPECT_EQ(SecsFromTicks(c.in), c.secs_from_ticks);
  }
}

TEST_F(TimerTest, ExpiryOnTheTickCounterIncludingMidnight) {
  struct Case {
    const char* what;
    u32 start;
    i32 interval;
    u32 advance;
    bool expired;
  };
  const u32 kBeforeMidnight = TicksPerDay - 5;
  const Case cases[] = {
      {"10 ticks, at the expiry tick", 1000, 10, 10, false},
      {"10 ticks, one past it", 1000, 10, 11, true},
      {"0 ticks, same tick", 1000, 0, 0, false},
      {"0 ticks, next tick", 1000, 0, 1, true},
      {"negative, at once", 1000, -1, 0, true},
      {"across midnight, 1 after", kBeforeMidnight, 10, 6, false},
      {"across midnight, 5 after", kBeforeMidnight, 10, 10, false},
      {"across midnight, 6 after", kBeforeMidnight, 10, 11, true},
      {"short timer, expired before midnight", kBeforeMidnight, 2, 3, true},
      {"short timer, still expired after midnight", kBeforeMidnight, 2, 7, true},
      {"a day, half a day later", 1000, 2000000, TicksPerDay / 2, false},
      {"a day, a tick short of it", 1000, 2000000, TicksPerDay - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AtTick(c.start);
    EventTimer t;
    TimerStart(t, c.interval);
    EXPECT_EQ(t.start, i32(c.start));
    clock().AdvanceTicks(c.advance);
    EXPECT_EQ(TimerExpired(t), c.expired);
  }
}

TEST_F(TimerTest, StartClampsToADayAndConvertsSeconds) {
  AtTick(1000);
  EventTimer t;
  TimerStart(t, 2000000);
  EXPECT_EQ(t.expiry, 1000 + TicksPerDay);
  TimerStart(t, -50);  // not clamped
  EXPECT_EQ(t.expiry, 950);
  TimerStartSecs(t, 10);
  EXPECT_EQ(t.expiry - t.start, 182);
}

TEST_F(TimerTest, ElapsedTimeCountsAcrossMidnight) {
  struct Case {
    u32 start, advance;
    i32 ticks, secs;
  };
  const Case cases[] = {
      {1000, 0, 0, 0},
      {1000, 182, 182, 10},
      {TicksPerDay - 5, 10, 10, 1},
      {TicksPerDay - 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + c.advance);
    AtTick(c.start);
    EventTimer t;
    TimerStart(t, 100);
    clock().AdvanceTicks(c.advance);
    EXPECT_EQ(TimerElapsedTicks(t), c.ticks);
    EXPECT_EQ(TimerElapsedSecs(t), c.secs);
  }
}

TEST_F(TimerTest, ReadingTheCounterLeavesTheInterruptFlagAsItWas) {
  EventTimer t;
  TimerStart(t, 5);
  DisableInterrupts();
  TimerExpired(t);
  EXPECT_FALSE(InterruptsEnabled());
  EnableInterrupts();
  TimerElapsedTicks(t);
  EXPECT_TRUE(InterruptsEnabled());
}

TEST_F(TimerTest, DelayTicksEndsOnTheTickAfterTheInterval) {
  struct Case {
    i32 ticks;
    u32 waited;
  };
  // A timer expires once the count is past its expiry tick.
  for (Case c : {Case{0, 0}, Case{-3, 0}, Case{1, 2}, Case{5, 6}, Case{18, 19}}) {
    SCOPED_TRACE(c.ticks);
    AtTick(5000);
    DelayTicks(c.ticks);
    EXPECT_EQ(Tick() - 5000, c.waited);
  }
  // And across midnight.
  AtTick(TicksPerDay - 2);
  DelayTicks(4);
  EXPECT_EQ(Tick(), 3u);
}

TEST_F(TimerTest, DelayMsWaitsTheTimeOnTheMachineClock) {
  for (u16 ms : {u16(0), u16(1), u16(250), u16(65535)}) {
    SCOPED_TRACE(ms);
    LocalMicros before = clock().Now();
    DelayMs(ms);
    EXPECT_EQ(clock().Now() - before, LocalMicros(ms) * 1000);
  }
}

TEST_F(TimerTest, StartupCalibratesWithinTwoTicks) {
  // Calibration first waits for the count to change, then counts passes
  // for one whole tick.
  clock().Set(TickStart(clock().Now(), 2000) + 20000);  // inside tick 2000
  LoopsPerMs = 12345;
  TimerStartup();
  EXPECT_EQ(Tick(), 2002u);
  EXPECT_LT(LoopsPerMs, 12345);  // measured, and small here: reads cost little
}

}  // namespace
