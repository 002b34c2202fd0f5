// The virtual PC's core: memory, vectors and software interrupts, the
// delivery rule for hardware interrupts, the clock and the tick counter.
#include <vector>

#include "support/vpc.h"

using namespace pc;
using testing_vpc::VpcTest;

namespace {

class CoreTest : public VpcTest {};

TEST_F(CoreTest, MemoryIsLittleEndianAndSegmentsAlias) {
  Poke32(FarPtr{0x1234, 0x0010}, 0xA1B2C3D4);
  EXPECT_EQ(Peek8(FarPtr{0x1234, 0x0010}), 0xD4);
  EXPECT_EQ(Peek16(FarPtr{0x1234, 0x0012}), 0xA1B2);
  // 1234:0010 and 1235:0000 are the same byte.
  EXPECT_EQ(Peek32(FarPtr{0x1235, 0x0000}), 0xA1B2C3D4u);
  EXPECT_EQ(Peek8(kBiosModelByte), 0xFC);
  EXPECT_EQ(Peek16(kBdaKbdHead), 0x1E);
  EXPECT_EQ(Peek16(kBdaKbdBufEnd), 0x3E);
}

TEST_F(CoreTest, HookedVectorIsHonouredAndChainsToTheOldOne) {
  std::vector<std::string> calls;
  FarPtr first = RegisterFarHandler("first", [&](Registers& r) {
    calls.push_back("first");
    r.bx = 1;
  });
  SetIntVec(0x60, first);
  FarPtr saved = GetIntVec(0x60);
  EXPECT_EQ(saved, first);
  FarPtr hook = RegisterFarHandler("hook", [&](Registers& r) {
    calls.push_back("hook");
    CallFar(saved, r);
  });
  SetIntVec(0x60, hook);
  Registers r;
  Intr(0x60, r);
  EXPECT_EQ(calls, (std::vector<std::string>{"hook", "first"}));
  EXPECT_EQ(r.bx, 1);
  EXPECT_EQ(FarHandlerName(GetIntVec(0x60)), "hook");
  // Vector table bytes: offset then segment.
  EXPECT_EQ(Peek16(FarPtr{0, 0x60 * 4}), hook.ofs);
  EXPECT_EQ(Peek16(FarPtr{0, 0x60 * 4 + 2}), hook.seg);
}

TEST_F(CoreTest, SoftwareInterruptRunsWithTheFlagCleared) {
  bool seen = true;
  SetIntVec(0x61, RegisterFarHandler("probe", [&](Registers&) { seen = InterruptsEnabled(); }));
  Registers r;
  Intr(0x61, r);
  EXPECT_FALSE(seen);
  EXPECT_TRUE(InterruptsEnabled());
}

// A controller that holds one request line, enough to see when the machine
// delivers.
class OneLinePic : public InterruptController {
 public:
  void SetIrqLine(int, bool high) override { pending = high; }
  int Acknowledge() override {
    if (!pending) return -1;
    pending = false;
    return 0x0C;
  }
  bool pending = false;
};

TEST_F(CoreTest, HardwareInterruptsArriveOnlyAtDefinedPointsWithTheFlagSet) {
  OneLinePic pic;
  Pc().SetInterruptController(&pic);
  int delivered = 0;
  bool flag_in_handler = true;
  SetIntVec(0x0C, RegisterFarHandler("irq4", [&](Registers&) {
    ++delivered;
    flag_in_handler = InterruptsEnabled();
  }));

  DisableInterrupts();
  pic.SetIrqLine(4, true);
  PortIn8(0x3FD);  // a delivery point, but the flag is clear
  EXPECT_EQ(delivered, 0);
  {
    InterruptGuard g;  // nested: still clear afterwards
  }
  EXPECT_EQ(delivered, 0);
  EnableInterrupts();  // enabling delivers what is pending
  EXPECT_EQ(delivered, 1);
  EXPECT_FALSE(flag_in_handler);
  EXPECT_TRUE(InterruptsEnabled());

  pic.SetIrqLine(4, true);
  PortOut8(0x80, 0);
  EXPECT_EQ(delivered, 2);
  pic.SetIrqLine(4, true);
  (void)Peek32(kBdaTicks);
  EXPECT_EQ(delivered, 3);
  Pc().SetInterruptController(nullptr);
}

TEST_F(CoreTest, UnmappedPortReadsFF) { EXPECT_EQ(PortIn8(0x3F8), 0xFF); }

class Latch : public IoDevice {
 public:
  u8 In(u16 port) override { return u8(value + (port & 1)); }
  void Out(u16, u8 v) override { value = v; }
  u8 value = 0;
};

TEST_F(CoreTest, IoBusDispatchesByAddress) {
  Latch dev;
  MapIo(0x300, 2, &dev);
  PortOut8(0x300, 0x41);
  EXPECT_EQ(PortIn8(0x300), 0x41);
  EXPECT_EQ(PortIn8(0x301), 0x42);
  EXPECT_EQ(PortIn8(0x302), 0xFF);
  UnmapIo(0x300, 2);
  EXPECT_EQ(PortIn8(0x300), 0xFF);
}

TEST(ClockMath, TicksFollow1675Per92Seconds) {
  LocalMicros midnight = FromLocalTime(LocalTime{1995, 6, 15, 0, 0, 0, 0, 0});
  struct Case {
    std::int64_t us;
    u32 ticks;
  } cases[] = {
      {0, 0},
      {92000000LL, 1675},
      {3600000000LL, 65543},          // 3600 * 1675 / 92 = 65543.4
      {86399999999LL, kTicksPerDay - 1},  // the counter never reaches 1800B0h
  };
  for (const auto& c : cases) EXPECT_EQ(TicksAt(midnight + c.us), c.ticks) << c.us;
  // TickStart is the first moment of a count.
  for (u32 t : {1u, 17u, 1675u, 1000000u}) {
    LocalMicros s = TickStart(midnight, t);
    EXPECT_EQ(TicksAt(s), t);
    EXPECT_EQ(TicksAt(s - 1), t - 1);
  }
}

// Ticks counted between two moments agree with the tick starts they name,
// across midnight too: n ticks on has started by `to`, n + 1 has not.
TEST(ClockMath, TicksBetweenNamesTheLastTickStartedBy) {
  LocalMicros noon = FromLocalTime(LocalTime{1995, 6, 15, 12, 0, 0, 0, 4});
  LocalMicros late = FromLocalTime(LocalTime{1995, 6, 15, 23, 59, 58, 0, 4});
  struct Case {
    LocalMicros from, to;
  } cases[] = {
      {noon, noon},           {noon, noon - 5},          {noon + 1000, noon + 2000},
      {noon, noon + 5000000}, {late, late + 5000000},    {late + 1234, late + 60000000},
  };
  for (const auto& c : cases) {
    std::int64_t n = TicksBetween(c.from, c.to);
    SCOPED_TRACE(testing::Message() << c.to - c.from << " us: " << n << " ticks");
    if (c.to <= c.from) {
      EXPECT_EQ(n, 0);
      continue;
    }
    EXPECT_LE(TickStartAfter(c.from, u32(n)), c.to);
    EXPECT_GT(TickStartAfter(c.from, u32(n + 1)), c.to);
  }
  EXPECT_EQ(TicksBetween(noon, noon + 92000000LL), 1675);
}

TEST(ClockMath, LocalTimeRoundTripsAndKnowsTheWeekday) {
  LocalTime t{2026, 12, 22, 13, 45, 7, 50, 0};
  LocalTime back = ToLocalTime(FromLocalTime(t));
  EXPECT_EQ(back.year, 2026);
  EXPECT_EQ(back.month, 12);
  EXPECT_EQ(back.day, 22);
  EXPECT_EQ(back.hour, 13);
  EXPECT_EQ(back.minute, 45);
  EXPECT_EQ(back.second, 7);
  EXPECT_EQ(back.hundredths, 50);
  EXPECT_EQ(back.day_of_week, 2);  // a Tuesday
  EXPECT_EQ(ToLocalTime(FromLocalTime(LocalTime{2000, 2, 29, 0, 0, 0, 0, 0})).day_of_week, 2);
}

TEST(ClockMath, ClockSettingIsParsedStrictly) {
  LocalMicros start;
  double rate;
  ASSERT_TRUE(ParseClockSetting("1995-06-15T23:59:00", start, rate));
  EXPECT_EQ(rate, 1.0);
  EXPECT_EQ(ToLocalTime(start).minute, 59);
  ASSERT_TRUE(ParseClockSetting("1995-06-15T23:59:00@60", start, rate));
  EXPECT_EQ(rate, 60.0);
  for (const char* good : {"1996-02-29T00:00:00", "2000-02-29T00:00:00", "1980-01-01T00:00:00@0.001",
                           "2107-12-31T23:59:59@1000000"})
    EXPECT_TRUE(ParseClockSetting(good, start, rate)) << good;
  EXPECT_EQ(ToLocalTime(start).year, 2107);
  for (const char* bad : {"", "1995-06-15", "1995-13-15T00:00:00", "1995-06-15T24:00:00", "1995-06-15T00:00:00@",
                          "1995-06-15T00:00:00@0", "1995-06-15T00:00:00x", "1995-06-15T00:00:00@-2",
                          // Days the month does not have, years DOS cannot date.
                          "1995-02-29T00:00:00", "1900-02-29T00:00:00", "1995-06-31T00:00:00", "1995-02-30T00:00:00",
                          "1979-12-31T23:59:59", "2108-01-01T00:00:00", "-999-06-15T00:00:00",
                          // Rates the clock cannot scale by.
                          "1995-06-15T00:00:00@inf", "1995-06-15T00:00:00@nan", "1995-06-15T00:00:00@1e300",
                          "1995-06-15T00:00:00@1e-300", "1995-06-15T00:00:00@2000000"})
    EXPECT_FALSE(ParseClockSetting(bad, start, rate)) << bad;
}

TEST_F(CoreTest, TickCounterFollowsTheClockAndFlagsMidnight) {
  clock().Set(LocalTime{1995, 6, 15, 23, 59, 59, 0, 4});
  Pc().ServicePoint();
  u32 before = Peek32(kBdaTicks);
  EXPECT_GT(before, kTicksPerDay - 30);
  EXPECT_EQ(Peek8(kBdaMidnight), 0);
  clock().AdvanceTicks(40);
  u32 after = Peek32(kBdaTicks);
  EXPECT_LT(after, 40u);
  EXPECT_EQ(Peek8(kBdaMidnight), 1);
}

TEST_F(CoreTest, IdleOnTheVirtualClockEndsOnTheNextTick) {
  u32 t0 = Peek32(kBdaTicks);
  Registers r;
  r.ax = 0x1000;
  Intr(0x15, r);
  EXPECT_EQ(Peek32(kBdaTicks), t0 + 1);
  r = Registers{};
  r.ax = 0x1680;
  Intr(0x2F, r);
  EXPECT_EQ(r.al(), 0);
  EXPECT_EQ(Peek32(kBdaTicks), t0 + 2);
}

TEST_F(CoreTest, AKeyJustTakenMakesTheNextKeyWaitsTimeSliceReturnAtOnce) {
  // A terminal key arrives; the program takes it through int 16h.
  InjectKeyStroke(KeyStroke{'a', 0x1E, 0});
  Registers k;
  Intr(0x16, k);
  ASSERT_EQ(k.al(), 'a');
  u32 t0 = Peek32(kBdaTicks);
  // The key wait's pass releases its slice twice: neither waits.
  for (u16 ax : {u16(0x1000), u16(0x1680)}) {
    Registers r;
    r.ax = ax;
    Intr(ax == 0x1000 ? 0x15 : 0x2F, r);
  }
  EXPECT_EQ(Peek32(kBdaTicks), t0);
  // The next pass is idle again and waits for the tick.
  Registers r;
  r.ax = 0x1000;
  Intr(0x15, r);
  EXPECT_EQ(Peek32(kBdaTicks), t0 + 1);
}

TEST_F(CoreTest, SpinningOnTheTickCounterWaitsForTheNextTick) {
  // A tight loop that waits for the count to change ends, and the time it
  // took is exactly one tick: the wait ended on the tick it would have.
  u32 t0 = Peek32(kBdaTicks);
  LocalMicros start = clock().Now();
  long reads = 0;
  while (Peek32(kBdaTicks) == t0) ++reads;
  EXPECT_EQ(Peek32(kBdaTicks), t0 + 1);
  EXPECT_LT(reads, 1000);
  EXPECT_LE(clock().Now() - start, 55000 + 1000);
}

// A program that says when it next has something to look at lets one idle
// wait sleep through the ticks until then: not past the longest such wait,
// never shorter than a tick, and the next wait is back to one tick.
TEST_F(CoreTest, TheProgramsWordLetsOneIdleWaitSleepThroughTicks) {
  struct {
    const char* what;
    LocalMicros word;    // from the start of a tick; 0: no word
    LocalMicros sleeps;  // how far the wait moves the clock; 0: to the next tick
  } cases[] = {
      {"three seconds", 3000000, 3000000},
      {"ten minutes, cut to the longest wait", 600000000, Machine::kMaxQuietMicros},
      {"before the next tick", 10000, 0},
      {"no word", 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    clock().AdvanceTicks(1);
    LocalMicros start = clock().Now();
    if (c.word) Pc().NothingDueBefore(start + c.word);
    Pc().Idle();
    EXPECT_EQ(clock().Now(), c.sleeps ? start + c.sleeps : TickStartAfter(start, 1));
    LocalMicros after = clock().Now();
    Pc().Idle();
    EXPECT_EQ(clock().Now(), TickStartAfter(after, 1)) << "the word is forgotten";
  }
  // A program busy with what it just took returns at once, and forgets.
  Pc().NoteBusy(1);
  LocalMicros start = clock().Now();
  Pc().NothingDueBefore(start + 3000000);
  Pc().Idle();
  EXPECT_EQ(clock().Now(), start);
  Pc().Idle();
  EXPECT_EQ(clock().Now(), TickStartAfter(start, 1));
}

}  // namespace
