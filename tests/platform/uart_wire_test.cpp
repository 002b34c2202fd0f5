// On the real clock the UART hands its line runs of bytes instead of one
// call per byte. Whatever it has sent must still reach the line whole and
// in order: by the time the machine waits, and before a pin change that
// may hang the line up. The chip is driven directly (no service point in
// between), so only the UART itself can have handed the bytes over.
#include <string>

#include <gtest/gtest.h>

#include "platform/boot/boot.h"
#include "platform/core/machine.h"
#include "platform/devices/memory_line.h"
#include "platform/devices/serial_setup.h"
#include "platform/devices/uart.h"

using namespace pc;
using namespace pc::uart;

namespace {

class UartWireTest : public testing::Test {
 protected:
  void SetUp() override {
    BootOptions o;
    o.virtual_clock = false;
    o.headless = true;
    Boot(o);
    DisableInterrupts();
    line_ = &AttachMemoryLine(1);
    uart_ = ComUart(1);
    Out(kMcr, kMcrDtr | kMcrRts);
    line_->TakeSent();
  }
  void TearDown() override { ShutdownMachine(); }
  void Out(u16 reg, u8 v) { uart_->Out(u16(uart_->base() + reg), v); }
  u8 In(u16 reg) { return uart_->In(u16(uart_->base() + reg)); }
  void Send(const std::string& bytes) {
    for (char c : bytes) {
      ASSERT_TRUE(In(kLsr) & kLsrThre) << "the holding register is not free for the next byte";
      Out(kRbrThr, u8(c));
    }
  }

  MemoryLine* line_ = nullptr;
  Uart* uart_ = nullptr;
};

TEST_F(UartWireTest, EveryByteReachesTheLineInOrderByTheIdleWait) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += char('A' + i % 26);
  for (std::size_t n : {std::size_t(1), std::size_t(5), std::size_t(64), std::size_t(65), text.size()}) {
    Send(text.substr(0, n));
    Pc().Idle();
    EXPECT_EQ(line_->TakeSent(), text.substr(0, n)) << n << " bytes";
  }
}

TEST_F(UartWireTest, BytesSentBeforeDtrDropsReachTheLineBeforeTheHangUp) {
  Send("BYE\r\n");
  Out(kMcr, kMcrRts);  // DTR down: the call ends
  EXPECT_EQ(line_->hangups(), 1);
  EXPECT_EQ(line_->TakeSent(), "BYE\r\n");
}

TEST_F(UartWireTest, BytesSentBeforeTheUartGoesAwayAreNotLost) {
  Send("LAST");
  DetachComUart(1);
  EXPECT_EQ(line_->TakeSent(), "LAST");
}

}  // namespace
