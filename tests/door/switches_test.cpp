// The command-line switches: the table of arguments, the passes they act in,
// the help screen and the error report, with their error levels.
#include "support/door_fixture.h"
#include "door/door_setup.h"
#include "door/switches.h"
#include "platform/bios/bios.h"
#include "term/door_state.h"

using testing_door::DoorDirTest;
using testing_vpc::HaltLevel;

namespace {

class SwitchesTest : public DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    pc::LocalConsole::DirectScreenWrites = true;
  }
  void TearDown() override {
    pc::LocalConsole::DirectScreenWrites = true;
    DoorDirTest::TearDown();
  }
  // A caller with ANSI and a time limit, so pass-2 overrides show.
  void MakeCaller(int node) {
    UserRecordData u;
    u.SetNum(user::AnsiGraphics, 1);
    u.SetNum(user::MinutesAllowed, 60);
    WriteRecord("PCEDOOR.DA" + std::to_string(node), u);
  }
};

struct SwitchCase {
  std::vector<std::string> args;
  int level;  // -1: no halt
  int node;
  int quiet, ansi, local, time_check;
  bool direct;
};

TEST_F(SwitchesTest, TableOfArguments) {
  const SwitchCase cases[] = {
      {{}, -1, 0, 0, 1, 0, 1, true},
      {{"-N5"}, -1, 5, 0, 0, 1, 1, true},  // no PCEDOOR.DA5: no ANSI, no drop file
      {{"-Nx"}, -1, 0, 0, 1, 0, 1, true},
      {{"-N"}, -1, 0, 0, 1, 0, 1, true},
      {{"-N:5"}, 2, 0, 0, 0, 1, 1, true},
      {{"5"}, 2, 0, 0, 0, 1, 1, true},
      {{"-"}, 2, 0, 0, 0, 1, 1, true},
      {{"/q"}, -1, 0, 1, 1, 0, 1, true},
      {{"-Quiet"}, -1, 0, 1, 1, 0, 1, true},
      {{"-Local"}, -1, 0, 0, 1, 1, 1, true},
      {{"-a"}, -1, 0, 0, 0, 0, 1, true},
      {{"/T"}, -1, 0, 0, 1, 0, 0, true},
      {{"-D"}, -1, 0, 0, 1, 0, 1, false},
      {{"-X", "-I", "-C"}, -1, 0, 0, 1, 0, 1, true},
      {{"-?"}, 0, 0, 0, 0, 1, 1, true},
      {{"-?", "5"}, 0, 0, 0, 0, 1, 1, true},
      {{"-Q", "5"}, 2, 0, 1, 0, 1, 1, true},  // pass 1 acts in order up to the error
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    DoorStateReset();
    UserRecord = {};
    pc::LocalConsole::DirectScreenWrites = true;
    MakeCaller(0);
    SetArgs(c.args);
    EXPECT_EQ(HaltLevel([] { ReadDoorSetup(); }), c.level);
    EXPECT_EQ(DoorState.NodeNumber, c.node);
    EXPECT_EQ(DoorState.QuietMode, c.quiet);
    EXPECT_EQ(DoorState.AnsiOn, c.ansi);
    EXPECT_EQ(DoorState.LocalMode, c.local);
    EXPECT_EQ(DoorState.TimeCheckOn, c.time_check);
    EXPECT_EQ(pc::LocalConsole::DirectScreenWrites, c.direct);
    // Help and errors of pass 1 come before any drop file is read.
    if (c.level >= 0) {
      EXPECT_EQ(DoorState.DropFileLoaded, 0);
    }
  }
}

TEST_F(SwitchesTest, HelpScreenText) {
  MakeCaller(0);
  SetArgs({"-?", "-L"});
  ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), 0);
  std::string footer = " " ;
  for (int i = 0; i < 25; ++i) footer += "\u2500";
  footer += "[MARLOX (c) 2026 quillon dev]";
  for (int i = 0; i < 24; ++i) footer += "\u2500";
  std::string want =
      "\n"
      " Valid command line switches for all doors written with MARLOX Version 2.67\n"
      "\n"
      " -A  Force no ANSI color switch\n"
      " -C  Force no carrier checking switch\n"
      " -D  Force no direct screen writes switch\n"
      " -L  Force local mode switch\n"
      " -I  Force internal ansi emulation switch\n"
      " -N  Node number switch\n"
      " -T  Time limit override switch\n"
      " -Q  Local quiet mode switch\n"
      " -?  This help screen switch\n"
      "\n" +
      footer + "\n";
  EXPECT_EQ(ScreenText().substr(0, want.size()), want);
  EXPECT_EQ(DoorState.LocalMode, 1);  // pass 2 never ran; -L did not act, LocalMode is its default
}

TEST_F(SwitchesTest, ErrorReportText) {
  SetArgs({"-N:5"});
  ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), 2);
  std::string want =
      "\n"
      "MARLOX 2.67: Abnormal termination.\n"
      "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9\n"
      "\n"
      "Use /? or -? for help with command line switches...\n";
  EXPECT_EQ(ScreenText().substr(0, want.size()), want);
}

}  // namespace
