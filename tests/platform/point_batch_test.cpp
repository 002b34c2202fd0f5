// On the real clock most service points pass on the fast path, a counter
// and nothing more. What a program must not wait for still comes at once:
// a request the interrupt flag lets through is taken at the next point,
// however it meets the flag, and a hang-up a signal asked for ends the
// door within the batch.
#include <functional>

#include "platform/devices/pic.h"
#include "platform/runtime/runtime.h"
#include "support/vpc.h"

using namespace pc;

namespace {

constexpr u16 kNoDevice = 0x2E0;  // a port nothing answers
constexpr int kIrq = 4;
constexpr u8 kVector = 0x0C;

class PointBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootOptions real;
    real.virtual_clock = false;
    testing_vpc::BootFresh(real);
    SetIntVec(kVector, RegisterFarHandler("irq4 count", [this](Registers&) {
      ++delivered;
      Pics()->SetIrqLine(kIrq, false);
      PortOut8(0x20, 0x20);
    }));
    PortOut8(0x21, u8(PortIn8(0x21) & ~(1u << kIrq)));
    // The first points look at everything; then a batch runs.
    for (int i = 0; i < 8; ++i) PortIn8(kNoDevice);
  }
  void TearDown() override {
    rt::ResetRuntime();
    ShutdownMachine();
  }
  int delivered = 0;
};

struct RequestCase {
  const char* name;
  // Raises the line as the case has it, with the deliveries so far in
  // `d`; ends with the flag set again.
  std::function<void(const int& d)> meet;
  int takes;  // deliveries the case ends with
};

TEST_F(PointBatchTest, ARequestTheFlagLetsThroughIsTakenAtTheNextPoint) {
  const RequestCase cases[] = {
      {"flag already set: the next port access",
       [](const int& d) {
         Pics()->SetIrqLine(kIrq, true);
         EXPECT_EQ(d, 0) << "taken with no point";
         PortIn8(kNoDevice);
       },
       1},
      {"raised with the flag clear: setting it",
       [](const int& d) {
         DisableInterrupts();
         Pics()->SetIrqLine(kIrq, true);
         for (int i = 0; i < 4; ++i) PortIn8(kNoDevice);
         EXPECT_EQ(d, 0) << "taken with the flag clear";
         EnableInterrupts();
       },
       1},
      {"raised in a section with interrupts off: its end",
       [](const int& d) {
         {
           InterruptGuard off;
           Pics()->SetIrqLine(kIrq, true);
           PortOut8(kNoDevice, 0);
           EXPECT_EQ(d, 0) << "taken inside the section";
         }
       },
       1},
      {"raised in a software interrupt's handler: its return",
       [](const int& d) {
         SetIntVec(0x60, RegisterFarHandler("int 60h", [&d](Registers&) {
           Pics()->SetIrqLine(kIrq, true);
           PortIn8(kNoDevice);
           EXPECT_EQ(d, 0) << "taken inside the handler";
         }));
         Registers r;
         Intr(0x60, r);
       },
       1},
      {"uncovered by an end of interrupt",
       [this](const int& d) {
         // No end of interrupt from this handler: a second request waits
         // for the one the test sends.
         FarPtr counting = GetIntVec(kVector);
         SetIntVec(kVector, RegisterFarHandler("irq4 no eoi", [this](Registers&) { ++delivered; }));
         Pics()->SetIrqLine(kIrq, true);
         PortIn8(kNoDevice);
         EXPECT_EQ(d, 1);
         Pics()->SetIrqLine(kIrq, false);
         Pics()->SetIrqLine(kIrq, true);
         PortIn8(kNoDevice);
         EXPECT_EQ(d, 1) << "taken while the first is in service";
         SetIntVec(kVector, counting);
         PortOut8(0x20, 0x20);
       },
       2},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    int before = delivered;
    delivered = 0;
    c.meet(delivered);
    EXPECT_EQ(delivered, c.takes);
    EXPECT_TRUE(InterruptsEnabled());
    delivered += before;
    Pics()->SetIrqLine(kIrq, false);
  }
}

TEST_F(PointBatchTest, AHangupEndsTheDoorWithinTheBatch) {
  rt::RequestHangupHalt();
  int points = 0;
  int level = testing_vpc::HaltLevel([&] {
    for (; points < 4096; ++points) PortIn8(kNoDevice);
  });
  EXPECT_EQ(level, 0);
  EXPECT_LE(points, 1024);
}

}  // namespace
