// The FOSSIL driver: its table filling, open and close, line settings and
// baud codes, modem lines, bytes, flow control, buffer status and the
// operations it does not offer. The resident FOSSIL model serves port 0
// over a memory line; a hook in front of it on int 14h records every
// request and can answer in its place.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "platform/devices/devices.h"
#include "tests/comm/port_test_support.h"

using pc::i32;
using pc::u16;
using pc::u8;
using testing_comm::PortTest;

namespace {

// Registers as they were on entry to int 14h, copied before the model or a canned answer can
// overwrite them.
struct Request {
  u8 ah, al;
  u16 bx, cx, dx;
};

// What ErrorProc was called with.
std::vector<u16> reported;
// Stands in for a port's ErrorProc and leaves the code unchanged, so a test can compare the
// reported codes with PortError.
void RecordingErrorProc(pc::u32, u16& code) { reported.push_back(code); }

// Puts a recording hook between the driver under test and the FOSSIL model. While `answer` is set
// it replies instead of the model, which then does not see the request; otherwise the request goes
// on to the model and acts on the memory line.
class FossilDriverTest : public PortTest {
 protected:
  void SetUp() override {
    PortTest::SetUp();
    pc::FossilInstall();
    line = &pc::FossilAttachMemoryLine(0);
    // The model's vector has to be read before the hook is installed; read afterwards, it would be
    // the hook itself, and CallFar would recurse.
    model = pc::GetIntVec(0x14);
    pc::SetIntVec(0x14, pc::RegisterFarHandler("test int 14h", [this](pc::Registers& r) {
      requests.push_back({r.ah(), r.al(), r.bx, r.cx, r.dx});
      if (answer) {
        answer(r);
      } else {
        pc::CallFar(model, r);
      }
    }));
    UseFossilDriver();
    reported.clear();
  }
  void TearDown() override {
    // An open port is closed while the hook and the model are still in place, so this comes before
    // the base class's TearDown. A test that gives its port up sets the pointer to null.
    if (port) PortClose(port);
    PortTest::TearDown();
  }

  // Opens FOSSIL port 0 and forgets the open's requests.
  void Open() {
    PortOpenKeep(port, 0, 5000, 5000);
    ASSERT_EQ(PortError, 0);
    ASSERT_NE(port, nullptr);
    // The recorder can be attached only once the record exists, so errors of the open itself show
    // in PortError and not in `reported`.
    port->ErrorProc = RecordingErrorProc;
    requests.clear();
  }
  // The functions requested since the last call, in order.
  std::vector<u8> Functions() {
    std::vector<u8> f;
    for (const Request& r : requests) f.push_back(r.ah);
    requests.clear();
    return f;
  }
  // Runs the emulated machine's service point twenty times, so that bytes on the line can move to
  // or from the driver's buffers before a test looks at the result.
  void Pump() {
    for (int i = 0; i < 20; ++i) pc::Pc().ServicePoint();
  }

  pc::MemoryLine* line = nullptr;
  pc::FarPtr model;
  std::vector<Request> requests;
  std::function<void(pc::Registers&)> answer;
  PortRecord* port = nullptr;
};

using Slot = void (*)();
// Reads the driver table as a plain array of function pointers, for comparison and not for
// calling. This holds only while the table consists of DriverSlots pointers of this size; a larger
// table would make memcpy write past the vector.
std::vector<Slot> Slots(const DriverTable& t) {
  std::vector<Slot> s(DriverSlots);
  std::memcpy(s.data(), &t, sizeof t);
  return s;
}

TEST_F(FossilDriverTest, FillsEverySlotButStartTransmit) {
  UseNoDriver();
  const std::vector<Slot> none = Slots(Driver);
  UseUartDriver();
  const std::vector<Slot> uart = Slots(Driver);
  // Filling over two different starting tables shows that slot 10 keeps whatever was there, and
  // that the other slots do not depend on what stood in them.
  for (const std::vector<Slot>* before : {&none, &uart}) {
    Driver = DriverTable{};
    std::memcpy(&Driver, before->data(), sizeof Driver);
    UseFossilDriver();
    const std::vector<Slot> fossil = Slots(Driver);
    for (int i = 0; i < DriverSlots; ++i) {
      SCOPED_TRACE(i);
      if (i == 10) {
        EXPECT_EQ(fossil[i], (*before)[i]) << "slot 10 keeps its entry";
      } else if (i == 18) {
        // The common error routine is no FOSSIL function, so this slot is checked by name and not
        // by being different from the other tables.
        EXPECT_EQ(Driver.PortReportError, PortReportErrorCommon);
      } else {
        EXPECT_NE(fossil[i], none[i]);
        EXPECT_NE(fossil[i], uart[i]);
      }
    }
  }
}

TEST_F(FossilDriverTest, OpenKeepMakesARecordWithoutBuffersFromEntry9) {
  PortOpenKeep(port, 0, 5000, 5000);
  ASSERT_EQ(PortError, 0);
  ASSERT_NE(port, nullptr);
  ASSERT_GE(requests.size(), 2u);
  // Function 04h initialises the driver and 1Bh fetches its information block. DX carries the port
  // number, and the 21 in CX is the size of the block offered for the reply.
  EXPECT_EQ(requests[0].ah, 0x04);
  EXPECT_EQ(requests[0].bx, 0);
  EXPECT_EQ(requests[0].dx, 0);
  EXPECT_EQ(requests[1].ah, 0x1B);
  EXPECT_EQ(requests[1].cx, 21);
  for (const Request& r : requests) EXPECT_NE(r.ah, 0x06) << "DTR and RTS are not touched";

  EXPECT_EQ(port->TableIndex, 9);
  EXPECT_EQ(PortTable[9], port);
  EXPECT_EQ(port->ComNumber, 0);
  EXPECT_EQ(port->Options, 0xA077);
  // The sizes of 5000 passed to the open have no effect: the bytes stay in the resident driver, so
  // the record gets no buffers and shows 65535 for both sizes.
  EXPECT_EQ(port->InSize, 65535);
  EXPECT_EQ(port->OutSize, 65535);
  EXPECT_EQ(port->InCount, 0);
  EXPECT_EQ(port->OutCount, 0);
  EXPECT_FALSE(port->Peekable);
  EXPECT_FALSE(port->Buffered);
  EXPECT_TRUE(port->TxIdle);
  EXPECT_EQ(port->ModemControl, 0);
  EXPECT_EQ(port->SwFlow, 0);
  EXPECT_EQ(port->HwMask, 0);
  EXPECT_EQ(port->XonChar, 17);
  EXPECT_EQ(port->XoffChar, 19);
  EXPECT_EQ(port->InStart, nullptr);
  EXPECT_EQ(port->OutStart, nullptr);
  EXPECT_EQ(port->CloseProc, FossilPortClose);
  // The line as the board left it: 38,400 bps, and the frame the driver
  // assumes.
  EXPECT_EQ(port->Baud, 38400);
  EXPECT_EQ(port->Parity, 0);
  EXPECT_EQ(port->DataBits, 8);
  EXPECT_EQ(port->StopBits, 1);

  // A second open of the same port is not refused; it gets a record of its own in the next free
  // entry, 10.
  PortRecord* second = nullptr;
  PortOpenKeep(second, 0, 10, 10);
  EXPECT_EQ(second->TableIndex, 10);
  PortClose(second);
}

// The pointer starts at a dummy record to tell two kinds of failure apart. With error 2950 it
// comes back untouched; when memory or a table entry is lacking it comes back null.
TEST_F(FossilDriverTest, FailedOpens) {
  struct Case {
    const char* name;
    u8 com;
    std::function<void()> setup;
    u16 error;
    bool pointer_kept;
  };
  PortRecord dummy;
  const Case cases[] = {
      {"no FOSSIL loaded", 0, [] { pc::SetIntVec(0x14, pc::RegisterFarHandler("bare", nullptr)); }, 2950, true},
      {"port not served", 3, [] {}, 2950, true},
      {"no memory", 0, [] { pc::rt::SimulateHeapFull(1); }, 8, false},
      {"no free entry", 0,
       [&dummy] {
         // Occupies entries 9 to 36, all 28 of them, so that the search for a free one fails.
         for (int i = 9; i <= 36; ++i) PortTable[i] = &dummy;
       },
       2900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case replaces int 14h with a bare handler, so the vector is saved here and put
    // back at the end of each round; otherwise the later cases would run without the hook and the
    // model.
    const pc::FarPtr vector = pc::GetIntVec(0x14);
    c.setup();
    PortRecord* p = &dummy;
    PortOpenKeep(p, c.com, 5000, 5000);
    EXPECT_EQ(PortError, c.error);
    EXPECT_EQ(p, c.pointer_kept ? &dummy : nullptr);
    // A failed open must not leave a half-made record behind: each entry holds the dummy or
    // nothing.
    for (int i = 9; i <= 36; ++i) EXPECT_TRUE(PortTable[i] == &dummy || PortTable[i] == nullptr);
    for (int i = 9; i <= 36; ++i) PortTable[i] = nullptr;
    pc::SetIntVec(0x14, vector);
  }
}

TEST_F(FossilDriverTest, OpenSetsTheLineAndTheOptions) {
  PortOpen(port, 0, 2400, 2, 7, 1, 5000, 5000, 0x1000 | 0x2000 | 0x41);
  ASSERT_EQ(PortError, 0);
  // The options passed are 3041h; clearing 1000h leaves 2041h.
  EXPECT_EQ(port->Options, 0x2041) << "4096 is the driver's own bit";
  EXPECT_EQ(port->Baud, 2400);
  EXPECT_EQ(port->Parity, 2);
  EXPECT_EQ(port->DataBits, 7);
  ASSERT_FALSE(requests.empty());
  // Setting the line is the last request of the open. BAh is made of A0h for 2400 bps, 18h for
  // parity 2, nothing for one stop bit and 2 for seven data bits.
  EXPECT_EQ(requests.back().ah, 0x00);
  EXPECT_EQ(requests.back().al, 0xBA);
  for (const Request& r : requests) EXPECT_NE(r.ah, 0x06) << "DTR and RTS are not touched";
}

TEST_F(FossilDriverTest, OpenWithALineTheDriverCannotSetFreesTheRecord) {
  struct Case {
    i32 baud;
    u8 parity;
    u16 error;
  };
  // The parity case uses 9600 bps, a rate that has a code, so that 8907 can come only from the
  // parity. Entry 9 has to be free again after each round.
  for (const Case c : {Case{14400, 0, 8903}, Case{57600, 0, 8903}, Case{9600, 3, 8907}}) {
    SCOPED_TRACE(c.baud);
    PortOpen(port, 0, c.baud, c.parity, 8, 1, 5000, 5000, 119);
    EXPECT_EQ(PortError, c.error);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(PortTable[9], nullptr);
  }
}

// The parameter byte holds the baud code in bits 5 to 7, parity in bits 3 and 4, the second stop
// bit in bit 2 and the data bits less 5 in bits 0 and 1. For 300 bps, parity 1, eight data bits
// and two stop bits that is 40h + 08h + 04h + 03h = 4Fh. The record keeps the rate as requested,
// so 9605 stays 9605 although it is coded as 9600.
TEST_F(FossilDriverTest, SetLineCodesTheParameterByte) {
  struct Case {
    i32 record_baud;
    i32 baud;
    u8 parity, data_bits, stop_bits;
    u8 al;
    i32 baud_after;
  };
  const Case cases[] = {
      {38400, 2400, 2, 7, 1, 0xBA, 2400},   // (5 shl 5) + (3 shl 3) + 0 + 2
      {38400, 9605, 0, 8, 1, 0xE3, 9605},   // coded from baud div 10: 9600
      {38400, 300, 1, 8, 2, 0x4F, 300},
      {38400, 600, 0, 5, 1, 0x60, 600},
      {38400, 1200, 0, 6, 1, 0x81, 1200},
      {38400, 4800, 0, 8, 1, 0xC3, 4800},
      {38400, 19200, 0, 8, 1, 0x03, 19200},
      {2400, 38400, 0, 8, 1, 0x23, 38400},
      {1200, 0, 0, 8, 1, 0x83, 1200},       // 0 keeps the record's rate
      {57600, 0, 1, 8, 1, 0x0B, 57600},     // a kept rate without a code: code 0
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    // Written straight into the record, so that a requested rate of 0 has a known value to keep,
    // even 57600, which PortSetLine would refuse as an argument.
    port->Baud = c.record_baud;
    PortSetLine(port, c.baud, c.parity, c.data_bits, c.stop_bits);
    EXPECT_EQ(PortError, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ah, 0x00);
    EXPECT_EQ(requests[0].al, c.al);
    EXPECT_EQ(requests[0].dx, 0);
    requests.clear();
    EXPECT_EQ(port->Baud, c.baud_after);
    EXPECT_EQ(port->Parity, c.parity);
    EXPECT_EQ(port->DataBits, c.data_bits);
    EXPECT_EQ(port->StopBits, c.stop_bits);
  }
}

// Values without a code are refused before any request is made. A silent driver is different: the
// request goes out, and AX coming back unchanged is what shows that nothing answered, giving 8900.
TEST_F(FossilDriverTest, SetLineRefusalsChangeNothing) {
  struct Case {
    const char* name;
    i32 baud;
    u8 parity, data_bits, stop_bits;
    bool silent_driver;
    u16 error;
    bool requested;
  };
  const Case cases[] = {
      {"14,400 has no code", 14400, 0, 8, 1, false, 8903, false},
      {"57,600 has no code", 57600, 0, 8, 1, false, 8903, false},
      {"110 has no code", 110, 0, 8, 1, false, 8903, false},
      {"mark parity", 2400, 3, 8, 1, false, 8907, false},
      {"space parity", 2400, 4, 8, 1, false, 8907, false},
      {"nine data bits", 2400, 0, 9, 1, false, 18904, false},
      {"four data bits", 2400, 0, 4, 1, false, 18904, false},
      {"three stop bits", 2400, 0, 8, 3, false, 18904, false},
      {"driver leaves AX as it was", 2400, 0, 8, 1, true, 8900, true},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    // Known values are set again for each case, so that the comparison after the call shows
    // whether a refused setting reached the record.
    port->Baud = 19200;
    port->Parity = 0;
    port->DataBits = 8;
    port->StopBits = 1;
    // An empty handler returns the registers exactly as they were sent.
    answer = c.silent_driver ? std::function<void(pc::Registers&)>([](pc::Registers&) {}) : nullptr;
    PortSetLine(port, c.baud, c.parity, c.data_bits, c.stop_bits);
    answer = nullptr;
    EXPECT_EQ(PortError, c.error);
    // Comparing with a one-element list also checks that the error is reported once, not twice.
    EXPECT_EQ(reported, std::vector<u16>{c.error});
    EXPECT_EQ(!requests.empty(), c.requested);
    requests.clear();
    EXPECT_EQ(port->Baud, 19200);
    EXPECT_EQ(port->DataBits, 8);
    EXPECT_EQ(port->StopBits, 1);
  }
}

TEST_F(FossilDriverTest, GetLineFromTheDriverDecodesTheBaudCode) {
  Open();
  for (i32 baud : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400}) {
    SCOPED_TRACE(baud);
    // Parity 2, seven data bits and two stop bits differ from 8N1 in all three parts, so the two
    // ways of reading the line below cannot be confused.
    PortSetLine(port, baud, 2, 7, 2);
    i32 got_baud = 0;
    // 9 is no valid result for any of the three, so a value that was not filled in would show.
    u8 parity = 9, data_bits = 9, stop_bits = 9;
    PortGetLine(port, got_baud, parity, data_bits, stop_bits, true);
    EXPECT_EQ(PortError, 0);
    EXPECT_EQ(got_baud, baud);
    // Only the rate is in the block: the frame is taken as 8N1.
    EXPECT_EQ(parity, 0);
    EXPECT_EQ(data_bits, 8);
    EXPECT_EQ(stop_bits, 1);
    EXPECT_EQ(port->Parity, 2) << "the record keeps its own";
    PortGetLine(port, got_baud, parity, data_bits, stop_bits, false);
    EXPECT_EQ(got_baud, baud);
    EXPECT_EQ(parity, 2);
    EXPECT_EQ(data_bits, 7);
    EXPECT_EQ(stop_bits, 2);
  }
}

// ModemControl remembers both wishes, DTR as 1 and RTS as 2, but function 06h carries DTR alone.
// The record can therefore say 3 while RTS on the line stays where it was.
TEST_F(FossilDriverTest, SetModemSendsOnlyDtr) {
  struct Case {
    bool dtr, rts;
    u8 control;
  };
  Open();
  for (const Case c : {Case{true, false, 1}, Case{true, true, 3}, Case{false, true, 2}, Case{true, true, 3},
                       Case{false, false, 0}}) {
    SCOPED_TRACE(int(c.control));
    const bool rts_before = line->rts();
    PortSetModem(port, c.dtr, c.rts);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ah, 0x06);
    EXPECT_EQ(requests[0].al, c.dtr ? 1 : 0);
    requests.clear();
    EXPECT_EQ(port->ModemControl, c.control);
    EXPECT_EQ(line->dtr(), c.dtr);
    EXPECT_EQ(line->rts(), rts_before);
  }
  // The port API's DTR and RTS operations go through it.
  PortSetDTR(port, true);
  // A change of RTS alone still sends a request, which repeats the DTR state; hence two 06h calls.
  PortSetRTS(port, true);
  EXPECT_EQ(port->ModemControl, 3);
  EXPECT_EQ(Functions(), (std::vector<u8>{0x06, 0x06}));
}

TEST_F(FossilDriverTest, StatusQueriesAskTheDriverEveryTime) {
  Open();
  EXPECT_TRUE(PortCarrier(port));
  EXPECT_TRUE(PortTxReady(port));
  EXPECT_TRUE(PortTxEmpty(port));
  EXPECT_FALSE(PortCharReady(port));
  line->CallerSends("x");
  EXPECT_TRUE(PortCharReady(port));
  // 61h is 60h for a transmitter with room and nothing left to send, plus 1 for a waiting byte.
  // Reading the field makes no request, while PortLineStatus on the next line does.
  EXPECT_EQ(port->LineStatus, 0x61);
  EXPECT_EQ(PortLineStatus(port), 0x61);
  line->SetCarrier(false);
  EXPECT_FALSE(PortCarrier(port));
  EXPECT_EQ(PortModemStatus(port) & 0x80, 0);
  // Eight queries so far and eight 03h requests: no answer is taken from the record.
  EXPECT_EQ(Functions(), std::vector<u8>(8, 0x03));

  line->SetCarrier(true);
  // With a receive window of 0 the caller takes nothing, so 4095 characters fill the transmit
  // buffer and both transmit queries turn false.
  line->SetReceiveWindow(0);
  for (int i = 0; i < 4095; ++i) PortPutChar(port, 'x');
  EXPECT_FALSE(PortTxReady(port));
  EXPECT_FALSE(PortTxEmpty(port));
}

// The driver is asked for its status first, because function 02h waits for a byte when there is
// none. With nothing waiting, the call ends after 03h with error 12922 and leaves the caller's
// variable alone.
TEST_F(FossilDriverTest, GetCharTakesTheNextByte) {
  Open();
  u8 b = 77;
  PortGetChar(port, b);
  EXPECT_EQ(PortError, 12922);
  EXPECT_EQ(reported, std::vector<u16>{12922});
  EXPECT_EQ(b, 77) << "unchanged";
  EXPECT_EQ(Functions(), std::vector<u8>{0x03});

  line->CallerSends("ab");
  PortGetChar(port, b);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(b, 'a');
  EXPECT_EQ(port->LineStatus, 0);  // AH of the receive reply
  EXPECT_EQ(Functions(), (std::vector<u8>{0x03, 0x02}));
}

TEST_F(FossilDriverTest, GetCharReceiveErrors) {
  struct Case {
    u16 ax;
    u8 byte;
    u16 error;
  };
  Open();
  // AH with its three low bits set says nothing was received.
  for (const Case c : {Case{0x0741, 255, 12923}, Case{0xFFFF, 255, 12923}, Case{0x0641, 0x41, 0}}) {
    SCOPED_TRACE(c.ax);
    reported.clear();
    // The 61h in the status reply says that a byte is waiting; without that bit PortGetChar would
    // stop before the receive call this test is about. In the replies, AH 07h has all three low
    // bits set and is an error, while 06h has two of them and lets 41h through.
    answer = [&c](pc::Registers& r) { r.ax = r.ah() == 0x03 ? 0x6188 : c.ax; };
    u8 b = 0;
    PortGetChar(port, b);
    answer = nullptr;
    EXPECT_EQ(b, c.byte);
    EXPECT_EQ(PortError, c.error);
    EXPECT_EQ(reported, c.error ? std::vector<u16>{c.error} : std::vector<u16>{});
  }
}

TEST_F(FossilDriverTest, PeekCharSeesOnlyTheOldestByte) {
  Open();
  u8 b = 7;
  PortPeekChar(port, b, 1);
  EXPECT_EQ(PortError, 12922);
  EXPECT_EQ(b, 7);
  line->CallerSends("pq");
  Pump();
  PortPeekChar(port, b, 1);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(b, 'p');
  PortPeekChar(port, b, 1);
  EXPECT_EQ(b, 'p') << "not taken";
  // Peeking uses function 0Ch directly, without a status request before it, even when the buffer
  // is empty.
  EXPECT_EQ(Functions(), (std::vector<u8>{0x0C, 0x0C, 0x0C}));
  // The driver can show just the next byte, so position 2 is refused with 18904 before any
  // request, and the variable is set to 255.
  PortPeekChar(port, b, 2);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(PortError, 18904);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(reported, (std::vector<u16>{12922, 18904}));
}

// With option 8192 on, as after Open, a character goes out by function 01h, which waits for room.
// With it off, 0Bh is used, which returns at once and can refuse the character, giving 12921.
TEST_F(FossilDriverTest, PutCharWaitsOrNotByOption8192) {
  Open();
  PortPutChar(port, 'w');
  EXPECT_EQ(PortError, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].ah, 0x01);
  EXPECT_EQ(requests[0].al, 'w');
  requests.clear();
  // AX of the reply to 01h is split over the record: AH becomes LineStatus and AL becomes
  // ModemStatus.
  EXPECT_EQ(port->LineStatus, 0x60);
  EXPECT_EQ(port->ModemStatus, 0xB8);

  PortOptionsOff(port, 8192);
  PortPutChar(port, 'n');
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(Functions(), std::vector<u8>{0x0B});
  Pump();
  EXPECT_EQ(line->TakeSent(), "wn");

  // Not accepted: the transmit buffer is full.
  line->SetReceiveWindow(0);
  // 4095 characters are accepted; the one after them finds no room.
  for (int i = 0; i < 4095; ++i) PortPutChar(port, 'x');
  ASSERT_EQ(PortError, 0);
  PortPutChar(port, 'x');
  EXPECT_EQ(PortError, 12921);
  EXPECT_EQ(reported, std::vector<u16>{12921});
}

// Function 0Fh sets all flow control in one byte, so switching the handshake has to send the
// software setting again. The handshake is 2, obeying XOFF is 1 and sending it is 8: SwFlow 3 with
// the handshake gives 8 + 1 + 2 = 11, and 9 without it. Switching on needs both option bits, 2 and
// 8.
TEST_F(FossilDriverTest, HardwareFlowControl) {
  struct Case {
    const char* name;
    u8 sw_flow;
    bool enable;
    u16 options;
    u8 al;  // 0xFF: no request
    u8 hw_mask;
    u16 error;
  };
  const Case cases[] = {
      {"on, software flow off", 0, true, 10, 2, 1, 0},
      {"on, software flow both ways", 3, true, 10, 11, 1, 0},
      {"on, only sending XOFF", 1, true, 10, 10, 1, 0},
      {"on without CTS", 0, true, 2, 0xFF, 0, 8904},
      {"on without RTS", 0, true, 8, 0xFF, 0, 8904},
      {"off keeps software flow", 3, false, 0, 9, 0, 0},
      {"off", 0, false, 10, 0, 0, 0},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in the record directly, so that the one request counted below belongs to PortSetHwFlow.
    port->SwFlow = c.sw_flow;
    port->HwMask = 0;
    reported.clear();
    PortSetHwFlow(port, c.enable, 4000, 500, c.options);
    EXPECT_EQ(PortError, c.error);
    if (c.al == 0xFF) {
      EXPECT_TRUE(requests.empty());
      EXPECT_EQ(reported, std::vector<u16>{c.error});
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].ah, 0x0F);
      EXPECT_EQ(requests[0].al, c.al);
    }
    requests.clear();
    EXPECT_EQ(port->HwMask, c.hw_mask);
    EXPECT_EQ(PortHwFlowState(port), c.hw_mask);
  }
}

// The counterpart of the hardware test: here the handshake already in HwMask must survive. Option
// 1 becomes 8 in the request and option 2 becomes 1, so "off" with HwMask 1 still sends 2. When
// switching off, the options passed do not matter.
TEST_F(FossilDriverTest, SoftwareFlowControl) {
  struct Case {
    const char* name;
    u8 hw_mask;
    bool enable;
    u8 options;
    u8 al;
    u8 sw_flow;
  };
  const Case cases[] = {
      {"send XOFF", 0, true, 1, 8, 1},
      {"obey XOFF", 0, true, 2, 1, 2},
      {"both, with the handshake", 1, true, 3, 11, 3},
      {"off, handshake stays", 1, false, 3, 2, 0},
      {"off", 0, false, 3, 0, 0},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port->HwMask = c.hw_mask;
    port->SwFlow = 0;
    PortSetSwFlow(port, c.enable, 100, 50, c.options);
    EXPECT_EQ(PortError, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ah, 0x0F);
    EXPECT_EQ(requests[0].al, c.al);
    requests.clear();
    EXPECT_EQ(port->SwFlow, c.sw_flow);
    EXPECT_EQ(PortSwFlowState(port), c.sw_flow ? 1 : 0);
  }
}

// The handshake the door asks for reaches the resident driver: its full
// receive buffer drops RTS towards the caller.
TEST_F(FossilDriverTest, HandshakeOnDropsRtsWhenTheDriversBufferFills) {
  Open();
  PortHwFlowOn(port, 4000, 500, 10);
  // Sends exactly as many bytes as the receive buffer holds, and none are read, so the buffer is
  // full after pumping.
  line->CallerSends(std::string(pc::fossil::kReceiveSize, 'x'));
  Pump();
  EXPECT_FALSE(line->rts());
  // Emptying the buffer makes room again, and RTS has to come back without another flow control
  // request.
  PortFlushIn(port);
  Pump();
  EXPECT_TRUE(line->rts());
}

// Without option 4000h the free count is a yes or no: 65535 when more than 90 whole per cent is
// free, else 0. 3687 of 4096 is 90 per cent and gives 0; 3728 is 91 and gives 65535. Option 8000h
// allows for a driver that keeps one byte in reserve, so 4095 free of 4096 counts as empty; 3800
// free still means 296 used.
TEST_F(FossilDriverTest, BufferStatusFromTheInformationBlock) {
  struct Case {
    const char* name;
    u16 options;
    u16 tx_size, tx_free;
    u16 out_free, out_used;
  };
  const Case cases[] = {
      {"nearly empty", 0xA077, 4096, 3800, 65535, 296},
      {"not nearly empty", 0xA077, 4096, 3600, 0, 496},
      {"90 per cent free is not more than 90", 0xA077, 4096, 3687, 0, 409},
      {"just over 90 per cent", 0xA077, 4096, 3728, 65535, 368},
      {"no transmit buffer", 0xA077, 0, 0, 0, 0},
      {"one byte queued, reserve compensated", 0xA077, 4096, 4095, 65535, 0},
      {"true free", 0xE077, 4096, 3800, 3800, 296},
      {"true free, empty with one byte in reserve", 0xE077, 4096, 4095, 4096, 0},
      {"true free, no reserve", 0x6077, 4096, 4095, 4095, 1},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port->Options = c.options;
    answer = [&c](pc::Registers& r) {
      const pc::FarPtr at{r.es, r.di};
      EXPECT_EQ(r.cx, 21);
      // The block has to be filled with 255 beforehand, so that any field a driver does not write
      // holds a known value.
      for (u16 i = 0; i < 21; ++i) EXPECT_EQ(pc::Peek8(at.Plus(i)), 255) << "filled before the request";
      // Offsets 8 and 10 are the size and free space of the receive buffer, 12 and 14 those of the
      // transmit buffer. 1000 less 900 gives the 100 bytes used that are expected below.
      pc::Poke16(at.Plus(8), 1000);
      pc::Poke16(at.Plus(10), 900);
      pc::Poke16(at.Plus(12), c.tx_size);
      pc::Poke16(at.Plus(14), c.tx_free);
      r.ax = 19;
    };
    u16 in_free = 1, out_free = 1, in_used = 1, out_used = 1;
    PortBufferStatus(port, in_free, out_free, in_used, out_used);
    answer = nullptr;
    EXPECT_EQ(PortError, 0);
    EXPECT_EQ(Functions(), std::vector<u8>{0x1B});
    EXPECT_EQ(in_free, 900);
    EXPECT_EQ(in_used, 100);
    EXPECT_EQ(out_free, c.out_free);
    EXPECT_EQ(out_used, c.out_used);
  }
}

// The count is worked out from the driver's information, as the record's own InCount stays 0 on a
// port without buffers.
TEST_F(FossilDriverTest, InCountIsTheDriversReceiveCount) {
  Open();
  EXPECT_EQ(PortInCount(port), 0);
  line->CallerSends("12345");
  Pump();
  EXPECT_EQ(PortInCount(port), 5);
  EXPECT_EQ(port->InCount, 0) << "the record holds no bytes";
}

TEST_F(FossilDriverTest, FlushesPurgeTheDriversBuffers) {
  struct Case {
    bool receive, transmit;
    std::vector<u8> functions;
  };
  Open();
  // 0Ah purges the receive buffer and 09h the transmit buffer. With both flags set, receive goes
  // first; with neither, no request is made.
  const Case cases[] = {
      {true, false, {0x0A}}, {false, true, {0x09}}, {true, true, {0x0A, 0x09}}, {false, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.functions.size());
    PortFlushBuffers(port, c.receive, c.transmit);
    EXPECT_EQ(PortError, 0);
    EXPECT_EQ(Functions(), c.functions);
  }
  line->CallerSends("old");
  Pump();
  PortFlushIn(port);
  EXPECT_FALSE(PortCharReady(port));
}

// Some operations fail with 18911 and others do nothing at all. PortSetUart takes a port number
// and no record, so its error is set without going through this port's ErrorProc.
TEST_F(FossilDriverTest, OperationsTheDriverDoesNotOffer) {
  struct Case {
    const char* name;
    std::function<void(PortRecord*)> call;
    u16 error;      // PortError afterwards
    bool reported;  // through the port's ErrorProc
  };
  const Case cases[] = {
      {"send break", [](PortRecord* p) { PortSendBreak(p); }, 18911, true},
      {"flow characters", [](PortRecord* p) { PortSetFlowChars(p, 1, 2, true); }, 18911, true},
      {"UART addresses", [](PortRecord*) { PortSetUart(0, 0x3F8, 4, 0x0C); }, 18911, false},
      {"activate", [](PortRecord* p) { PortActivate(p, true); }, 1234, false},
      {"deactivate", [](PortRecord* p) { PortDeactivate(p, true); }, 1234, false},
      {"save state", [](PortRecord* p) {
         UartState s;
         PortSaveState(p, s);
       }, 1234, false},
      {"restore state", [](PortRecord* p) {
         UartState s;
         PortRestoreState(p, s);
       }, 1234, false},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reported.clear();
    // A value no operation here produces: still finding 1234 afterwards shows that the call did
    // not touch PortError.
    PortError = 1234;
    c.call(port);
    EXPECT_EQ(PortError, c.error);
    EXPECT_EQ(reported, c.reported ? std::vector<u16>{c.error} : std::vector<u16>{});
    EXPECT_TRUE(requests.empty());
  }
  // Both start false, so the true values below were written by the call: it reports an error and
  // still answers that both lines are on.
  bool dtr = false, rts = false;
  PortGetModem(port, dtr, rts);
  EXPECT_EQ(PortError, 18911);
  EXPECT_TRUE(dtr);
  EXPECT_TRUE(rts);
}

TEST_F(FossilDriverTest, CloseFreesTheRecordAndLeavesTheDriverAlone) {
  PortRecord* nil = nullptr;
  PortClose(nil);
  EXPECT_EQ(nil, nullptr);
  Open();
  PortClose(port);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(PortTable[9], nullptr);
  // Function 05h would deinitialise the driver; closing leaves it out, so the resident FOSSIL goes
  // on serving the port and DTR stays up.
  EXPECT_TRUE(requests.empty()) << "no deinitialisation";
  EXPECT_TRUE(line->dtr());
}

TEST_F(FossilDriverTest, ExitProcedureClosesAFossilPortWhateverDriverIsInTheTable) {
  Open();
  // The exit procedure frees the record, so TearDown must not find a pointer to it and close it
  // again.
  port = nullptr;  // left open
  // Changes the table the port API calls through, while the record still carries the
  // FossilPortClose it was given at the open.
  UseUartDriver();
  EXPECT_EQ(testing_vpc::HaltLevel([] { pc::rt::Halt(0); }), 0);
  EXPECT_EQ(PortTable[9], nullptr);
}

// The port API's waits and string input work on a port that cannot be
// peeked at: byte by byte through the driver.
TEST_F(FossilDriverTest, PortApiWaitsOverTheDriver) {
  Open();
  line->CallerSends("RING\r\nCONNECT 2400\r\n");
  // Takes everything up to and including "CONNECT", "RING" with it. The string input then reads "
  // 2400\r", its terminator included, which leaves the "\n" for PortGetCharWait.
  PortWaitString(port, "CONNECT", 18);
  EXPECT_EQ(PortError, 0);
  pc::String s;
  PortGetStringWait(port, s, 0, MakeCharSet("\r"), 18);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(s.view(), " 2400\r");
  u8 b = 0;
  PortGetCharWait(port, b, 18);
  EXPECT_EQ(b, '\n');
  PortDrainOut(port, 18);
  EXPECT_EQ(PortError, 0);
}

}  // namespace
