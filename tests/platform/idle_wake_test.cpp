// When the idle wait may sleep and when it must not: a UART's FIFO time-out
// ends the wait on time, and a program that has just moved a serial byte is
// busy, so its key wait's next releases come straight back. Without these a
// caller's key waits a tick (or four) before the door sees it.
#include "platform/devices/memory_line.h"
#include "platform/devices/serial_setup.h"
#include "platform/devices/uart.h"
#include "support/vpc.h"

using namespace pc;
using namespace pc::uart;
using testing_vpc::VpcTest;

namespace {

// 38,400 bps, 8N1: ten bits a character, 260 microseconds; the time-out
// comes after four of them.
constexpr u16 kDivisor = 3;
constexpr LocalMicros kTimeout = 4 * 10 * kDivisor * 1000000 / 115200;

class IdleWakeTest : public VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    DisableInterrupts();  // the test reads the UART itself
    line_ = &AttachMemoryLine(1);
    base_ = DefaultComBase(1);
    Out(kLcr, kLcrDlab);
    Out(kDll, kDivisor);
    Out(kDlm, 0);
    Out(kLcr, 0x03);
    Out(kIirFcr, 0xC1);  // FIFO on, trigger at 14
    Out(kIer, kErbfi);
    Out(kMcr, kMcrDtr | kMcrRts);
  }
  u8 In(u16 reg) { return PortIn8(u16(base_ + reg)); }
  void Out(u16 reg, u8 v) { PortOut8(u16(base_ + reg), v); }
  // One pass of a key wait: two time-slice releases. Answers how far the
  // clock moved.
  LocalMicros Pass() {
    LocalMicros t = clock().Now();
    Pc().Idle();
    Pc().Idle();
    return clock().Now() - t;
  }
  // Passes until one sleeps; answers how many came back at once.
  int PassesWithoutSleep() {
    int n = 0;
    while (n < 10 && Pass() == 0) ++n;
    return n;
  }

  MemoryLine* line_ = nullptr;
  u16 base_ = 0;
};

TEST_F(IdleWakeTest, FifoTimeoutEndsTheWaitBeforeTheNextTick) {
  // In loopback the chip waits its four character times.
  Out(kMcr, kMcrLoop | kMcrDtr | kMcrRts);
  Out(kRbrThr, 'k');
  ASSERT_EQ(In(kLsr) & kLsrDr, kLsrDr);
  EXPECT_EQ(In(kIirFcr), 0xC1) << "one byte is below the trigger level";
  // The first waits return at once (a byte was sent and one came); the
  // first that sleeps ends on the time-out.
  LocalMicros t0 = clock().Now();
  for (int i = 0; i < 10 && clock().Now() == t0; ++i) Pc().Idle();
  EXPECT_NEAR(double(clock().Now() - t0), double(kTimeout), 2.0) << "the wait ends when the time-out is due";
  EXPECT_EQ(In(kIirFcr), 0xCC);
  // Once the time-out is pending, the wait sleeps a whole tick again.
  t0 = clock().Now();
  Pc().Idle();
  EXPECT_GT(clock().Now() - t0, 10 * kTimeout);
}

TEST_F(IdleWakeTest, AProgramsWordToSleepStillEndsOnTheFifoTimeout) {
  Out(kMcr, kMcrLoop | kMcrDtr | kMcrRts);
  Out(kRbrThr, 'k');
  LocalMicros t0 = clock().Now();
  for (int i = 0; i < 10 && clock().Now() == t0; ++i) {
    Pc().NothingDueBefore(clock().Now() + 3000000);
    Pc().Idle();
  }
  EXPECT_NEAR(double(clock().Now() - t0), double(kTimeout), 2.0);
  EXPECT_EQ(In(kIirFcr), 0xCC);
}

TEST_F(IdleWakeTest, ByteFromTheLineNeedsNoWaitAndNoSleep) {
  line_->CallerSends("k");
  Pc().ServicePoint();
  EXPECT_EQ(In(kIirFcr), 0xCC) << "the line has nothing more: the time-out is there at once";
  LocalMicros t0 = clock().Now();
  Pc().Idle();
  EXPECT_EQ(clock().Now(), t0) << "the byte came since the last wait";
  EXPECT_EQ(In(kRbrThr), 'k');
  Pc().Idle();
  Pc().Idle();
  EXPECT_EQ(clock().Now(), t0) << "the program took it and works on";
}

// Whatever moves between two waits keeps the next one awake; once nothing
// has moved since the last wait, it sleeps, however much sits unread.
TEST_F(IdleWakeTest, OnlyAWaitWithNothingNewSleeps) {
  struct Case {
    const char* what;
    void (*move)(MemoryLine&);
    bool sleeps;
  };
  const Case cases[] = {
      {"nothing", [](MemoryLine&) {}, true},
      {"bytes arrive", [](MemoryLine& l) { l.CallerSends("ab"); Pc().ServicePoint(); }, false},
      {"the program moves a byte seen by nobody else", [](MemoryLine&) { Pc().NoteMoved(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pass();
    Pass();
    while (Pass() == 0) {
    }
    c.move(*line_);
    LocalMicros t0 = clock().Now();
    Pc().Idle();
    EXPECT_EQ(clock().Now() > t0, c.sleeps);
    t0 = clock().Now();
    Pc().Idle();
    EXPECT_GT(clock().Now(), t0) << "nothing new since: this one sleeps with bytes unread";
  }
}

TEST_F(IdleWakeTest, MovingASerialByteKeepsTheNextPassesAwake) {
  EXPECT_EQ(PassesWithoutSleep(), 0) << "nothing happened: the first pass sleeps";

  // A byte taken from the receiver: the wait finds it in its buffer one
  // pass later and acts on it in the next.
  line_->CallerSends("k");
  Pc().ServicePoint();
  EXPECT_EQ(In(kRbrThr), 'k');
  EXPECT_EQ(PassesWithoutSleep(), 2);

  // A byte sent (an echo): the program goes on with its next pass.
  Out(kRbrThr, 'K');
  EXPECT_EQ(PassesWithoutSleep(), 1);
  EXPECT_EQ(line_->TakeSent(), "K");

  // Reading an empty receiver is no sign of work.
  In(kRbrThr);
  EXPECT_EQ(PassesWithoutSleep(), 0);
}

}  // namespace
