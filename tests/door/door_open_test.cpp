// Opening and closing the door (DoorOpen, DoorExitProc): the exit chain, the
// local/remote decision, the caller's port opened and given back, and the
// local screen restored.
#include <string>

#include "support/door_fixture.h"
#include "comm/modem.h"
#include "comm/port.h"
#include "door/door_open.h"
#include "form/startup.h"
#include "platform/bios/bios.h"
#include "platform/devices/devices.h"
#include "term/ansi.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/shared_file.h"

using testing_door::DoorDirTest;
using testing_vpc::HaltLevel;

namespace {

// What an exit procedure registered before DoorOpen saw when it ran.
struct EarlierProc {
  int runs = 0;
  pc::u8 attr_seen = 0;
  bool port_open_seen = false;
};
EarlierProc earlier;

void EarlierExitProc() {
  ++earlier.runs;
  earlier.attr_seen = pc::LocalConsole::TextAttr();
  earlier.port_open_seen = DoorState.PortHandle != nullptr;
}

class DoorOpenTest : public DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    earlier = EarlierProc{};
    FileOpenMode = 0x02;
    StartModules();
  }

  // Both drop files of a remote caller on COM1 with ANSI.
  void WriteRemoteDropFiles(int com = 1, int comm_driver = 0) {
    UserRecordData u;
    u.SetNum(user::LocalLogon, 0);
    u.SetNum(user::ComPort, com);
    u.SetNum(user::CommDriver, comm_driver);
    u.SetNum(user::AnsiGraphics, 1);
    u.SetNum(user::MinutesAllowed, 60);
    WriteRecord("PCEDOOR.DA0", u);
    WriteRecord("EXPRESS.CF0", BoardConfigData{});
  }
  // Lets the UART move what the door queued onto the line.
  static void Pump() {
    for (int i = 0; i < 50; ++i) pc::Pc().ServicePoint();
  }
};

TEST_F(DoorOpenTest, ExitProcedureRunsOnceBeforeTheEarlierChain) {
  pc::rt::ExitProc = EarlierExitProc;
  pc::LocalConsole::SetTextAttr(0x1E);
  DoorOpen();
  EXPECT_EQ(pc::rt::ExitProc, DoorExitProc);
  EXPECT_EQ(DoorState.SavedExitProc, EarlierExitProc);

  pc::LocalConsole::SetTextAttr(0x4F);
  EXPECT_EQ(HaltLevel([] { pc::rt::Halt(3); }), 3);
  EXPECT_EQ(earlier.runs, 1);
  EXPECT_EQ(earlier.attr_seen, 0x1E);  // the door's exit procedure had run
  EXPECT_EQ(pc::rt::ExitProc, nullptr);
}

TEST_F(DoorOpenTest, ExitGivesTheScreenBackAsFound) {
  pc::LocalConsole::SetVideoMode(3 + 0x100);  // 43/50 lines
  ASSERT_EQ(pc::VideoRows(), 50);
  pc::LocalConsole::SetTextAttr(0x1E);
  DoorOpen();
  EXPECT_EQ(DoorState.SavedVideoMode, 3);  // the low byte only

  pc::LocalConsole::SetTextAttr(0x4F);
  HideCursor();
  SetFileSharing(false, false);
  EXPECT_EQ(HaltLevel([] { pc::rt::Halt(0); }), 0);
  EXPECT_EQ(pc::LocalConsole::LastMode(), 3);
  EXPECT_EQ(pc::VideoRows(), 25);
  EXPECT_EQ(pc::LocalConsole::TextAttr(), 0x1E);
  EXPECT_FALSE(pc::CursorHidden());
  EXPECT_EQ(FileOpenMode, 0x02);
}

TEST_F(DoorOpenTest, ExitKeepsTheScreenWhenTheModeIsUnchanged) {
  DoorOpen();
  pc::LocalConsole::GotoXY(1, 5);
  pc::LocalConsole::Write("still here");
  EXPECT_EQ(HaltLevel([] { pc::rt::Halt(0); }), 0);
  EXPECT_NE(ScreenText().find("still here"), std::string::npos);
}

TEST_F(DoorOpenTest, MonochromeScreenGetsMonochromeBarColours) {
  pc::BootOptions mono;
  mono.video_mode = 7;
  testing_vpc::BootFresh(mono);
  StartModules();
  DoorOpen();
  EXPECT_EQ(DoorState.MonoScreen, 1);
  EXPECT_EQ(DoorState.SavedVideoMode, 7);
  EXPECT_EQ(DoorState.BarBackColor, 15);
  EXPECT_EQ(DoorState.BarNormalColor, 0);
  EXPECT_EQ(DoorState.BarHighlightColor, 0);
}

TEST_F(DoorOpenTest, LocalUnlessBothDropFilesSayRemote) {
  struct Case {
    const char* name;
    bool user, config;
    const char* switches;
  };
  const Case cases[] = {
      {"no drop files", false, false, nullptr},
      {"user record without board config", true, false, nullptr},
      {"both, with -L", true, true, "-L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoorStateReset();
    pc::MemoryLine& line = pc::AttachMemoryLine(1);
    WriteRemoteDropFiles();
    if (!c.user) std::filesystem::remove(Path("PCEDOOR.DA0"));
    if (!c.config) std::filesystem::remove(Path("EXPRESS.CF0"));
    SetArgs(c.switches ? std::vector<std::string>{c.switches} : std::vector<std::string>{});
    const bool dtr_before = line.dtr();
    DoorOpen();
    EXPECT_EQ(DoorState.LocalMode, 1);
    EXPECT_EQ(DoorState.CarrierCheck, 0);
    EXPECT_EQ(DoorState.PortHandle, nullptr);
    EXPECT_EQ(line.dtr(), dtr_before);  // the port was never touched
    for (PortRecord* p : PortTable) EXPECT_EQ(p, nullptr);
    pc::rt::ExitProc = DoorState.SavedExitProc;
  }
}

TEST_F(DoorOpenTest, RemoteCallerGetsThePortAndItIsGivenBackAtExit) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  WriteRemoteDropFiles();
  pc::rt::ExitProc = EarlierExitProc;
  DoorOpen();
  ASSERT_EQ(DoorState.LocalMode, 0);
  ASSERT_NE(DoorState.PortHandle, nullptr);
  EXPECT_EQ(DoorState.CarrierCheck, 1);
  EXPECT_EQ(DoorState.UartInUse, 1);
  EXPECT_NE(DoorState.ModemHandle, nullptr);
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  EXPECT_FALSE(PortOptionsAre(DoorState.PortHandle, OptDropModem));

  DoorPrint("hello caller");
  EXPECT_EQ(HaltLevel([] { pc::rt::Halt(0); }), 0);
  Pump();
  EXPECT_EQ(line.TakeSent(), "hello caller");  // drained before the close
  EXPECT_EQ(DoorState.PortHandle, nullptr);
  EXPECT_EQ(DoorState.CarrierCheck, 0);
  EXPECT_EQ(earlier.runs, 1);
  EXPECT_FALSE(earlier.port_open_seen);
  EXPECT_TRUE(line.dtr());  // the caller goes back to the board still on line
}

// COM1 has a UART and, on another line, a resident FOSSIL driver: the drop
// file's CommDriver picks which one carries the call.
TEST_F(DoorOpenTest, CommDriver3TakesTheCallThroughTheFossilDriver) {
  for (int driver : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(driver);
    DoorStateReset();
    pc::MemoryLine& uart_line = pc::AttachMemoryLine(1);
    pc::MemoryLine& fossil_line = pc::FossilAttachMemoryLine(0);
    WriteRemoteDropFiles(1, driver);
    DoorOpen();
    const bool fossil = driver == 3;
    ASSERT_EQ(DoorState.LocalMode, 0);
    ASSERT_NE(DoorState.PortHandle, nullptr);
    EXPECT_EQ(DoorState.UartInUse, fossil ? 0 : 1);
    EXPECT_EQ(DoorState.CarrierCheck, 1);
    EXPECT_EQ(DoorState.PortHandle->TableIndex, fossil ? 9 : 1);
    if (fossil) {
      // A077h with A000h added, then 20h taken off; the handshake is on.
      EXPECT_EQ(DoorState.PortHandle->Options, 0xA057);
      EXPECT_EQ(PortHwFlowState(DoorState.PortHandle), 1);
    }
    DoorPrint("hello caller");
    EXPECT_EQ(HaltLevel([] { pc::rt::Halt(0); }), 0);
    Pump();
    EXPECT_EQ(fossil_line.TakeSent(), fossil ? "hello caller" : "");
    EXPECT_EQ(uart_line.TakeSent(), fossil ? "" : "hello caller");
    EXPECT_EQ(DoorState.PortHandle, nullptr);
    for (PortRecord* p : PortTable) EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(fossil_line.dtr());
    pc::rt::ResetRuntime();
    pc::rt::SetExitHook([](int level) { throw testing_vpc::Halted{level}; });
    StartModules();
  }
}

TEST_F(DoorOpenTest, NoCarrierAtOpenEndsWith99) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  line.SetCarrier(false);
  WriteRemoteDropFiles();
  const unsigned tones = pc::SpeakerToneCount();
  EXPECT_EQ(HaltLevel([] { DoorOpen(); }), 99);
  EXPECT_NE(ScreenText().find("No carrier..."), std::string::npos) << ScreenText();
  EXPECT_GT(pc::SpeakerToneCount(), tones);  // the bell after the message
  EXPECT_NE(ScreenText().find("Error code: 99"), std::string::npos);
}

TEST_F(DoorOpenTest, PortThatCannotOpenEndsWithTheLowByteOfItsError) {
  WriteRemoteDropFiles(3);  // COM3 has no UART behind it
  int level = HaltLevel([] { DoorOpen(); });
  ASSERT_NE(PortError, 0);
  EXPECT_EQ(level, PortError & 0xFF);
  EXPECT_NE(ScreenText().find("Failed to open port..."), std::string::npos) << ScreenText();
  EXPECT_NE(ScreenText().find("Error code: " + std::to_string(PortError & 0xFF)), std::string::npos);
}

TEST_F(DoorOpenTest, CarrierLostDuringTheCallEndsWith99) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  WriteRemoteDropFiles();
  DoorOpen();
  line.SetCarrier(false);
  Pump();
  EXPECT_EQ(HaltLevel([] { DoorPrint("anyone?"); }), 99);
  EXPECT_EQ(DoorState.PortHandle, nullptr);  // still closed by the exit procedure
}

TEST_F(DoorOpenTest, HangUpDropsDtrInRemoteModeAndEndsWith0) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  WriteRemoteDropFiles();
  DoorOpen();
  EXPECT_EQ(HaltLevel([] { DoorHangUp(); }), 0);
  EXPECT_EQ(line.hangups(), 1);

  DoorStateReset();
  std::filesystem::remove(Path("PCEDOOR.DA0"));
  DoorOpen();
  EXPECT_EQ(HaltLevel([] { DoorHangUp(); }), 0);
}

TEST_F(DoorOpenTest, HangUpWithoutAModemRecordStillDropsDtr) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  WriteRemoteDropFiles();
  DoorOpen();
  // As after a ModemInit that found no memory.
  ModemDone(DoorState.ModemHandle);
  DoorState.ModemHandle = nullptr;
  EXPECT_EQ(HaltLevel([] { DoorHangUp(); }), 0);
  EXPECT_EQ(line.hangups(), 1);
  EXPECT_EQ(DoorState.PortHandle, nullptr);
}

// The exit procedure's order seen from outside: the drop file is written
// back and the runtime error reported to the caller while the port is still
// open; only then is the port drained and closed.
TEST_F(DoorOpenTest, RemoteRuntimeErrorIsReportedToTheCallerBeforeThePortCloses) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  WriteRemoteDropFiles();
  DoorOpen();
  ASSERT_EQ(DoorState.LocalMode, 0);
  line.TakeSent();
  clock().AdvanceSeconds(10 * 60);
  EXPECT_EQ(HaltLevel([] { pc::rt::RunError(101); }), 0);
  Pump();
  EXPECT_NE(line.TakeSent().find("has trapped a runtime error."), std::string::npos);
  EXPECT_EQ(DoorState.PortHandle, nullptr);
  UserRecordData back;
  const auto bytes = ReadBytes("PCEDOOR.DA0");
  ASSERT_EQ(bytes.size(), back.bytes.size());
  std::copy(bytes.begin(), bytes.end(), back.bytes.begin());
  EXPECT_EQ(back.Num(user::MinutesAllowed), 50);
}

// -C cannot keep a remote door from watching carrier: opening the port
// turns it back on.
TEST_F(DoorOpenTest, RemoteDoorWatchesCarrierWhateverTheCommandLineSaid) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  WriteRemoteDropFiles();
  SetArgs({"-C"});
  DoorOpen();
  ASSERT_EQ(DoorState.LocalMode, 0);
  EXPECT_EQ(DoorState.CarrierCheck, 1);
  line.SetCarrier(false);
  Pump();
  EXPECT_EQ(HaltLevel([] { DoorPrint("anyone?"); }), 99);
}

TEST_F(DoorOpenTest, TrappedRuntimeErrorEndsWithLevel0) {
  struct Case {
    pc::u8 trap;
    int level;
  };
  for (const Case c : {Case{1, 0}, Case{0, 101}}) {
    SCOPED_TRACE(int(c.trap));
    DoorStateReset();
    pc::rt::ResetRuntime();
    pc::rt::SetExitHook([](int level) { throw testing_vpc::Halted{level}; });
    DoorOpen();
    DoorState.TrapErrors = c.trap;
    EXPECT_EQ(HaltLevel([] { pc::rt::RunError(101); }), c.level);
  }
}

}  // namespace
