// The modem record: its start values, a failed allocation, and hang-up by
// dropping DTR.
#include "tests/comm/uart_test_support.h"

namespace {

using testing_comm::OwnUart;
using testing_comm::PortTest;
using testing_comm::RecordingLine;
using testing_comm::RingPort;

TEST_F(PortTest, ModemInitStartsTheRecordWithTheCommandLayerDefaults) {
  RingPort port;
  // The preset 77 makes the zero below meaningful: ModemInit has to clear PortError itself, not
  // just leave it alone.
  PortError = 77;
  ModemRecord* m = nullptr;
  ModemInit(m, port.p());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(m->Port, port.p());
  EXPECT_EQ(m->Prefix, "AT");
  EXPECT_TRUE(m->Text.empty());
  EXPECT_TRUE(m->WantResponse);
  EXPECT_FALSE(m->Verbal);
  EXPECT_EQ(m->LineEnd, 13);
  EXPECT_EQ(m->LineFeed, 10);
  EXPECT_EQ(m->SpeedEnd, '/');
  EXPECT_EQ(m->ShortTimeout, 182);
  EXPECT_EQ(m->LongTimeout, 1092);
  EXPECT_EQ(m->CmdDelay, 2);
  EXPECT_EQ(m->CmdEnd, 13);
  EXPECT_EQ(m->LastNumeric, -1);
  EXPECT_EQ(m->ConnectSpeed, 0);
  ModemDone(m);
}

// Codes handed to the ErrorProc, in order of arrival; a test that reads them clears the list
// first.
std::vector<pc::u16> g_codes;
void NoteCode(pc::u32, pc::u16& code) { g_codes.push_back(code); }

TEST_F(PortTest, ModemInitWithoutMemoryLeavesNilAndReportsOnThePort) {
  RingPort port;
  port.rec.ErrorProc = NoteCode;
  g_codes.clear();
  // The pointer starts out non-null, so finding nullptr afterwards proves that ModemInit wrote it
  // on the failure path. The address is no modem record and is never used as one.
  ModemRecord* m = reinterpret_cast<ModemRecord*>(&port);
  pc::rt::SimulateHeapFull(1);
  ModemInit(m, port.p());
  pc::rt::SimulateHeapFull(0);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(PortError, PeNoMemory);
  EXPECT_EQ(g_codes, std::vector<pc::u16>{PeNoMemory});
}

TEST_F(PortTest, HangupByDtrDropsDtrForEightTicksAndClearsTheConnectSpeed) {
  RecordingLine line;
  OwnUart own(&line, 0x03F8, 4);
  PortRecord* p = nullptr;
  PortOpenKeep(p, 0, 100, 100);
  ASSERT_EQ(PortError, 0);
  PortSetDTR(p, true);
  PortSetRTS(p, true);
  ModemRecord* m = nullptr;
  ModemInit(m, p);
  ASSERT_NE(m, nullptr);
  m->ConnectSpeed = 14400;
  // Opening the port and raising DTR and RTS may already have recorded changes. With those gone,
  // entries 0 and 1 are the hang-up's own drop and raise.
  line.changes.clear();

  // With true as the last argument the hang-up works on the DTR line; false would send the escape
  // and ATH instead.
  ModemHangup(m, 0, true);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(m->ConnectSpeed, 0);
  ASSERT_EQ(line.changes.size(), 2u);  // RTS is never touched
  EXPECT_EQ(line.changes[0].pin, 'D');
  EXPECT_FALSE(line.changes[0].on);
  EXPECT_EQ(line.changes[1].pin, 'D');
  EXPECT_TRUE(line.changes[1].on);
  pc::u32 low = line.changes[1].tick - line.changes[0].tick;
  EXPECT_GE(low, 8u);
  EXPECT_LE(low, 9u);
  EXPECT_TRUE(line.rts());
  EXPECT_EQ(line.hangups(), 1);

  // The modem record points at the port, so it is released while the port is still open.
  ModemDone(m);
  PortClose(p);
}

}  // namespace
