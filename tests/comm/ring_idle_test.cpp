// A program that works through a burst the caller sent, one byte per pass
// of its key wait, is never put to sleep while the driver's ring still
// holds bytes: only a pass with nothing new sleeps until the next tick.
#include <string>

#include "comm/port.h"
#include "comm/port_test_support.h"
#include "comm/uart_test_support.h"
#include "platform/devices/devices.h"

namespace {

using pc::u8;
using testing_comm::ServiceUntil;

class RingIdleTest : public testing_comm::PortTest {
 protected:
  // One pass of a key wait: two time-slice releases; how far the clock
  // moved.
  pc::LocalMicros Pass() {
    pc::LocalMicros t = clock().Now();
    pc::Pc().Idle();
    pc::Pc().Idle();
    return clock().Now() - t;
  }
};

TEST_F(RingIdleTest, BytesLeftInTheRingKeepEveryPassAwake) {
  struct Case {
    const char* what;
    std::string burst;
  };
  const Case cases[] = {
      {"keys that echo nothing", std::string("\0\x01\x01\0", 4)},
      {"a cursor key and a letter", "\x1b[Dz"},
      {"a long burst", std::string(40, '\x01')},
  };
  pc::MemoryLine line;
  testing_comm::OwnUart own(&line, 0x3F8, 4);
  PortRecord* p = nullptr;
  PortOpenKeep(p, 0, 100, 100);
  ASSERT_NE(p, nullptr);
  PortSetDTR(p, true);
  PortSetRTS(p, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    line.CallerSends(c.burst);
    ASSERT_TRUE(ServiceUntil([&] { return p->InCount == c.burst.size(); }));
    std::string taken;
    while (PortCharReady(p)) {
      u8 b = 0;
      PortGetChar(p, b);
      taken += char(b);
      EXPECT_EQ(Pass(), 0) << "slept with " << p->InCount << " bytes in the ring";
    }
    EXPECT_EQ(taken, c.burst);
    // Nothing new since: within a pass or two the wait sleeps again.
    pc::LocalMicros slept = 0;
    for (int i = 0; i < 3 && slept == 0; ++i) slept = Pass();
    EXPECT_GT(slept, 0) << "an idle key wait must sleep";
  }
  PortClose(p);
}

}  // namespace
