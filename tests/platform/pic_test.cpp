// The 8259A pair: BIOS programming, masks, edge-triggered requests, fixed
// priority with nesting, the cascade and its double end of interrupt.
#include <vector>

#include "platform/devices/pic.h"
#include "support/vpc.h"

using namespace pc;
using testing_vpc::VpcTest;

namespace {

constexpr u8 kNonSpecificEoi = 0x20;
constexpr u8 kReadIrr = 0x0A;
constexpr u8 kReadIsr = 0x0B;

class PicTest : public VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    ASSERT_NE(Pics(), nullptr);
    ASSERT_EQ(Pc().interrupt_controller(), Pics());
    // The test plays the CPU's acknowledge cycle itself.
    DisableInterrupts();
  }
  static void Line(int irq, bool high) { Pics()->SetIrqLine(irq, high); }
  static void Pulse(int irq) {
    Line(irq, true);
    Line(irq, false);
    Line(irq, true);
  }
  static int Ack() { return Pics()->Acknowledge(); }
  static void UnmaskAll() {
    PortOut8(0x21, 0x00);
    PortOut8(0xA1, 0x00);
  }
  static void EoiMaster() { PortOut8(0x20, kNonSpecificEoi); }
  static void EoiSlave() { PortOut8(0xA0, kNonSpecificEoi); }
  static u8 Isr(u16 command_port) {
    PortOut8(command_port, kReadIsr);
    return PortIn8(command_port);
  }
  static u8 Irr(u16 command_port) {
    PortOut8(command_port, kReadIrr);
    return PortIn8(command_port);
  }
};

TEST_F(PicTest, BiosProgrammingGivesTheAtVectorsAndMasks) {
  // Serial and parallel lines come up masked; timer, keyboard, cascade open.
  EXPECT_EQ(PortIn8(0x21), 0xB8);
  EXPECT_EQ(PortIn8(0xA1), 0xFF);
  UnmaskAll();
  struct Case {
    int irq;
    int vector;
  };
  const Case cases[] = {
      {0, 0x08}, {1, 0x09}, {3, 0x0B}, {4, 0x0C}, {7, 0x0F}, {8, 0x70}, {10, 0x72}, {15, 0x77},
      // On an AT the bus's IRQ 2 arrives at the slave's IR1.
      {2, 0x71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irq);
    Line(c.irq, true);
    EXPECT_EQ(Ack(), c.vector);
    EXPECT_EQ(Ack(), -1) << "one edge, one interrupt";
    Line(c.irq, false);
    if (c.vector >= 0x70) EoiSlave();
    EoiMaster();
    EXPECT_EQ(Isr(0x20), 0);
    EXPECT_EQ(Isr(0xA0), 0);
  }
}

TEST_F(PicTest, MaskHoldsARequestUntilUnmaskedAndReadsBack) {
  PortOut8(0x21, 0xEF);  // only IRQ 4 open
  EXPECT_EQ(PortIn8(0x21), 0xEF);
  Line(3, true);
  EXPECT_EQ(Ack(), -1);
  // The request stays in IRR while masked and comes through once opened.
  EXPECT_EQ(Irr(0x20) & 0x08, 0x08);
  PortOut8(0x21, 0xE7);
  EXPECT_EQ(PortIn8(0x21), 0xE7);
  EXPECT_EQ(Ack(), 0x0B);
  EoiMaster();
  // Masking the cascade line shuts out the whole slave.
  PortOut8(0xA1, 0x00);
  PortOut8(0x21, 0x04);
  Line(11, true);
  EXPECT_EQ(Ack(), -1);
  PortOut8(0x21, 0x00);
  EXPECT_EQ(Ack(), 0x73);
}

TEST_F(PicTest, EdgeTriggeredRequests) {
  UnmaskAll();
  // A new edge is a new request, even while the first is in service; it
  // waits for the end of that one.
  Line(4, true);
  EXPECT_EQ(Ack(), 0x0C);
  Line(4, false);
  Line(4, true);
  EXPECT_EQ(Ack(), -1) << "same level as the one in service";
  EoiMaster();
  EXPECT_EQ(Ack(), 0x0C);
  EoiMaster();
  // A line that stays high asks for nothing more.
  EXPECT_EQ(Ack(), -1);
  // A request withdrawn before the acknowledge is not delivered.
  Line(4, false);
  Line(3, true);
  Line(3, false);
  EXPECT_EQ(Irr(0x20), 0);
  EXPECT_EQ(Ack(), -1);
}

TEST_F(PicTest, FixedPriorityAndNesting) {
  UnmaskAll();
  // Several waiting: lower number first; the slave ranks at IR2.
  Line(5, true);
  Line(3, true);
  Line(10, true);
  Line(1, true);
  std::vector<int> order;
  for (int v; (v = Ack()) >= 0;) {
    order.push_back(v);
    if (v >= 0x70) EoiSlave();
    EoiMaster();
  }
  EXPECT_EQ(order, (std::vector<int>{0x09, 0x72, 0x0B, 0x0D}));
  // While IRQ 4 is in service, IRQ 3 gets through and IRQ 6 waits.
  Pulse(4);
  EXPECT_EQ(Ack(), 0x0C);
  Pulse(6);
  EXPECT_EQ(Ack(), -1);
  Pulse(3);
  EXPECT_EQ(Ack(), 0x0B);
  EXPECT_EQ(Isr(0x20), 0x18);
  // A specific EOI ends the level it names, a non-specific one the
  // highest in service.
  PortOut8(0x20, 0x64);
  EXPECT_EQ(Isr(0x20), 0x08);
  EXPECT_EQ(Ack(), -1) << "IRQ 3 still in service";
  EoiMaster();
  EXPECT_EQ(Isr(0x20), 0x00);
  EXPECT_EQ(Ack(), 0x0E);
}

TEST_F(PicTest, SlaveInterruptNeedsBothEndsOfInterrupt) {
  UnmaskAll();
  Line(10, true);
  EXPECT_EQ(Ack(), 0x72);
  EXPECT_EQ(Isr(0x20), 0x04) << "the cascade line is in service on the master";
  EXPECT_EQ(Isr(0xA0), 0x04);
  Pulse(9);  // higher priority than 10 on the slave
  Pulse(11);
  // Until the master's EOI nothing from the slave comes through, whatever
  // its priority.
  EXPECT_EQ(Ack(), -1);
  EoiSlave();
  EXPECT_EQ(Ack(), -1) << "slave EOI alone";
  EoiMaster();
  EXPECT_EQ(Ack(), 0x71);
  // The other order of the two EOIs works as well.
  EoiMaster();
  EoiSlave();
  EXPECT_EQ(Ack(), 0x73);
  EoiSlave();
  EoiMaster();
  EXPECT_EQ(Isr(0x20), 0);
  EXPECT_EQ(Isr(0xA0), 0);
}

TEST_F(PicTest, ReinitialisationSetsVectorsAndClearsTheMask) {
  // ICW1 (ICW4 needed, cascade), ICW2 vector 50h, ICW3, ICW4.
  PortOut8(0x20, 0x11);
  PortOut8(0x21, 0x50);
  PortOut8(0x21, 0x04);
  PortOut8(0x21, 0x01);
  EXPECT_EQ(PortIn8(0x21), 0x00);
  // Only then is a data-port write a mask again.
  PortOut8(0x21, 0xEF);
  EXPECT_EQ(PortIn8(0x21), 0xEF);
  Line(4, true);
  EXPECT_EQ(Ack(), 0x54);
  // Single mode without ICW4: ICW2 is the last word.
  PortOut8(0x20, 0x12);
  PortOut8(0x21, 0x60);
  PortOut8(0x21, 0xFE);
  EXPECT_EQ(PortIn8(0x21), 0xFE);
  Line(0, true);
  EXPECT_EQ(Ack(), 0x60);
  // Automatic EOI (ICW4 bit 1): nothing stays in service.
  PortOut8(0x20, 0x13);
  PortOut8(0x21, 0x08);
  PortOut8(0x21, 0x03);
  Pulse(5);
  EXPECT_EQ(Ack(), 0x0D);
  EXPECT_EQ(Isr(0x20), 0);
  Pulse(6);
  EXPECT_EQ(Ack(), 0x0E) << "no EOI needed";
}

TEST_F(PicTest, MachineDeliversOnlyWithTheFlagSet) {
  std::vector<bool> flag_inside;
  SetIntVec(0x0C, RegisterFarHandler("irq4", [&](Registers&) {
              flag_inside.push_back(InterruptsEnabled());
              EoiMaster();
            }));
  PortOut8(0x21, 0xEF);
  DisableInterrupts();
  Line(4, true);
  PortIn8(0x80);  // a service point with the flag clear
  EXPECT_TRUE(flag_inside.empty());
  EnableInterrupts();
  EXPECT_EQ(flag_inside, std::vector<bool>{false});
  PortIn8(0x80);
  EXPECT_EQ(flag_inside.size(), 1u);
}

}  // namespace
