// The resident FOSSIL driver on int 14h: loading, the status word, bytes
// both ways through its buffers, purges, DTR, flow control, the timer and
// keyboard functions, the information block, and unloading.
#include <cstdlib>
#include <string>

#include "platform/devices/fossil.h"
#include "platform/devices/memory_line.h"
#include "platform/devices/serial_setup.h"
#include "support/vpc.h"

using namespace pc;
using testing_vpc::VpcTest;

namespace {

constexpr u8 kXon = 0x11, kXoff = 0x13;

// One int 14h request; `port` goes into DX.
Registers Call(u8 function, u16 port = 0, Registers r = {}) {
  // AH and DX are written after the caller's registers are taken in, so values set there in `r`
  // are lost. The other registers reach the handler as given, which is how CallAl passes AL and
  // the information block test passes CX, ES and DI.
  r.set_ah(function);
  r.dx = port;
  Intr(0x14, r);
  return r;
}
Registers CallAl(u8 function, u8 al, u16 port = 0) {
  Registers r;
  r.set_al(al);
  return Call(function, port, r);
}

// Bytes move between the driver's buffers and the line at service points, so a test pumps before
// it looks at what arrived on the other side.
void Pump(int n = 20) {
  for (int i = 0; i < n; ++i) Pc().ServicePoint();
}

// The driver loaded with FOSSIL port 0 over a memory line (the caller).
class FossilTest : public VpcTest {
 public:
  void SetUp() override {
    VpcTest::SetUp();
    FossilInstall();
    line = &FossilAttachMemoryLine(0);
  }
  // Queues `n` bytes while the caller reads nothing.
  void QueueUnsent(std::size_t n) {
    // A window of zero makes the line refuse bytes, so they pile up in the transmit buffer. It
    // stays shut afterwards, and a test that wants the output must open it again. The buffer takes
    // kTransmitSize - 1 bytes; function 0Bh refuses more and that answer is not checked here.
    line->SetReceiveWindow(0);
    for (std::size_t i = 0; i < n; ++i) CallAl(0x0B, 'x');
  }
  // The status is asked before each read because function 02h waits when the buffer is empty and
  // the carrier is up.
  std::string TakeAll() {
    std::string got;
    while (Call(0x03).ah() & fossil::kDataReady) got += char(Call(0x02).al());
    return got;
  }
  // A test that attaches another line must store it here, since the setups and checks all go
  // through this pointer.
  MemoryLine* line = nullptr;
};

TEST(FossilLoad, Int14AnswersTheSignatureOnlyWhereTheDriverServes) {
  testing_vpc::BootFresh();
  // A bare IRET leaves AX as it was passed: AH holds the function, 04h, and AL is zero.
  EXPECT_EQ(Call(0x04).ax, 0x0400) << "no driver loaded: int 14h is a bare IRET";
  FossilInstall();
  FossilAttachMemoryLine(1);
  Registers r = Call(0x04, 1);
  EXPECT_EQ(r.ax, 0x1954);
  EXPECT_EQ(r.bh(), 5);     // function set revision
  EXPECT_EQ(r.bl(), 0x1B);  // highest function
  EXPECT_EQ(Call(0x04, 0).ax, 0x0400) << "port 0 is not served";
  EXPECT_EQ(Call(0x04, 8).ax, 0x0400);
  ShutdownMachine();
}

// QUILLON_FOSSIL=1 takes a mapped COM port's line from its UART.
TEST(FossilLoad, BootSettingServesMappedPortsInsteadOfTheirUarts) {
  struct Case {
    const char* value;
    bool loaded;
  };
  for (const Case c : {Case{nullptr, false}, Case{"0", false}, Case{"yes", false}, Case{"1", true}}) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    testing_vpc::BootFresh();
    // The line goes on COM2 before FossilInit runs, so there is a UART for the driver to replace.
    MemoryLine& line = AttachMemoryLine(2);
    if (c.value) {
      setenv("QUILLON_FOSSIL", c.value, 1);
    } else {
      unsetenv("QUILLON_FOSSIL");
    }
    FossilInit();
    // The setting is read during FossilInit; clearing it at once keeps it from leaking into later
    // cases and tests.
    unsetenv("QUILLON_FOSSIL");
    EXPECT_EQ(FossilInstalled(), c.loaded);
    // FOSSIL ports count from 0 and COM ports from 1, so COM2 is port 1 here.
    EXPECT_EQ(Call(0x04, 1).ax, c.loaded ? 0x1954 : 0x0400);
    EXPECT_EQ(ComUart(2) != nullptr, !c.loaded);
    EXPECT_EQ(PortIn8(0x2F8 + 7) == 0xFF, c.loaded) << "nothing answers at COM2's address";
    EXPECT_EQ(Peek16(kBdaComBase.Plus(2)), c.loaded ? 0 : 0x2F8);
    if (c.loaded) {
      line.CallerSends("hi");
      EXPECT_EQ(Call(0x02, 1).al(), 'h');
      EXPECT_EQ(Call(0x02, 1).al(), 'i');
      CallAl(0x01, '!', 1);
      Pump();
      EXPECT_EQ(line.TakeSent(), "!");
    }
    ShutdownMachine();
  }
}

TEST_F(FossilTest, StatusWordFollowsBuffersAndLine) {
  struct Case {
    const char* name;
    void (*setup)(FossilTest&);
    u16 status;
  };
  // AH is the buffer side: 01h data ready, 20h room to send, 40h output empty. AL is the line
  // side: 80h carrier, 40h ring, 20h DSR, 10h CTS, with 08h set in every case. Idle is therefore
  // 60h and 80h + 20h + 10h + 08h = B8h; one waiting byte with CTS down clears 40h and 10h, giving
  // 20A8h.
  const Case cases[] = {
      {"idle", [](FossilTest&) {}, 0x60B8},
      {"byte received", [](FossilTest& t) { t.line->CallerSends("a"); }, 0x61B8},
      {"carrier lost", [](FossilTest& t) { t.line->SetCarrier(false); }, 0x6038},
      {"ringing", [](FossilTest& t) { t.line->SetRing(true); }, 0x60F8},
      {"no DSR", [](FossilTest& t) { t.line->SetDataSetReady(false); }, 0x6098},
      // The line takes nothing more: CTS is down and the byte stays queued.
      {"output waiting", [](FossilTest& t) { t.QueueUnsent(1); }, 0x20A8},
      {"transmit buffer full", [](FossilTest& t) { t.QueueUnsent(fossil::kTransmitSize - 1); }, 0x00A8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new line also starts with empty driver buffers, so the byte left unread by one case does
    // not show in the next. It must be stored before the setup runs, which works through `line`.
    line = &FossilAttachMemoryLine(0);
    c.setup(*this);
    EXPECT_EQ(Call(0x03).ax, c.status);
    // Set line answers the same word.
    EXPECT_EQ(CallAl(0x00, 0x23).ax, c.status);
  }
}

TEST_F(FossilTest, BytesTravelBothWaysInOrder) {
  line->CallerSends("caller");
  EXPECT_EQ(TakeAll(), "caller");
  for (char ch : std::string("door")) CallAl(0x01, u8(ch));
  EXPECT_EQ(CallAl(0x0B, '!').ax, 1);
  Pump();
  EXPECT_EQ(line->TakeSent(), "door!");
  EXPECT_EQ(FossilTransmitCount(0), 0u);
}

TEST_F(FossilTest, ReceivedBytesBeyondTheBufferWaitInTheLine) {
  std::string sent;
  for (int i = 0; i < 5000; ++i) sent += char('A' + i % 26);
  line->CallerSends(sent);
  Pump();
  EXPECT_EQ(FossilReceiveCount(0), fossil::kReceiveSize);
  EXPECT_EQ(line->Unread(), 5000u - fossil::kReceiveSize);
  // The surplus has to move up from the line as reads make room; if the status ever showed no data
  // while bytes still waited there, TakeAll would stop short.
  EXPECT_EQ(TakeAll(), sent) << "nothing lost, nothing reordered";
}

TEST_F(FossilTest, PeekLooksWithoutTaking) {
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
  line->CallerSends("xy");
  // A byte comes back with AH zero, so it cannot be confused with the FFFFh that means an empty
  // buffer.
  EXPECT_EQ(Call(0x0C).ax, 'x');
  EXPECT_EQ(Call(0x0C).ax, 'x');
  EXPECT_EQ(Call(0x02).ax, 'x');
  EXPECT_EQ(Call(0x0C).ax, 'y');
}

TEST_F(FossilTest, ReceiveWithWaitWaitsForTheByteAndGivesUpWithoutCarrier) {
  line->CallerSends("k");
  EXPECT_EQ(Call(0x02).ax, 'k');
  line->SetCarrier(false);
  const u32 before = Peek32(kBdaTicks);
  EXPECT_EQ(Call(0x02).ax, 0xFFFF);
  EXPECT_EQ(Peek32(kBdaTicks), before) << "no byte can come: it did not wait";
}

TEST_F(FossilTest, TransmitWithoutWaitRefusesWhenFull) {
  // One byte of the buffer is kept in reserve, so kTransmitSize - 1 queued bytes already count as
  // full.
  QueueUnsent(fossil::kTransmitSize - 1);
  EXPECT_EQ(FossilTransmitCount(0), fossil::kTransmitSize - 1u);
  EXPECT_EQ(CallAl(0x0B, 'z').ax, 0);
  EXPECT_EQ(FossilTransmitCount(0), fossil::kTransmitSize - 1u);
  line->SetReceiveWindow(SIZE_MAX);
  line->TakeSent();
  Pump();
  EXPECT_EQ(line->TakeSent().size(), fossil::kTransmitSize - 1u);
  EXPECT_EQ(CallAl(0x0B, 'z').ax, 1);
}

TEST_F(FossilTest, FlushWaitsUntilTheLineHasTakenEverything) {
  QueueUnsent(3);
  // The caller hangs up: the dead line takes (and loses) the bytes.
  line->SetCarrier(false);
  // The window is still zero, so it is the lost carrier that lets the flush finish.
  Call(0x08);
  EXPECT_EQ(FossilTransmitCount(0), 0u);
}

TEST_F(FossilTest, PurgesDropOneBufferEach) {
  QueueUnsent(3);
  line->CallerSends("in");
  // This brings "in" into the receive buffer before the first purge, so the count of 2 shows that
  // purging output leaves input alone.
  Pump();
  Call(0x09);
  EXPECT_EQ(FossilTransmitCount(0), 0u);
  EXPECT_EQ(FossilReceiveCount(0), 2u);
  Call(0x0A);
  EXPECT_EQ(FossilReceiveCount(0), 0u);
  // With the window open, a byte that had survived the purge would now reach the line.
  line->SetReceiveWindow(SIZE_MAX);
  Pump();
  EXPECT_EQ(line->TakeSent(), "");
}

TEST_F(FossilTest, DtrFollowsFunction06AndDroppingItHangsUp) {
  EXPECT_TRUE(line->dtr());
  CallAl(0x06, 0);
  EXPECT_FALSE(line->dtr());
  EXPECT_EQ(line->hangups(), 1);
  EXPECT_FALSE(Call(0x03).al() & fossil::kCarrier);
  CallAl(0x06, 1);
  EXPECT_TRUE(line->dtr());
}

TEST_F(FossilTest, DeinitialisedPortMovesNothingUntilInitialisedAgain) {
  Call(0x05);
  line->CallerSends("ab");
  // The byte is queued although the port is closed, and leaves once function 04h opens it again.
  CallAl(0x0B, 'c');
  Pump();
  EXPECT_EQ(FossilReceiveCount(0), 0u);
  EXPECT_EQ(line->Unread(), 2u);
  EXPECT_EQ(line->TakeSent(), "");
  EXPECT_TRUE(line->dtr()) << "deinitialising leaves DTR alone";
  EXPECT_EQ(Call(0x04).ax, 0x1954);
  Pump();
  EXPECT_EQ(TakeAll(), "ab");
  EXPECT_EQ(line->TakeSent(), "c");
}

TEST_F(FossilTest, ObeyedXoffHoldsOutputAndIsNotReceived) {
  struct Case {
    u8 flow;
    bool obeyed;
  };
  for (const Case c : {Case{fossil::kObeyXonXoff, true}, Case{0, false}, Case{fossil::kSendXonXoff, false}}) {
    SCOPED_TRACE(int(c.flow));
    line = &FossilAttachMemoryLine(0);
    CallAl(0x0F, c.flow);
    line->CallerSends(std::string(1, char(kXoff)));
    // The driver must take in the XOFF before 'a' is queued, or the byte could already be on its
    // way.
    Pump();
    CallAl(0x01, 'a');
    Pump();
    EXPECT_EQ(line->TakeSent(), c.obeyed ? "" : "a");
    line->CallerSends(std::string(1, char(kXon)) + "b");
    Pump();
    if (c.obeyed) {
      EXPECT_EQ(line->TakeSent(), "a");
      EXPECT_EQ(TakeAll(), "b");
    } else {
      // Without obeyed flow control both control bytes are ordinary data. Sending XON/XOFF is a
      // separate flag and does not make the driver obey them.
      const std::string all{char(kXoff), char(kXon), 'b'};
      EXPECT_EQ(TakeAll(), all);
    }
  }
}

TEST_F(FossilTest, TurningObeyedFlowOffReleasesHeldOutput) {
  CallAl(0x0F, fossil::kObeyXonXoff);
  line->CallerSends(std::string(1, char(kXoff)));
  CallAl(0x01, 'a');
  Pump();
  EXPECT_EQ(line->TakeSent(), "");
  // Once the flag is off an XON would be received as data and could no longer release the output,
  // so the switch itself has to.
  CallAl(0x0F, 0);
  Pump();
  EXPECT_EQ(line->TakeSent(), "a");
}

// Above three quarters full the far end is held (XOFF sent, RTS dropped),
// below one quarter it is let go; turning the flow control off lets it go
// at once.
TEST_F(FossilTest, ReceiveFlowControlHoldsTheFarEndWhileTheBufferIsFull) {
  struct Case {
    u8 flow;
    // These say which kind of hold the case expects; `rts` true means that RTS drops.
    bool xoff, rts;
  };
  for (const Case c : {Case{fossil::kSendXonXoff, true, false}, Case{fossil::kCtsRts, false, true},
                       Case{fossil::kSendXonXoff | fossil::kCtsRts, true, true}, Case{0, false, false}}) {
    for (bool switch_off : {false, true}) {
      SCOPED_TRACE(std::to_string(c.flow) + (switch_off ? " switched off" : " drained"));
      line = &FossilAttachMemoryLine(0);
      CallAl(0x0F, c.flow);
      // The hold starts with the byte that brings the count to three quarters and ends when a read
      // brings it to one quarter. With a buffer of 4096, 3071 bytes do nothing and 3072 hold; 1025
      // still hold and 1024 let go.
      line->CallerSends(std::string(fossil::kReceiveSize * 3 / 4 - 1, 'x'));
      Pump();
      EXPECT_EQ(line->TakeSent(), "");
      EXPECT_TRUE(line->rts());
      line->CallerSends("y");
      Pump();
      EXPECT_EQ(line->TakeSent(), c.xoff ? std::string(1, char(kXoff)) : "");
      EXPECT_EQ(line->rts(), !c.rts);
      if (switch_off) {
        // The buffer is still three quarters full, yet XON and RTS must come back within this
        // call, as no pump follows.
        CallAl(0x0F, 0);
      } else {
        while (FossilReceiveCount(0) > fossil::kReceiveSize / 4 + 1) Call(0x02);
        EXPECT_EQ(line->TakeSent(), "") << "not yet below one quarter";
        Call(0x02);
      }
      EXPECT_EQ(line->TakeSent(), c.xoff ? std::string(1, char(kXon)) : "");
      EXPECT_TRUE(line->rts());
    }
  }
}

TEST_F(FossilTest, TimerInformation) {
  Registers r = Call(0x07);
  // The tick arrives on interrupt 1Ch, about 18 times a second, or 55 ms apart.
  EXPECT_EQ(r.al(), 0x1C);
  EXPECT_EQ(r.ah(), 18);
  EXPECT_EQ(r.dx, 55);
}

TEST_F(FossilTest, KeyboardFunctionsGoThroughTheBios) {
  EXPECT_EQ(Call(0x0D).ax, 0xFFFF);
  InjectKeyStroke(KeyStroke{'a', 0x1E, 0});
  // The scan code 1Eh is in AH and the character 61h in AL.
  EXPECT_EQ(Call(0x0D).ax, 0x1E61);
  EXPECT_EQ(Call(0x0D).ax, 0x1E61) << "looking does not take the key";
  EXPECT_EQ(Call(0x0E).ax, 0x1E61);
  EXPECT_EQ(Call(0x0D).ax, 0xFFFF);
}

TEST_F(FossilTest, InformationBlock) {
  const FarPtr at{0x2000, 0x0010};
  auto ask = [&](u16 cx) {
    // Filling with FFh first shows which bytes the driver wrote. AX returns the count copied, the
    // smaller of CX and the 19-byte block: 21 gives 19 and 4 gives 4.
    for (u16 i = 0; i < 24; ++i) Poke8(at.Plus(i), 0xFF);
    Registers r;
    r.es = at.seg;
    r.di = at.ofs;
    r.cx = cx;
    return Call(0x1B, 0, r).ax;
  };
  line->CallerSends("abc");
  QueueUnsent(5);
  CallAl(0x00, 0xBA);  // 2400 bps, even parity, 1 stop bit, 7 data bits
  EXPECT_EQ(ask(21), 19);
  EXPECT_EQ(Peek16(at), 19);
  EXPECT_EQ(Peek8(at.Plus(2)), 5);
  // The identification is a far pointer, stored offset first and segment second.
  const FarPtr ident{Peek16(at.Plus(6)), Peek16(at.Plus(4))};
  EXPECT_NE(MemReadAsciiz(ident).find("FOSSIL"), std::string::npos);
  EXPECT_EQ(Peek16(at.Plus(8)), fossil::kReceiveSize);
  EXPECT_EQ(Peek16(at.Plus(10)), fossil::kReceiveSize - 3);
  EXPECT_EQ(Peek16(at.Plus(12)), fossil::kTransmitSize);
  EXPECT_EQ(Peek16(at.Plus(14)), fossil::kTransmitSize - 1 - 5) << "one byte in reserve";
  EXPECT_EQ(Peek8(at.Plus(16)), 80);
  EXPECT_EQ(Peek8(at.Plus(17)), 25);
  EXPECT_EQ(Peek8(at.Plus(18)), 0xBA);
  EXPECT_EQ(Peek8(at.Plus(19)), 0xFF) << "past the block";
  EXPECT_EQ(ask(4), 4);
  EXPECT_EQ(Peek8(at.Plus(4)), 0xFF) << "no more than CX bytes";
}

// Polling the status with nothing happening costs no CPU: the machine
// idles to the next tick instead of spinning.
TEST_F(FossilTest, StatusPollingLoopIdles) {
  const u32 before = Peek32(kBdaTicks);
  for (int i = 0; i < 1000; ++i) Call(0x03);
  EXPECT_GT(Peek32(kBdaTicks), before);
}

TEST(FossilUnload, QueuedOutputReachesTheLineAtShutdown) {
  // The line is declared outside the machine because it is written to during shutdown and read
  // after it.
  MemoryLine line;
  testing_vpc::BootFresh();
  FossilInstall();
  FossilServe(2, &line);
  line.SetReceiveWindow(0);
  for (char ch : std::string("bye")) CallAl(0x01, u8(ch), 2);
  EXPECT_EQ(line.TakeSent(), "");
  // Unloading delivers the queued bytes even though the window is still zero.
  ShutdownMachine();
  EXPECT_EQ(line.TakeSent(), "bye");
  EXPECT_FALSE(FossilInstalled());
}

}  // namespace
