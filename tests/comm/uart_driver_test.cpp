// The UART driver against the virtual PC's UART and 8259 models, with an
// in-memory line as the caller's end of the wire.
#include <string>
#include <vector>

#include "tests/comm/uart_test_support.h"

namespace {

using pc::u16;
using pc::u8;
using testing_comm::Divisor;
using testing_comm::OwnUart;
using testing_comm::PortTest;
using testing_comm::Reg;
using testing_comm::RingPort;
using testing_comm::ServiceUntil;
using testing_comm::SetDivisor;
using testing_comm::SetReg;

constexpr u16 kCom1 = 0x3F8;

// Adds to PortTest what the driver tests compare before and after an open: an interrupt vector to
// find again and the mask registers of both 8259s.
class UartTest : public PortTest {
 protected:
  // Gives a vector value that is none of the driver's entry points, so a vector that was put back
  // can be told from one left behind. The tests compare the pointer only.
  pc::FarPtr OldHandler() { return pc::RegisterFarHandler("earlier COM handler", nullptr); }
  // A set bit masks its line. IRQ 4 is bit 4, so opening COM1 turns FFh into EFh.
  u8 MasterMask() { return pc::PortIn8(0x21); }
  // Bits 0 to 7 stand for IRQ 8 to 15 here, so IRQ 10 is bit 2.
  u8 SlaveMask() { return pc::PortIn8(0xA1); }
  // Opens as the door kit does: line settings kept, DTR and RTS raised
  // (the caller's end sends only while RTS is up).
  PortRecord* OpenWithLinesUp(u8 com, u16 in_size = 100, u16 out_size = 100) {
    PortRecord* p = nullptr;
    PortOpenKeep(p, com, in_size, out_size);
    // Returns before the line calls, so they get no null record and PortError still holds the
    // reason the open failed.
    if (p == nullptr) return nullptr;
    PortSetDTR(p, true);
    PortSetRTS(p, true);
    return p;
  }
};

// ---- detection ------------------------------------------------------------------

TEST_F(UartTest, TypeTellsTheModelsApart) {
  struct Case {
    pc::UartModel model;
    u8 want;
  } cases[] = {
      {pc::UartModel::k8250B, Uart8250B},
      {pc::UartModel::k16450, Uart16450},
      {pc::UartModel::k16550, Uart16550},
      {pc::UartModel::k16550A, Uart16550A},
  };
  for (const Case& c : cases) {
    pc::AttachMemoryLine(1, c.model);
    EXPECT_EQ(UartType(kCom1, true), c.want) << int(c.model);
  }
  EXPECT_EQ(UartType(0x2F8, true), UartNone);  // nothing at COM2
}

// A 16550A shows the FIFO bits in its interrupt identification register only while the FIFO is on.
// A test for the type may therefore have to switch it on, and both starting states are tried to
// see that it is put back.
TEST_F(UartTest, TypeTestLeavesThe16550AFifoAsItFoundIt) {
  pc::AttachMemoryLine(1);
  UartSetFifo(kCom1, false, 0);
  EXPECT_EQ(UartType(kCom1, false), Uart16550A);
  EXPECT_FALSE(UartFifoOn(kCom1));
  UartSetFifo(kCom1, true, 1);
  EXPECT_EQ(UartType(kCom1, false), Uart16550A);
  EXPECT_TRUE(UartFifoOn(kCom1));
}

// Answers int 15h function C0h with a configuration table at 0070:0000.
bool g_config_service = true;
pc::FarPtr g_config_table{0x0070, 0};
// Carry set means the call is not supported. Otherwise ES:BX points to the table, where the tests
// poke the model at offset 2 and the submodel at offset 3.
void ConfigService(pc::Registers& r) {
  if (r.ah() != 0xC0 || !g_config_service) {
    r.set_carry(true);
    return;
  }
  r.es = g_config_table.seg;
  r.bx = g_config_table.ofs;
  r.set_carry(false);
}

// The first row has the same table as the fourth, which is accepted; only the BIOS model byte
// differs, so FEh alone must settle the answer. The two FCh tables differ only in submodel: 4 is
// accepted and 3 is not.
TEST_F(UartTest, Ps2MachinesAreKnownByModelByteAndConfigurationTable) {
  struct Case {
    u8 model_byte;
    bool service;
    bool nil_table;
    u8 table_model, submodel;
    bool want;
  } cases[] = {
      {0xFE, true, false, 0xF8, 0x00, false},  // PC/XT: not even asked
      {0xFC, false, false, 0xF8, 0x00, false},  // no configuration service
      {0xFC, true, true, 0xF8, 0x00, false},    // service answers nil
      {0xFC, true, false, 0xF8, 0x00, true},
      {0xFC, true, false, 0xF8, 0x80, false},   // submodel 128: not a PS/2 bus
      {0xFC, true, false, 0xFC, 0x04, true},
      {0xFC, true, false, 0xFC, 0x03, false},
  };
  pc::SetIntVec(0x15, pc::RegisterFarHandler("test int 15h", ConfigService));
  for (const Case& c : cases) {
    pc::Poke8(pc::kBiosModelByte, c.model_byte);
    g_config_service = c.service;
    // The nil row answers with carry clear and a nil pointer, so a check of carry alone would not
    // be enough.
    g_config_table = c.nil_table ? pc::kNil : pc::FarPtr{0x0070, 0};
    pc::Poke8(pc::FarPtr{0x0070, 2}, c.table_model);
    pc::Poke8(pc::FarPtr{0x0070, 3}, c.submodel);
    EXPECT_EQ(IsPs2Machine(), c.want) << std::hex << int(c.model_byte) << " " << int(c.table_model) << " "
                                      << int(c.submodel);
  }
}

// Mode 2 lets the machine decide, mode 0 takes 3220h and mode 1 takes 3E8h whatever the machine
// is. Rows three and four pair a mode with the opposite machine to show that the mode wins.
TEST_F(UartTest, Com3AddressesFollowTheModeAndTheMachine) {
  struct Case {
    u8 mode;
    bool ps2;
    u16 base;
    u8 irq, vector;
  } cases[] = {
      {2, false, 0x03E8, 4, 0x0C},
      {2, true, 0x3220, 3, 0x0B},
      {0, false, 0x3220, 3, 0x0B},
      {1, true, 0x03E8, 4, 0x0C},
  };
  pc::SetIntVec(0x15, pc::RegisterFarHandler("test int 15h", ConfigService));
  pc::AttachMemoryLine(3);  // a UART at 3E8
  for (const Case& c : cases) {
    Com34AddressMode = c.mode;
    // The configuration table stays the same for every row. Model byte FEh ends the PS/2 test
    // before the table counts, so this byte alone switches the machine.
    pc::Poke8(pc::kBiosModelByte, c.ps2 ? 0xF8 : 0xFE);
    g_config_service = true;
    g_config_table = pc::FarPtr{0x0070, 0};
    pc::Poke8(pc::FarPtr{0x0070, 2}, 0xF8);
    pc::Poke8(pc::FarPtr{0x0070, 3}, 0);
    PortRecord* p = nullptr;
    PortOpenKeep(p, 2, 100, 100);
    // The tables are checked even where the open fails: the addresses are chosen before the driver
    // looks for a UART there.
    EXPECT_EQ(ComBase[2], c.base) << int(c.mode) << c.ps2;
    EXPECT_EQ(ComIrq[2], c.irq) << int(c.mode) << c.ps2;
    EXPECT_EQ(ComVector[2], c.vector) << int(c.mode) << c.ps2;
    if (c.base == 0x03E8) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->Base, 0x03E8);
      EXPECT_EQ(p->Irq, 4);
      PortClose(p);
    } else {
      EXPECT_EQ(PortError, PeNoUart);  // nothing answers at 3220
      EXPECT_EQ(p, nullptr);
    }
  }
}

// ---- the address tables ----------------------------------------------------------

TEST_F(UartTest, SetUartFillsInTheOtherOfIrqAndVector) {
  struct Case {
    u8 com;
    u16 base;
    u8 irq, vector;
    u16 want_base;
    u8 want_irq, want_vector, want_mode;
  } cases[] = {
      {2, 0x02E8, 5, 0, 0x02E8, 5, 0x0D, 3},
      {0, 0, 10, 0, 0x03F8, 10, 0x72, 2},
      {0, 0, 0, 0x77, 0x03F8, 15, 0x77, 2},
      {1, 0, 0, 0x0F, 0x02F8, 7, 0x0F, 2},
      {3, 0x3000, 11, 0x50, 0x3000, 11, 0x50, 3},
  };
  for (const Case& c : cases) {
    // Each row needs the default tables and mode again: the first row leaves mode 3, and the
    // second expects 2. The pair keeps the calls balanced with the framework's own SetUp and
    // TearDown.
    TearDown();
    SetUp();
    PortSetUart(c.com, c.base, c.irq, c.vector);
    EXPECT_EQ(PortError, 0);
    EXPECT_EQ(ComBase[c.com], c.want_base) << int(c.com);
    EXPECT_EQ(ComIrq[c.com], c.want_irq) << int(c.com);
    EXPECT_EQ(ComVector[c.com], c.want_vector) << int(c.com);
    EXPECT_EQ(Com34AddressMode, c.want_mode) << int(c.com);
  }
}

// With the mode still at 2, an open would put COM3 back to 3E8h or 3220h. The second round shows
// that closing does not bring the defaults back either.
TEST_F(UartTest, OpensKeepTheAddressesSetUartGave) {
  pc::AttachMemoryLine(4);  // a UART at 2E8
  PortSetUart(2, 0x02E8, 5, 0);
  for (int round = 0; round < 2; ++round) {
    PortRecord* p = nullptr;
    PortOpenKeep(p, 2, 100, 100);
    ASSERT_EQ(PortError, 0);
    EXPECT_EQ(p->Base, 0x02E8);
    EXPECT_EQ(p->Irq, 5);
    EXPECT_EQ(p->Vector, 0x0D);
    // The entry point goes with the port's place in PortTable, not its COM number: COM3 is the
    // only open port, so it has entry 1.
    EXPECT_EQ(pc::GetIntVec(0x0D), UartEntryPoint(1));
    PortClose(p);
  }
}

// ---- open and close -----------------------------------------------------------------

TEST_F(UartTest, OpenTakesThePortAndCloseGivesBackWhatItFound) {
  struct Case {
    bool fifo_before;
    u16 options;
    u8 want_mcr;
  } cases[] = {
      {false, 119, 0x00},
      {true, 119, 0x00},
      {false, 119 & ~32, 0x01},  // the door kit's setting: DTR as found
  };
  // The port is set up as a board might leave it, opened, changed in every setting, closed, and
  // then compared with the start. All values found before the open must differ from those set
  // during it, or a missing restore would pass unseen.
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    pc::AttachMemoryLine(1);
    pc::FarPtr old = OldHandler();
    pc::SetIntVec(0x0C, old);
    // Everything is masked beforehand, so the EFh seen after the open shows that only IRQ 4 was
    // let through.
    pc::PortOut8(0x21, 0xFF);
    SetReg(kCom1, 3, 0x1B);  // 8 data bits, even parity, 1 stop bit
    SetDivisor(kCom1, 48);   // 2400 baud
    SetReg(kCom1, 1, 0);
    // DTR up and RTS down. Option 32 decides what closing makes of it: with it DTR ends down
    // (00h), without it the register comes back as 01h.
    SetReg(kCom1, 4, 0x01);
    UartSetFifo(kCom1, c.fifo_before, 8);

    PortRecord* p = nullptr;
    PortOpenKeep(p, 0, 100, 100);
    ASSERT_EQ(PortError, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PortTable[1], p);
    EXPECT_EQ(pc::GetIntVec(0x0C), UartEntryPoint(1));
    EXPECT_EQ(MasterMask(), 0xEF);
    EXPECT_EQ(Reg(kCom1, 1), IerIdle);
    // Bit 3 is OUT2, which on a PC connects the UART's interrupt output to the controller; without
    // it no interrupt would arrive.
    EXPECT_EQ(Reg(kCom1, 4) & 0x08, 0x08);
    EXPECT_EQ(p->Baud, 2400);
    EXPECT_EQ(p->Parity, 2);
    EXPECT_EQ(p->DataBits, 8);
    EXPECT_EQ(p->StopBits, 1);

    // What the program does meanwhile is undone.
    PortSetLine(p, 9600, 0, 7, 2);
    PortSetDTR(p, false);
    // Set to the opposite of what was found, so that both FIFO rows give the close something to
    // undo.
    UartSetFifo(kCom1, !c.fifo_before, 14);
    // Changed only now, after the open, because closing reads the options from the record at that
    // moment.
    p->Options = c.options;
    PortClose(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(PortTable[1], nullptr);
    EXPECT_EQ(Reg(kCom1, 3), 0x1B) << c.fifo_before;
    EXPECT_EQ(Divisor(kCom1), 48) << c.fifo_before;
    EXPECT_EQ(Reg(kCom1, 1), 0) << c.fifo_before;
    EXPECT_EQ(Reg(kCom1, 4), c.want_mcr) << c.options;
    EXPECT_EQ(UartFifoOn(kCom1), c.fifo_before);
    EXPECT_EQ(pc::GetIntVec(0x0C), old);
    EXPECT_EQ(MasterMask(), 0xFF);
  }
}

// Each row stops the open at another stage. A 9-byte receive buffer is just under the limit, since
// another test opens with 10. Whatever the stage, the vector, the mask and the port table must be
// as before.
TEST_F(UartTest, FailedOpensLeaveNothingBehind) {
  struct Case {
    const char* name;
    u8 com;
    u16 in_size, out_size;
    int heap_failures;
    bool table_full;
    u16 error;
  } cases[] = {
      {"receive buffer too small", 0, 9, 100, 0, false, PeBufferSize},
      {"transmit buffer too large", 0, 100, 65522, 0, false, PeBufferSize},
      {"no UART at the address", 1, 100, 100, 0, false, PeNoUart},
      {"no memory", 0, 100, 100, 1, false, PeNoMemory},
      {"every UART entry taken", 0, 100, 100, 0, true, PeNoEntry},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    pc::AttachMemoryLine(1);
    pc::FarPtr old = OldHandler();
    pc::SetIntVec(0x0C, old);
    u8 mask = MasterMask();
    RingPort others;
    // One record fills all eight entries; only its address matters, because the table is
    // afterwards compared with the same pointer.
    if (c.table_full)
      for (int i = 1; i <= 8; ++i) PortTable[i] = others.p();
    pc::rt::SimulateHeapFull(c.heap_failures);
    // Starts non-null, so the null checked below must have been stored by the failed open.
    PortRecord* p = others.p();
    PortOpenKeep(p, c.com, c.in_size, c.out_size);
    pc::rt::SimulateHeapFull(0);
    EXPECT_EQ(PortError, c.error) << c.name;
    EXPECT_EQ(p, nullptr) << c.name;
    EXPECT_EQ(pc::GetIntVec(0x0C), old) << c.name;
    EXPECT_EQ(MasterMask(), mask) << c.name;
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(PortTable[i], c.table_full ? others.p() : nullptr) << c.name;
  }
}

TEST_F(UartTest, OpenWithABadBaudRateUndoesTheOpen) {
  pc::AttachMemoryLine(1);
  pc::FarPtr old = OldHandler();
  pc::SetIntVec(0x0C, old);
  PortRecord* p = nullptr;
  // The port itself opens, and only then is 5 baud refused, so the entry and the vector already
  // taken have to be given back.
  PortOpen(p, 0, 5, 0, 8, 1, 100, 100, UartDefaultOptions);
  EXPECT_EQ(PortError, 18903);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(PortTable[1], nullptr);
  EXPECT_EQ(pc::GetIntVec(0x0C), old);

  PortOpen(p, 0, 38400, 0, 8, 1, 100, 100, UartDefaultOptions | 4096);
  ASSERT_EQ(PortError, 0);
  // Entry 1 again: the refused open above did not keep it.
  EXPECT_EQ(p->TableIndex, 1);
  EXPECT_EQ(p->Options, UartDefaultOptions);  // 4096 stays the driver's
  EXPECT_EQ(Reg(kCom1, 4) & 3, 3);            // option 64: DTR and RTS up
  PortClose(p);
}

TEST_F(UartTest, ProgramExitClosesAnOpenPortThroughItsDriver) {
  pc::AttachMemoryLine(1);
  pc::FarPtr old = OldHandler();
  pc::SetIntVec(0x0C, old);
  u8 mask = MasterMask();
  PortRecord* p = nullptr;
  PortOpenKeep(p, 0, 100, 100);
  ASSERT_EQ(PortError, 0);
  // Takes the current driver away before the exit, so the port can be closed only through the
  // driver kept with it.
  UseNoDriver();
  EXPECT_EQ(testing_vpc::HaltLevel([] { pc::rt::Halt(0); }), 0);
  EXPECT_EQ(PortTable[1], nullptr);
  EXPECT_EQ(pc::GetIntVec(0x0C), old);
  // Closing leaves IRQ 4 masked, whatever its bit was before the open.
  EXPECT_EQ(MasterMask(), mask | 0x10);
}

// ---- line settings ------------------------------------------------------------------

TEST_F(UartTest, LineSettingsReadBackFromTheHardware) {
  struct Case {
    pc::i32 baud;
    u8 parity, data_bits, stop_bits;
    pc::i32 want_baud;
    u16 want_divisor;
  } cases[] = {
      {9600, 2, 7, 1, 9600, 12},
      {0, 1, 8, 2, 9600, 12},  // baud 0: only the frame changes
      {115200, 3, 5, 1, 115200, 1},
      {300, 4, 6, 2, 300, 384},
      {2400, 0, 8, 1, 2400, 48},
  };
  pc::AttachMemoryLine(1);
  PortRecord* p = nullptr;
  PortOpenKeep(p, 0, 100, 100);
  ASSERT_EQ(PortError, 0);
  for (const Case& c : cases) {
    PortSetLine(p, c.baud, c.parity, c.data_bits, c.stop_bits);
    EXPECT_EQ(PortError, 0);
    pc::i32 baud = 0;
    // No row expects 9, so a value that PortGetLine failed to store would show.
    u8 parity = 9, data_bits = 9, stop_bits = 9;
    PortGetLine(p, baud, parity, data_bits, stop_bits, true);
    EXPECT_EQ(baud, c.want_baud) << c.baud;
    EXPECT_EQ(parity, c.parity) << c.baud;
    EXPECT_EQ(data_bits, c.data_bits) << c.baud;
    EXPECT_EQ(stop_bits, c.stop_bits) << c.baud;
    EXPECT_EQ(Divisor(kCom1), c.want_divisor) << c.baud;
  }
  // The last row left 2400 baud and 8 data bits, no parity, 1 stop bit: divisor 48 and line
  // control 03h. The calls ask for 7 data bits, which would give 02h, so an unchanged 03h shows
  // that a bad baud rate is refused before the frame is touched.
  for (pc::i32 bad : {9, 115201}) {
    PortSetLine(p, bad, 0, 7, 1);
    EXPECT_EQ(PortError, 18903) << bad;
    EXPECT_EQ(Divisor(kCom1), 48) << bad;
    EXPECT_EQ(Reg(kCom1, 3), 0x03) << bad;
  }
  PortClose(p);
}

// ---- moving bytes -----------------------------------------------------------------------

TEST_F(UartTest, QueuedBytesGoOutAndTheTransmitInterruptStopsWithTheLast) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  PortRecord* p = nullptr;
  PortOpenKeep(p, 0, 100, 100);
  ASSERT_EQ(PortError, 0);
  std::string text = "Welcome to the application form, caller!\r\n";
  for (char c : text) PortPutChar(p, u8(c));
  // Waits at most 18 ticks, about a second, for the ring to empty.
  PortDrainOut(p, 18);
  EXPECT_EQ(PortError, 0);
  // An empty ring does not mean the last byte has left the chip, so the line is read only after
  // the transmitter is empty too.
  ServiceUntil([&] { return PortTxEmpty(p); });
  EXPECT_EQ(line.TakeSent(), text);
  EXPECT_FALSE(p->TxIntOn);
  EXPECT_EQ(Reg(kCom1, 1), IerIdle);
  PortClose(p);
}

TEST_F(UartTest, ReceivedBytesReachTheRingThroughTheInterrupt) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  PortRecord* p = OpenWithLinesUp(0, 100, 100);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(PortError, 0);
  line.CallerSends("ATZ\rrest");
  pc::String s;
  // The string ends with the first character of the set and includes it; what follows stays in the
  // ring.
  PortGetStringWait(p, s, 0, MakeCharSet("\r"), 18);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(s.str(), "ATZ\r");
  u8 b = 0;
  // Positions count from 1, so the fourth byte of "rest" is its 't'. The call also waits for that
  // byte to arrive.
  PortPeekCharWait(p, b, 4, 18);
  EXPECT_EQ(b, 't');
  PortClose(p);
}

// A caller who types before the door has its port open (a key sent with
// the board's last words) finds his keys in the ring, in order: opening
// clears the chip's pending requests, not the bytes it holds. With the
// FIFO on (as a board may leave it) the chip holds the whole key; with it
// off, one byte and the rest on the line.
TEST_F(UartTest, BytesWaitingAtOpenAreKeptAsTheCallersKeys) {
  for (bool fifo : {true, false}) {
    pc::MemoryLine& line = pc::AttachMemoryLine(1);
    // C1h turns the FIFO on and sets its trigger level to 14 bytes, so the five bytes of the key
    // stay below it.
    if (fifo) SetReg(kCom1, 2, 0xC1);
    line.CallerSends("\x1b[5~k");
    // Of the five bytes sent, the chip takes all with the FIFO on and one with it off, which
    // leaves four on the line.
    ASSERT_TRUE(ServiceUntil([&] { return line.Unread() <= (fifo ? 0u : 4u); })) << fifo;
    PortRecord* p = OpenWithLinesUp(0, 100, 100);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(PortError, 0);
    std::string got;
    ASSERT_TRUE(ServiceUntil([&] {
      u8 b = 0;
      while (PortCharReady(p)) {
        PortGetChar(p, b);
        got += char(b);
      }
      return got.size() >= 5;
    })) << fifo << " got " << got.size();
    EXPECT_EQ(got, "\x1b[5~k") << fifo;
    EXPECT_EQ(p->Overflows, 0) << fifo;
    PortClose(p);
  }
}

// Thirty bytes go into a ring of ten. The first ten are kept and the later twenty are dropped and
// counted, so the oldest byte read is still '0'.
TEST_F(UartTest, AFullReceiveRingCountsTheLostBytesAndTellsThemWithTheNextByte) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  PortRecord* p = OpenWithLinesUp(0, 10, 100);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(PortError, 0);
  line.CallerSends("0123456789abcdefghijklmnopqrst");
  ASSERT_TRUE(ServiceUntil([&] { return line.Unread() == 0 && p->Overflows == 20; }));
  EXPECT_EQ(p->InCount, 10);
  u8 b = 0;
  PortGetChar(p, b);
  EXPECT_EQ(b, '0');
  // The byte is good even though PortError is set: the error tells of bytes lost elsewhere.
  // Telling it clears the count, so the next read reports 0.
  EXPECT_EQ(PortError, 12921);
  PortGetChar(p, b);
  EXPECT_EQ(b, '1');
  EXPECT_EQ(PortError, 0);
  PortClose(p);
}

TEST_F(UartTest, PeekCountsFromTheOldestByteAcrossTheEndOfTheRing) {
  RingPort port(10, 10);
  // No port is opened here, so the driver behind the Port calls is chosen by hand.
  UseUartDriver();
  port.Feed("abcdefgh");
  u8 b = 0;
  // Leaves "gh" at offsets 6 and 7. The next six bytes fill 8 and 9 and go on at 0 to 3, so
  // position 5, the 'k', is the first one past the end of the ring.
  for (int i = 0; i < 6; ++i) PortGetChar(port.p(), b);
  port.Feed("ijklmn");  // wraps at the end of the ring
  std::string seen;
  for (u16 i = 1; i <= 8; ++i) {
    PortPeekChar(port.p(), b, i);
    seen.push_back(char(b));
  }
  EXPECT_EQ(seen, "ghijklmn");
  PortPeekChar(port.p(), b, 9);
  // Peeking past the last byte gives 255 with an error, and position 0 is refused with a different
  // one. Neither takes anything out: the count is still 8.
  EXPECT_EQ(b, 255);
  EXPECT_EQ(PortError, 2922);
  PortPeekChar(port.p(), b, 0);
  EXPECT_EQ(PortError, 18904);
  EXPECT_EQ(port.rec.InCount, 8);
}

// ---- flow control -------------------------------------------------------------------------

TEST_F(UartTest, XoffFromTheCallerHoldsTheTransmitterUntilXon) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  PortRecord* p = OpenWithLinesUp(0, 100, 100);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(PortError, 0);
  // Option 1 sends Xoff and Xon for our own ring at the marks 80 and 20; option 2 obeys those of
  // the caller. 3 is both.
  PortSetSwFlow(p, true, 80, 20, 3);
  ASSERT_EQ(PortError, 0);
  EXPECT_EQ(PortSwFlowState(p), 1);

  line.CallerSends("\x13");
  ASSERT_TRUE(ServiceUntil([&] { return p->TxHeldByXoff; }));
  EXPECT_EQ(PortSwFlowState(p), 2);
  for (char c : std::string("HELD")) PortPutChar(p, u8(c));
  // Times out after 5 ticks, since the held bytes cannot leave; they stay queued and are not
  // thrown away.
  PortDrainOut(p, 5);
  EXPECT_EQ(PortError, 12923);
  EXPECT_EQ(line.TakeSent(), "");
  EXPECT_EQ(p->OutCount, 4);

  line.CallerSends("\x11");
  // The Xon has not been taken in yet. It arrives during this wait and starts the transmitter
  // again.
  PortDrainOut(p, 18);
  EXPECT_EQ(PortError, 0);
  ServiceUntil([&] { return PortTxEmpty(p); });
  EXPECT_EQ(line.TakeSent(), "HELD");
  EXPECT_EQ(PortSwFlowState(p), 1);
  EXPECT_EQ(p->InCount, 0);  // neither flow byte was stored
  PortClose(p);
}

TEST_F(UartTest, RtsDropsAtTheStopMarkAndRisesBelowTheResumeMarkWithNothingLost) {
  testing_comm::RecordingLine line;
  OwnUart own(&line, kCom1, 4);
  PortRecord* p = OpenWithLinesUp(0, 5000, 5000);
  ASSERT_NE(p, nullptr);
  // The line notes the ring's count at each pin change and so needs the record, which exists only
  // after the open. The changes made by raising DTR and RTS are then cleared, so the list starts
  // with the first drop.
  line.port = p;
  line.changes.clear();
  PortHwFlowOn(p, 4000, 500, 10);
  ASSERT_EQ(PortError, 0);

  std::string burst(20000, '\0');
  // The i / 251 term shifts the pattern as it goes, so a lost, doubled or swapped stretch does not
  // match its neighbour by chance.
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = char(i * 7 + i / 251);
  line.CallerSends(burst);
  std::string got;
  // The bound on spins ends the test with a failure instead of a hang if the line stays held.
  for (int spins = 0; got.size() < burst.size() && spins < 1000000; ++spins) {
    if (!PortCharReady(p)) {
      pc::Pc().ServicePoint();
      continue;
    }
    u8 b = 0;
    PortGetChar(p, b);
    ASSERT_EQ(PortError, 0);
    got.push_back(char(b));
  }
  EXPECT_EQ(got, burst);
  EXPECT_EQ(p->Overflows, 0);
  EXPECT_TRUE(line.rts());

  // The pin as the caller saw it: down each time 4000 bytes lay unread and
  // the next arrived, up each time reading brought the count below 500.
  ASSERT_GE(line.changes.size(), 8u);
  // Changes alternate, beginning with a drop. The mark is tested before the arriving byte is
  // stored, hence 4000 and not 4001; 499 is the first count below the resume mark. About 3,500
  // bytes pass between drops, so 20,000 bytes make at least four pairs.
  for (std::size_t i = 0; i < line.changes.size(); ++i) {
    const auto& c = line.changes[i];
    EXPECT_EQ(c.pin, 'R') << i;
    EXPECT_EQ(c.on, i % 2 == 1) << i;
    EXPECT_EQ(c.in_count, c.on ? 499 : 4000) << i;
  }
  PortClose(p);
}

// ---- the second interrupt controller -----------------------------------------------------

TEST_F(UartTest, Irq10UnmasksBothControllersAndEndsEveryInterruptOnBoth) {
  pc::MemoryLine line;
  OwnUart own(&line, 0x02E8, 10);
  PortSetUart(1, 0x02E8, 10, 0);
  pc::FarPtr old = OldHandler();
  pc::SetIntVec(0x72, old);
  pc::PortOut8(0x21, 0xFF);
  pc::PortOut8(0xA1, 0xFF);

  PortRecord* p = OpenWithLinesUp(1);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(PortError, 0);
  EXPECT_EQ(p->Vector, 0x72);
  EXPECT_EQ(pc::GetIntVec(0x72), UartEntryPoint(1));
  // Bit 2 of the slave is IRQ 10; bit 2 of the master is IRQ 2, through which the slave reports.
  // Both have to be open.
  EXPECT_EQ(SlaveMask(), 0xFB);
  EXPECT_EQ(MasterMask(), 0xFB);
  EXPECT_TRUE(PortOptionsAre(p, 4096));

  // More than one word is needed: an in-service bit left set on either controller would block the
  // next interrupt, and the second word would not arrive.
  for (const char* word : {"one\r", "two\r", "three\r"}) {
    line.CallerSends(word);
    pc::String s;
    PortGetStringWait(p, s, 0, MakeCharSet("\r"), 18);
    EXPECT_EQ(PortError, 0) << word;
    EXPECT_EQ(s.str(), word);
    EXPECT_EQ(pc::Pics()->master().isr(), 0) << word;
    EXPECT_EQ(pc::Pics()->slave().isr(), 0) << word;
  }
  PortClose(p);
  EXPECT_EQ(SlaveMask(), 0xFF);
  EXPECT_EQ(MasterMask(), 0xFB);  // the cascade stays open
  EXPECT_EQ(pc::GetIntVec(0x72), old);
}

TEST_F(UartTest, APortSharingItsBaseWithAnotherComNumberRestoresOnlyItsOwnVector) {
  // COM2 moved to 2E8, where COM4 sits by default.
  pc::MemoryLine line;
  OwnUart own(&line, 0x02E8, 10);
  // COM2 and COM4 now have the same base but different vectors, 72h and 0Bh. Finding the vector by
  // base address could pick the wrong one, so both are given known handlers and checked.
  PortSetUart(1, 0x02E8, 10, 0);
  pc::FarPtr old72 = pc::RegisterFarHandler("earlier IRQ 10 handler", nullptr);
  pc::FarPtr old0b = pc::RegisterFarHandler("earlier IRQ 3 handler", nullptr);
  pc::SetIntVec(0x72, old72);
  pc::SetIntVec(0x0B, old0b);
  for (bool restore_uart : {true, false}) {
    PortRecord* p = nullptr;
    PortOpenKeep(p, 1, 100, 100);
    ASSERT_EQ(PortError, 0);
    UartState shell;
    PortSaveState(p, shell);
    // The vector goes back to the earlier handler while the port is inactive, and activating it
    // must take the same vector again, not the one of COM4.
    PortDeactivate(p, true);
    EXPECT_EQ(pc::GetIntVec(0x72), old72);
    PortRestoreState(p, shell);
    PortActivate(p, true);
    EXPECT_EQ(pc::GetIntVec(0x72), UartEntryPoint(1));
    // The vector has to be given back with this option on or off.
    if (!restore_uart) PortOptionsOff(p, OptRestoreUart);
    PortClose(p);
    EXPECT_EQ(pc::GetIntVec(0x72), old72) << restore_uart;
    EXPECT_EQ(pc::GetIntVec(0x0B), old0b) << restore_uart;
  }
}

// ---- handshake settings, flow states and line errors on the rings alone -------------------

TEST_F(UartTest, LineErrorsAndLostBytesAreToldWithTheNextByteTakenOneAtATime) {
  struct Case {
    u8 line_status;
    u16 overflows;
    u16 error;
    u8 line_status_after;
    u16 overflows_after;
  } cases[] = {
      {2 | 4 | 8, 3, 12901, 0, 3},  // overrun first; lost bytes wait their turn
      {4 | 8, 0, 12902, 0, 0},
      {8 | 16, 0, 12903, 16, 0},    // break is not a line error and stays
      {0, 2, 12921, 0, 0},
      {1 | 32 | 64, 0, 0, 1 | 32 | 64, 0},
  };
  UseUartDriver();
  for (const Case& c : cases) {
    RingPort port;
    port.Feed("xy");
    port.rec.LineStatus = c.line_status;
    port.rec.Overflows = c.overflows;
    u8 b = 0;
    PortGetChar(port.p(), b);
    EXPECT_EQ(b, 'x') << int(c.line_status);
    EXPECT_EQ(PortError, c.error) << int(c.line_status);
    EXPECT_EQ(port.rec.LineStatus, c.line_status_after) << int(c.line_status);
    EXPECT_EQ(port.rec.Overflows, c.overflows_after) << int(c.line_status);
  }
}

// Options 1 and 2 hold the caller with DTR or RTS; 4 and 8 obey DSR or CTS; 16 to 128 invert them.
// So 10 = 2 + 8 watches CTS (modem status 16) and drives RTS (modem control 2). The refused rows
// have a mark below 10, a stop mark above the 5000-byte ring, or a resume mark above the stop
// mark.
TEST_F(UartTest, HardwareFlowOptionsChooseTheLinesAndTheirLevels) {
  struct Case {
    u16 options;
    u16 full, resume;
    u16 error;
    u8 check, expect, mask, active;
  } cases[] = {
      {10, 4000, 500, 0, 16, 16, 2, 2},                      // RTS/CTS, the door kit's
      {5, 4000, 500, 0, 32, 32, 1, 1},                       // DTR/DSR
      {15 | 16 | 32 | 64 | 128, 4000, 500, 0, 48, 0, 3, 0},  // all of them inverted
      {12, 0, 0, 0, 48, 48, 0, 0},                           // sending only: no marks needed
      {0, 4000, 500, 18904, 0, 0, 0, 0},
      {2, 9, 9, 18901, 0, 0, 0, 0},
      {2, 5001, 500, 18901, 0, 0, 0, 0},
      {2, 4000, 4001, 18901, 0, 0, 0, 0},
      {2, 4000, 9, 18901, 0, 0, 0, 0},
  };
  UseUartDriver();
  for (const Case& c : cases) {
    RingPort port(5000, 10);
    PortSetHwFlow(port.p(), true, c.full, c.resume, c.options);
    EXPECT_EQ(PortError, c.error) << c.options << " " << c.full << "/" << c.resume;
    EXPECT_EQ(port.rec.HwCheck, c.check) << c.options;
    EXPECT_EQ(port.rec.HwMask, c.mask) << c.options;
    // After a refusal only the check and mask fields matter: both are zero, so hardware flow is
    // off.
    if (c.error != 0) continue;
    EXPECT_EQ(port.rec.HwExpect, c.expect) << c.options;
    EXPECT_EQ(port.rec.HwActive, c.active) << c.options;
    EXPECT_EQ(port.rec.HwFull, c.full) << c.options;
    EXPECT_EQ(port.rec.HwResume, c.resume) << c.options;
    PortSetHwFlow(port.p(), false, 0, 0, 0);
    EXPECT_EQ(port.rec.HwCheck + port.rec.HwMask, 0) << c.options;
  }
}

// Both state calls answer 0 for off, 1 for flowing, 2 for our sending held, 3 for the caller held
// and 4 for both. With flow off, leftover held flags are ignored. TxHeld counts as held only at 1;
// the last hardware row has 2 and still reads as flowing.
TEST_F(UartTest, FlowStatesTellWhichSideIsHeld) {
  struct Case {
    u8 mask, check, tx_held;
    bool rx_held;
    u8 want;
  } hw[] = {
      {0, 0, 1, true, 0}, {2, 16, 0, false, 1}, {2, 0, 1, false, 2},
      {0, 16, 0, true, 3}, {2, 16, 1, true, 4}, {2, 16, 2, false, 1},
  };
  UseUartDriver();
  for (const Case& c : hw) {
    RingPort port;
    port.rec.HwMask = c.mask;
    port.rec.HwCheck = c.check;
    port.rec.TxHeld = c.tx_held;
    port.rec.RxHeld = c.rx_held;
    EXPECT_EQ(PortHwFlowState(port.p()), c.want) << int(c.mask) << int(c.check) << int(c.tx_held) << c.rx_held;
  }
  struct SwCase {
    u8 flow;
    bool xoff_sent, held;
    u8 want;
  } sw[] = {
      {0, true, true, 0}, {3, false, false, 1}, {2, false, true, 2}, {1, true, false, 3}, {3, true, true, 4},
  };
  for (const SwCase& c : sw) {
    RingPort port;
    port.rec.SwFlow = c.flow;
    port.rec.XoffSent = c.xoff_sent;
    port.rec.TxHeldByXoff = c.held;
    EXPECT_EQ(PortSwFlowState(port.p()), c.want) << int(c.flow) << c.xoff_sent << c.held;
  }
}

TEST_F(UartTest, SoftwareFlowSettingsAndFlowCharacters) {
  UseUartDriver();
  RingPort port(100, 10);
  port.rec.TxHeldByXoff = true;
  port.rec.XoffSent = true;
  // Option 1 needs marks that fit, and 101 is past the 100-byte ring, so the call is refused and
  // flow stays off.
  PortSetSwFlow(port.p(), true, 101, 20, 3);
  EXPECT_EQ(PortError, 18901);
  EXPECT_EQ(port.rec.SwFlow, 0);
  PortSetSwFlow(port.p(), true, 101, 20, 2);  // obeying the remote needs no marks
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(port.rec.SwFlow, 2);
  // Turning flow on starts afresh: holds left from before are cleared.
  EXPECT_FALSE(port.rec.TxHeldByXoff);
  EXPECT_FALSE(port.rec.XoffSent);

  PortSetFlowChars(port.p(), 'Q', 'Q', false);  // equal characters change nothing
  EXPECT_EQ(port.rec.XonChar, 17);
  EXPECT_EQ(port.rec.XoffChar, 19);
  PortSetFlowChars(port.p(), 'Q', 'S', false);
  EXPECT_EQ(port.rec.XonChar, 'Q');
  EXPECT_EQ(port.rec.XoffChar, 'S');

  port.rec.TxHeldByXoff = true;
  PortPutChar(port.p(), 'a');
  EXPECT_EQ(port.rec.OutCount, 1);  // held
  // Changing the characters alone keeps the hold. The last argument, true in the next call, lifts
  // it and starts the transmitter, so the waiting byte goes out.
  PortSetFlowChars(port.p(), 17, 19, false);
  EXPECT_TRUE(port.rec.TxHeldByXoff);
  PortSetFlowChars(port.p(), 17, 19, true);
  EXPECT_FALSE(port.rec.TxHeldByXoff);
  EXPECT_EQ(port.rec.OutCount, 0);  // released and sent
}

TEST_F(UartTest, ClearToSendGatesTheTransmitter) {
  UseUartDriver();
  RingPort port(100, 10);
  PortSetHwFlow(port.p(), true, 50, 20, 10);
  port.rec.ModemStatus = 0;  // CTS down
  PortPutChar(port.p(), 'a');
  EXPECT_EQ(port.rec.OutCount, 1);
  EXPECT_EQ(port.rec.TxHeld, 1);
  EXPECT_EQ(PortHwFlowState(port.p()), 2);
  port.rec.ModemStatus = 16;
  // Called by hand, because this record has no chip to raise an interrupt when CTS changes.
  PortStartTransmit(port.p());
  EXPECT_EQ(port.rec.OutCount, 0);
  EXPECT_EQ(port.rec.TxHeld, 0);
}

TEST_F(UartTest, XoffGoesOutAtTheStopMarkAndXonWhenReadingBringsTheCountBelowResume) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  PortRecord* p = OpenWithLinesUp(0, 100, 100);
  ASSERT_NE(p, nullptr);
  PortSetSwFlow(p, true, 20, 10, 1);
  ASSERT_EQ(PortError, 0);
  line.CallerSends("0123456789abcdefghij");
  ASSERT_TRUE(ServiceUntil([&] { return p->InCount == 20; }));
  EXPECT_EQ(line.TakeSent(), "");  // the mark is tested before a byte is stored
  line.CallerSends("K");
  ASSERT_TRUE(ServiceUntil([&] { return p->InCount == 21; }));
  EXPECT_EQ(line.TakeSent(), "\x13");
  EXPECT_EQ(PortSwFlowState(p), 3);
  u8 b = 0;
  // 21 - 11 = 10, which equals the resume mark and is not enough; the next read brings the count
  // to 9 and sends the Xon.
  for (int i = 0; i < 11; ++i) PortGetChar(p, b);
  EXPECT_EQ(line.TakeSent(), "");  // 10 left: not below the resume mark
  PortGetChar(p, b);
  ServiceUntil([&] { return PortTxEmpty(p); });
  EXPECT_EQ(line.TakeSent(), "\x11");
  EXPECT_EQ(PortSwFlowState(p), 1);
  PortClose(p);
}

TEST_F(UartTest, FlushingTheReceiveRingReleasesTheCallerHeldBack) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  PortRecord* p = OpenWithLinesUp(0, 100, 100);
  ASSERT_NE(p, nullptr);
  // Both kinds of flow control use the same marks, 20 and 10, so the 21st byte triggers both and a
  // single flush has to release both. The last 10 is the RTS/CTS option.
  PortHwFlowOn(p, 20, 10, 10);
  PortSetSwFlow(p, true, 20, 10, 1);
  ASSERT_EQ(PortError, 0);
  line.CallerSends("0123456789abcdefghijK");
  ASSERT_TRUE(ServiceUntil([&] { return p->InCount == 21; }));
  EXPECT_FALSE(line.rts());
  EXPECT_EQ(line.TakeSent(), "\x13");
  PortFlushIn(p);
  EXPECT_EQ(p->InCount, 0);
  EXPECT_FALSE(p->RxHeld);
  EXPECT_FALSE(p->XoffSent);
  EXPECT_TRUE(line.rts());
  EXPECT_TRUE(line.dtr());
  ServiceUntil([&] { return PortTxEmpty(p); });
  EXPECT_EQ(line.TakeSent(), "\x11");
  PortClose(p);
}

}  // namespace
