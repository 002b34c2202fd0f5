// The UART model: register file and variants, FIFOs, interrupt
// identification, the transmitter against a slow line, modem status, the
// IRQ line, and receive flow control with RTS.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "platform/devices/memory_line.h"
#include "platform/devices/pic.h"
#include "platform/devices/serial_setup.h"
#include "platform/devices/uart.h"
#include "support/vpc.h"

using namespace pc;
using namespace pc::uart;
using testing_vpc::VpcTest;

namespace {

const char* Name(UartModel m) {
  switch (m) {
    case UartModel::k8250B: return "8250B";
    case UartModel::k16450: return "16450";
    case UartModel::k16550: return "16550";
    case UartModel::k16550A: return "16550A";
  }
  return "?";
}

constexpr UartModel kAllModels[] = {UartModel::k8250B, UartModel::k16450, UartModel::k16550, UartModel::k16550A};

class UartTest : public VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    // The tests look at the IRQ line and the PIC themselves.
    DisableInterrupts();
    Attach(UartModel::k16550A);
  }
  void Attach(UartModel m, int com = 1) {
    line_ = &AttachMemoryLine(com, m);
    base_ = DefaultComBase(com);
  }
  u8 In(u16 reg) { return PortIn8(u16(base_ + reg)); }
  void Out(u16 reg, u8 v) { PortOut8(u16(base_ + reg), v); }
  u8 Iir() { return In(kIirFcr); }
  // Takes what the receiver has, the way a polling driver does.
  std::string Drain() {
    std::string s;
    while (In(kLsr) & kLsrDr) s += char(In(kRbrThr));
    return s;
  }
  void SetDivisor(u16 d) {
    u8 lcr = In(kLcr);
    Out(kLcr, u8(lcr | kLcrDlab));
    Out(kDll, u8(d));
    Out(kDlm, u8(d >> 8));
    Out(kLcr, lcr);
  }
  Uart& Chip() { return *ComUart(1); }

  MemoryLine* line_ = nullptr;
  u16 base_ = 0;
};

// The type test a serial driver runs: scratch register, then FIFO bits.
int DriverTypeOf(u16 base) {
  PortOut8(u16(base + kScr), 0xF0);
  if (PortIn8(u16(base + kScr)) != 0xF0) return 1;
  PortOut8(u16(base + kIirFcr), 0xC1);
  u8 iir = PortIn8(u16(base + kIirFcr));
  PortOut8(u16(base + kIirFcr), 0x00);
  switch (iir >> 6) {
    case 0: return 2;
    case 2: return 3;
    case 3: return 4;
  }
  return -1;
}

TEST_F(UartTest, RegisterFileOfEachVariant) {
  struct Case {
    UartModel model;
    int driver_type;  // 1 8250B, 2 16450, 3 16550, 4 16550A
    u8 scratch_reads;
    u8 fifo_bits;  // IIR bits 7-6 with FCR bit 0 set
  };
  const Case cases[] = {
      {UartModel::k8250B, 1, 0xFF, 0x00},
      {UartModel::k16450, 2, 0x5A, 0x00},
      {UartModel::k16550, 3, 0x5A, 0x80},
      {UartModel::k16550A, 4, 0x5A, 0xC0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.model));
    Attach(c.model);
    Out(kScr, 0x5A);
    EXPECT_EQ(In(kScr), c.scratch_reads);
    // The bits a presence test expects to read 0.
    Out(kIer, 0xFF);
    EXPECT_EQ(In(kIer), 0x0F);
    Out(kIer, 0x00);
    EXPECT_EQ(In(kIer), 0x00);
    Out(kMcr, 0xE3);
    EXPECT_EQ(In(kMcr), 0x03);
    EXPECT_EQ(Iir() & 0x30, 0);
    EXPECT_EQ(Iir(), 0x01);
    Out(kIirFcr, 0xC1);
    EXPECT_EQ(Iir() & 0xC0, c.fifo_bits);
    Out(kIirFcr, 0x00);
    EXPECT_EQ(Iir() & 0xC0, 0);
    EXPECT_EQ(DriverTypeOf(base_), c.driver_type);
    // DLAB puts the divisor latch over RBR/THR and IER.
    Out(kIer, 0x05);
    Out(kLcr, 0x9B);
    Out(kDll, 0x0C);
    Out(kDlm, 0x01);
    EXPECT_EQ(In(kDll), 0x0C);
    EXPECT_EQ(In(kDlm), 0x01);
    Out(kLcr, 0x1B);
    EXPECT_EQ(In(kLcr), 0x1B);
    EXPECT_EQ(In(kIer), 0x05);
    EXPECT_EQ(Chip().divisor(), 0x010C);
    EXPECT_EQ(line_->TakeSent(), "") << "divisor writes are not data";
  }
}

TEST_F(UartTest, ReceiverTakesOnlyWhatItHasRoomFor) {
  struct Case {
    UartModel model;
    u8 fcr;
    std::size_t taken;  // bytes the receiver holds after one service point
  };
  const Case cases[] = {
      {UartModel::k8250B, 0xC1, 1},
      {UartModel::k16450, 0xC1, 1},
      // FIFO switched on but unusable: still one byte at a time.
      {UartModel::k16550, 0xC1, 1},
      {UartModel::k16550A, 0x00, 1},
      {UartModel::k16550A, 0xC1, 16},
  };
  const std::string text = "the quick brown fox jumps over the lazy dog";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.model)) + (c.fcr ? " FIFO on" : " FIFO off"));
    Attach(c.model);
    Out(kIirFcr, c.fcr);
    line_->CallerSends(text);
    EXPECT_TRUE(In(kLsr) & kLsrDr);
    EXPECT_EQ(line_->Unread(), text.size() - c.taken);
    std::string got = Drain();
    EXPECT_EQ(got, text);
    EXPECT_EQ(In(kLsr) & (kLsrOe | kLsrDr), 0) << "no overrun from a line that waits";
  }
}

TEST_F(UartTest, RtsLowStopsTakingFromTheLine) {
  line_->CallerSends("abc");
  Out(kMcr, kMcrDtr);
  EXPECT_EQ(In(kLsr) & kLsrDr, 0);
  EXPECT_EQ(line_->Unread(), 3u);
  EXPECT_FALSE(line_->rts());
  Out(kMcr, kMcrDtr | kMcrRts);
  EXPECT_TRUE(line_->rts());
  EXPECT_EQ(Drain(), "abc");
}

// Bytes sent in loopback arrive from the chip's own shift register, with no
// host line to say that nothing more is coming: the trigger level and the
// four character times of the time-out show as the chip has them.
TEST_F(UartTest, ReceiveInterruptAtTheTriggerLevel) {
  struct Case {
    u8 fcr;
    std::size_t level;
  };
  const Case cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
  Out(kMcr, kMcrLoop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Out(kIirFcr, u8(c.fcr | kFcrRxReset));
    Out(kIer, kErbfi);
    for (std::size_t i = 0; i + 1 < c.level; ++i) Out(kRbrThr, 'x');
    EXPECT_EQ(Iir(), 0xC1);
    Out(kRbrThr, 'y');
    EXPECT_EQ(Iir(), 0xC4);
    // One byte taken puts the FIFO below the level again.
    In(kRbrThr);
    EXPECT_EQ(Iir(), 0xC1);
    EXPECT_EQ(Drain().size(), c.level - 1);
  }
}

TEST_F(UartTest, CharacterTimeoutAfterFourCharacterTimes) {
  // 9600 bps, 8N1: ten bits a character, 1041 microseconds.
  SetDivisor(12);
  Out(kLcr, 0x03);
  Out(kIirFcr, 0xC1);
  Out(kIer, kErbfi);
  Out(kMcr, kMcrLoop);
  for (char ch : std::string("abc")) Out(kRbrThr, u8(ch));
  EXPECT_EQ(Iir(), 0xC1);
  clock().AdvanceMicros(4000);
  EXPECT_EQ(Iir(), 0xC1) << "under four character times";
  clock().AdvanceMicros(200);
  EXPECT_EQ(Iir(), 0xCC);
  // A read restarts the wait; the next time-out needs four more.
  EXPECT_EQ(In(kRbrThr), 'a');
  EXPECT_EQ(Iir(), 0xC1);
  clock().AdvanceMicros(4200);
  EXPECT_EQ(Iir(), 0xCC);
  EXPECT_EQ(Drain(), "bc");
  clock().AdvanceMicros(10000);
  EXPECT_EQ(Iir(), 0xC1) << "no time-out with the FIFO empty";
}

// A host line knows when it has nothing more: below the trigger level the
// time-out comes as soon as the line runs dry, with no character times to
// wait; a line that holds more fills the FIFO to its level instead, and a
// sender held back by RTS gets the chip's four character times.
TEST_F(UartTest, HostLineThatRunsDryTimesOutAtOnce) {
  SetDivisor(12);
  Out(kLcr, 0x03);
  Out(kIirFcr, 0xC1);  // trigger at 14
  Out(kIer, kErbfi);
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  PortOut8(0x21, 0x00);
  line_->CallerSends("ab");
  EXPECT_EQ(Iir(), 0xCC) << "two bytes and a dry line";
  EXPECT_TRUE(Chip().irq_level());
  EXPECT_EQ(In(kRbrThr), 'a');
  EXPECT_EQ(Iir(), 0xCC) << "the rest times out again at once";
  EXPECT_EQ(Drain(), "b");
  EXPECT_EQ(Iir(), 0xC1);

  line_->CallerSends(std::string(20, 'z'));
  EXPECT_EQ(Iir(), 0xC4) << "a line with more fills the FIFO to the trigger";
  EXPECT_EQ(Drain(), std::string(20, 'z')) << "the line refills the FIFO as it is read";

  // RTS low: the bytes below the level wait the four character times.
  line_->CallerSends("q");
  EXPECT_EQ(In(kRbrThr), 'q');
  line_->CallerSends("rs");
  In(kLsr);
  Out(kMcr, kMcrDtr | kMcrOut2);
  EXPECT_EQ(Iir(), 0xCC) << "the two that came while RTS was up ran the line dry";
  EXPECT_EQ(In(kRbrThr), 'r');
  EXPECT_EQ(Iir(), 0xC1) << "with RTS low nobody says the line is dry";
  clock().AdvanceMicros(4200);
  EXPECT_EQ(Iir(), 0xCC);
  EXPECT_EQ(Drain(), "s");
}

TEST_F(UartTest, FifoControlResets) {
  Out(kIirFcr, 0xC1);
  line_->CallerSends("0123456789");
  EXPECT_TRUE(In(kLsr) & kLsrDr);
  Out(kIirFcr, 0xC1 | kFcrRxReset);
  EXPECT_EQ(In(kLsr) & kLsrDr, 0);
  // The transmitter: five bytes against a caller who reads nothing.
  line_->SetReceiveWindow(0);
  for (char ch : std::string("ABCDE")) Out(kRbrThr, u8(ch));
  EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), 0);
  Out(kIirFcr, 0xC1 | kFcrTxReset);
  // The FIFO is empty; the shift register keeps the byte it holds.
  EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), kLsrThre);
  line_->SetReceiveWindow(SIZE_MAX);
  EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
  EXPECT_EQ(line_->TakeSent(), "A");
  // Switching the FIFO off empties it as well.
  line_->CallerSends("xyz");
  EXPECT_TRUE(In(kLsr) & kLsrDr);
  Out(kIirFcr, 0x00);
  EXPECT_EQ(In(kLsr) & kLsrDr, 0) << "all three were in the FIFO";
}

TEST_F(UartTest, InterruptIdentificationByPriority) {
  // All four sources at once, made in loopback (the only way to overrun a
  // receiver that is fed from a waiting line).
  Attach(UartModel::k16450);
  Out(kMcr, kMcrLoop);
  Out(kRbrThr, 'x');
  Out(kRbrThr, 'y');  // overruns: replaces the unread x
  In(kMsr);
  Out(kMcr, kMcrLoop | kMcrDtr);  // DSR rises in the loop
  Out(kIer, kErbfi | kEtbei | kElsi | kEdssi);
  EXPECT_EQ(Iir(), kIirLineStatus);
  EXPECT_EQ(In(kLsr) & kLsrOe, kLsrOe);
  EXPECT_EQ(Iir(), kIirReceivedData);
  EXPECT_EQ(In(kRbrThr), 'y');
  EXPECT_EQ(Iir(), kIirThre);
  // Reading the identification that shows THRE is what clears it.
  EXPECT_EQ(Iir(), kIirModemStatus);
  EXPECT_EQ(In(kMsr) & (kMsrDdsr | kMsrDsr), kMsrDdsr | kMsrDsr);
  EXPECT_EQ(Iir(), kIirNoInterrupt);
  EXPECT_EQ(In(kLsr) & kLsrOe, 0) << "reading LSR cleared it";
}

TEST_F(UartTest, TransmitterEmptyInterruptRearms) {
  Out(kIer, kEtbei);
  EXPECT_EQ(Iir() & 0x0F, kIirThre) << "enabling it with THR empty";
  EXPECT_EQ(Iir() & 0x0F, kIirNoInterrupt) << "read once, gone";
  Out(kIer, kEtbei);
  EXPECT_EQ(Iir() & 0x0F, kIirNoInterrupt) << "writing the same IER again";
  // The toggle a driver does at the end of its handler.
  Out(kIer, 0);
  Out(kIer, kEtbei);
  EXPECT_EQ(Iir() & 0x0F, kIirThre);
  // A byte written and sent empties THR again.
  Out(kRbrThr, 'a');
  EXPECT_EQ(Iir() & 0x0F, kIirThre);
  // Disabling it forgets a pending one.
  Out(kRbrThr, 'b');
  Out(kIer, 0);
  Out(kIer, kErbfi);
  EXPECT_EQ(Iir() & 0x0F, kIirNoInterrupt);
  EXPECT_EQ(line_->TakeSent(), "ab");
}

TEST_F(UartTest, TransmitterHoldsBytesWhileTheCallerDoesNotRead) {
  struct Case {
    UartModel model;
    u8 fcr;
    std::size_t held;  // bytes the chip takes beyond the line's window
  };
  const Case cases[] = {
      {UartModel::k16450, 0x00, 2},    // THR and the shift register
      {UartModel::k16550, 0xC1, 2},
      {UartModel::k16550A, 0xC1, 17},  // the FIFO and the shift register
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.model));
    Attach(c.model);
    Out(kIirFcr, c.fcr);
    In(kMsr);
    line_->SetReceiveWindow(3);
    // As many bytes as the line and the chip can hold: the last one fills
    // the holding register (or FIFO) and THRE stays clear.
    std::string sent;
    for (std::size_t i = 0; i < 3 + c.held; ++i) {
      if (i + 1 == 3 + c.held) {
        EXPECT_EQ(In(kLsr) & kLsrTemt, 0);
      }
      Out(kRbrThr, u8('a' + i % 26));
      sent += char('a' + i % 26);
    }
    EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), 0);
    // The modem's CTS went down with the full line.
    EXPECT_EQ(In(kMsr) & (kMsrCts | kMsrDcts), kMsrDcts);
    std::string got = line_->TakeSent();
    EXPECT_EQ(got.size(), 3u) << "the line took its window";
    // The caller reads on: everything arrives, in order.
    line_->SetReceiveWindow(SIZE_MAX);
    EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
    got += line_->TakeSent();
    EXPECT_EQ(got, sent);
    EXPECT_EQ(In(kMsr) & (kMsrCts | kMsrDcts), kMsrCts | kMsrDcts);
  }
}

TEST_F(UartTest, EnablingTheTransmitterInterruptWhileBytesWaitRaisesNothing) {
  // A driver that enables ETBEI while its last bytes still sit in the
  // holding register (or FIFO) gets the request only once they are gone:
  // an early one would have it write into a full transmitter.
  struct Case {
    UartModel model;
    u8 fcr;
    std::size_t bytes;  // the shift register, then the holding register or FIFO
  };
  const Case cases[] = {
      {UartModel::k16450, 0x00, 2},
      {UartModel::k16550A, 0xC1, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.model));
    Attach(c.model);
    Out(kIirFcr, c.fcr);
    Out(kIer, 0);
    line_->SetReceiveWindow(0);
    for (std::size_t i = 0; i < c.bytes; ++i) Out(kRbrThr, u8('a' + i));
    Out(kIer, kEtbei);
    EXPECT_EQ(Iir() & 0x0F, kIirNoInterrupt) << "THRE with bytes in the transmitter";
    EXPECT_EQ(In(kLsr) & kLsrThre, 0);
    // The caller reads again: the transmitter empties and asks for more.
    line_->SetReceiveWindow(SIZE_MAX);
    EXPECT_EQ(In(kLsr) & kLsrThre, kLsrThre);
    EXPECT_EQ(Iir() & 0x0F, kIirThre);
    EXPECT_EQ(line_->TakeSent().size(), c.bytes);
  }
}

TEST_F(UartTest, ModemStatusFollowsTheLine) {
  EXPECT_EQ(In(kMsr), kMsrDcd | kMsrDsr | kMsrCts) << "a call is up";
  struct Step {
    const char* what;
    void (*act)(MemoryLine&);
    u8 msr;  // as read (deltas included); the next read has no deltas
  };
  const Step steps[] = {
      {"ring starts", [](MemoryLine& l) { l.SetRing(true); }, kMsrDcd | kMsrDsr | kMsrCts | kMsrRi},
      {"ring ends", [](MemoryLine& l) { l.SetRing(false); }, kMsrDcd | kMsrDsr | kMsrCts | kMsrTeri},
      {"caller stops reading", [](MemoryLine& l) { l.SetReceiveWindow(0); }, kMsrDcd | kMsrDsr | kMsrDcts},
      {"data set off", [](MemoryLine& l) { l.SetDataSetReady(false); }, kMsrDcd | kMsrDdsr},
      // A dropped call takes whatever is sent, so CTS comes back with it.
      {"carrier lost", [](MemoryLine& l) { l.SetCarrier(false); }, kMsrDdcd | kMsrCts | kMsrDcts},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act(*line_);
    EXPECT_EQ(In(kMsr), s.msr);
    EXPECT_EQ(In(kMsr), s.msr & 0xF0);
  }
  // A change shows as a modem-status interrupt until MSR is read.
  Out(kIer, kEdssi);
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_FALSE(Chip().irq_level());
  line_->SetCarrier(true);
  EXPECT_EQ(Iir() & 0x0F, kIirModemStatus);
  EXPECT_TRUE(Chip().irq_level());
  In(kMsr);
  EXPECT_FALSE(Chip().irq_level());
}

TEST_F(UartTest, Out2GatesTheIrqLineIntoThePic) {
  struct Case {
    int com;
    u8 vector;
  };
  const Case cases[] = {{1, 0x0C}, {2, 0x0B}, {3, 0x0C}, {4, 0x0B}};
  PortOut8(0x21, 0x00);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.com);
    Attach(UartModel::k16550A, c.com);
    Out(kIer, kErbfi);
    line_->CallerSends("k");
    EXPECT_EQ(Iir() & 0x0F, kIirReceivedData);
    EXPECT_EQ(Pics()->Acknowledge(), -1) << "OUT2 off: the driver is tri-stated";
    Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    EXPECT_EQ(Pics()->Acknowledge(), c.vector);
    In(kRbrThr);
    PortOut8(0x20, 0x20);
    // The line went down with the read; the next byte is a new edge.
    line_->CallerSends("l");
    In(kLsr);
    EXPECT_EQ(Pics()->Acknowledge(), c.vector);
    In(kRbrThr);
    PortOut8(0x20, 0x20);
    Out(kMcr, 0);
  }
}

TEST_F(UartTest, PortsSharingAnIrqDoNotDropEachOthersRequest) {
  // COM1 and COM3 both sit on IRQ 4; a line is high while either card
  // drives it.
  PortOut8(0x21, 0x00);
  Out(kIer, kErbfi);
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  line_->CallerSends("1");
  In(kLsr);
  MemoryLine& com3 = AttachMemoryLine(3);
  PortOut8(0x3E8 + kIer, kErbfi);
  PortOut8(0x3E8 + kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  com3.CallerSends("3");
  PortIn8(0x3E8 + kLsr);
  PortIn8(0x3E8 + kRbrThr);  // COM3's request comes and goes
  EXPECT_FALSE(ComUart(3)->irq_level());
  EXPECT_TRUE(Chip().irq_level());
  EXPECT_EQ(Pics()->Acknowledge(), 0x0C) << "COM1's request survived";
}

TEST_F(UartTest, LoopbackFeedsTheOutputsBackAndCutsTheLine) {
  Attach(UartModel::k16550A);
  Out(kIer, kErbfi);
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  struct Case {
    u8 mcr;
    u8 msr_high;
  };
  // RTS->CTS, DTR->DSR, OUT1->RI, OUT2->DCD.
  const Case cases[] = {
      {kMcrLoop | kMcrRts, kMsrCts},
      {kMcrLoop | kMcrDtr, kMsrDsr},
      {kMcrLoop | kMcrOut1, kMsrRi},
      {kMcrLoop | kMcrOut2, kMsrDcd},
      {kMcrLoop | 0x0F, 0xF0},
  };
  for (const Case& c : cases) {
    Out(kMcr, c.mcr);
    EXPECT_EQ(In(kMsr) & 0xF0, c.msr_high) << int(c.mcr);
  }
  Out(kRbrThr, 'q');
  EXPECT_EQ(In(kLsr) & kLsrDr, kLsrDr);
  EXPECT_EQ(Iir() & 0x0F, kIirReceivedData);
  // OUT2 drives the card's IRQ gate only outside loopback.
  EXPECT_FALSE(Chip().irq_level());
  EXPECT_EQ(In(kRbrThr), 'q');
  EXPECT_EQ(line_->TakeSent(), "") << "nothing reaches the wire";
  // The outputs are held inactive in loopback: to the modem that is DTR
  // dropping, and it hangs up.
  EXPECT_EQ(line_->hangups(), 1);
}

TEST_F(UartTest, DroppingDtrHangsUpAndTheLineSwallowsTheRest) {
  In(kMsr);
  Out(kMcr, kMcrRts);
  EXPECT_EQ(line_->hangups(), 1);
  EXPECT_EQ(In(kMsr) & (kMsrDcd | kMsrDdcd), kMsrDdcd);
  for (char ch : std::string("lost")) Out(kRbrThr, u8(ch));
  EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
  EXPECT_EQ(line_->TakeSent(), "");
  // Raising DTR again does not call anyone back.
  Out(kMcr, kMcrDtr | kMcrRts);
  EXPECT_EQ(In(kMsr) & kMsrDcd, 0);
}

TEST_F(UartTest, CallerWhoHangsUpReleasesAHeldTransmitter) {
  line_->SetReceiveWindow(0);
  for (int i = 0; i < 17; ++i) Out(kRbrThr, 'z');  // FIFO off: 2 held, the rest replace
  EXPECT_EQ(In(kLsr) & kLsrThre, 0);
  line_->SetCarrier(false);
  EXPECT_EQ(In(kLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
  EXPECT_EQ(In(kMsr) & kMsrDcd, 0);
}

TEST_F(UartTest, PollingAnUnchangingStatusIdles) {
  // Nothing happens: after enough identical reads the machine waits for
  // the next tick instead of burning the host's CPU.
  LocalMicros t0 = clock().Now();
  for (int i = 0; i < 500; ++i) In(kLsr);
  EXPECT_GT(clock().Now(), t0);
  // A driver that moves bytes between its reads never idles.
  LocalMicros t1 = clock().Now();
  for (int i = 0; i < 500; ++i) {
    Out(kRbrThr, 'x');
    In(kLsr);
  }
  EXPECT_EQ(clock().Now(), t1);
  EXPECT_EQ(line_->TakeSent(), std::string(500, 'x'));
}

// A caller's burst against a driver-like reader: the handler drops RTS when
// its ring holds 4000 bytes, the main loop raises it again below 500.
TEST_F(UartTest, RtsFlowControlLosesNothing) {
  std::string burst(20000, '\0');
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = char((i * 7 + i / 251) & 0xFF);
  line_->CallerSends(burst);

  std::deque<u8> ring;
  std::size_t most = 0;
  int rts_drops = 0;
  bool rts = true;
  SetIntVec(0x0C, RegisterFarHandler("test uart irq", [&](Registers&) {
              for (u8 iir; !((iir = Iir()) & kIirNoInterrupt);) {
                if ((iir & 0x06) != kIirReceivedData) continue;
                do {
                  ring.push_back(In(kRbrThr));
                  most = std::max(most, ring.size());
                  if (rts && ring.size() >= 4000) {
                    rts = false;
                    ++rts_drops;
                    Out(kMcr, kMcrDtr | kMcrOut2);
                  }
                } while (In(kLsr) & kLsrDr);
              }
              PortOut8(0x20, 0x20);
            }));
  Out(kIirFcr, 0xC1);
  Out(kIer, kErbfi);
  Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
  PortOut8(0x21, u8(PortIn8(0x21) & ~0x10));

  std::string got;
  for (int guard = 0; got.size() < burst.size() && guard < 1000000; ++guard) {
    DisableInterrupts();
    bool had = !ring.empty();
    if (had) {
      got += char(ring.front());
      ring.pop_front();
    }
    if (!rts && ring.size() < 500) {
      rts = true;
      Out(kMcr, kMcrDtr | kMcrRts | kMcrOut2);
    }
    EnableInterrupts();
    // Nothing buffered: give the time slice away, as a key wait does.
    if (!had) Pc().Idle();
  }
  EXPECT_EQ(got.size(), burst.size());
  EXPECT_TRUE(got == burst) << "bytes lost or out of order";
  EXPECT_GE(rts_drops, 4);
  // After RTS drops only what is already in the FIFO can still come.
  EXPECT_LE(most, 4000u + 16u);
  EXPECT_EQ(line_->Unread(), 0u);
}

}  // namespace
