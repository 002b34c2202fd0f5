// The sysop keys one by one: what each changes in the UserRecord and the
// DoorState, the clamps, the bar fields redrawn in place, the sounds, what
// the caller gets, and the three keys that end the door.
#include <string>
#include <vector>

#include "sysop_fixture.h"
#include "comm/port.h"
#include "platform/bios/bios.h"
#include "term/door_io.h"

namespace {

namespace con = pc::LocalConsole;
using testing_sysop::BellWatch;
using testing_sysop::SysopTest;
using testing_vpc::HaltLevel;

constexpr pc::u8 kNormal = 0x70;
constexpr pc::u8 kHighlight = 0x74;

class HotKeyTest : public SysopTest {
 protected:
  static int Level() { return int(UserRecord.Num(user::SecLevel)); }
  static void SetLevel(int v) { UserRecord.SetNum(user::SecLevel, v); }
  // The drop file as the exit procedure wrote it back.
  UserRecordData DropFile() const {
    UserRecordData u;
    std::vector<pc::u8> bytes = ReadBytes("PCEDOOR.DA0");
    EXPECT_EQ(bytes.size(), UserRecordData::kSize);
    std::copy_n(bytes.begin(), std::min(bytes.size(), u.bytes.size()), u.bytes.begin());
    return u;
  }
};

TEST_F(HotKeyTest, LevelAndTimeKeysStepAndClamp) {
  struct Case {
    const char* name;
    pc::u8 key;
    int level, limit;          // before
    int want_level, want_limit;
  } cases[] = {
      {"PgUp", kKeyPgUp, 100, 60, 105, 60},
      {"PgUp to the top", kKeyPgUp, 253, 60, 255, 60},
      {"PgUp at the top", kKeyPgUp, 255, 60, 255, 60},
      {"PgUp above the top", kKeyPgUp, 300, 60, 255, 60},
      {"PgDn", kKeyPgDn, 100, 60, 95, 60},
      {"PgDn to zero", kKeyPgDn, 5, 60, 0, 60},
      {"PgDn below zero", kKeyPgDn, 3, 60, 0, 60},  // not 65534
      {"PgDn above the top", kKeyPgDn, 300, 60, 0, 60},
      {"Up", kKeyUp, 10, 60, 10, 61},
      {"Up at the top", kKeyUp, 10, 999, 10, 999},
      {"Right", kKeyRight, 10, 60, 10, 65},
      {"Right to the top", kKeyRight, 10, 997, 10, 999},
      {"Down", kKeyDown, 10, 60, 10, 59},
      {"Down at zero", kKeyDown, 10, 0, 10, 0},
      {"Left", kKeyLeft, 10, 60, 10, 55},
      {"Left to zero", kKeyLeft, 10, 3, 10, 0},
      {"Left below a negative limit", kKeyLeft, 10, -7, 10, 0},
      // Each key has one bound: a limit already past the other one moves
      // by its step.
      {"Up from a negative limit", kKeyUp, 10, -7, 10, -6},
      {"Right from a negative limit", kKeyRight, 10, -7, 10, -2},
      {"Down from above the top", kKeyDown, 10, 1500, 10, 1499},
      {"Left from above the top", kKeyLeft, 10, 1500, 10, 1495},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLevel(c.level);
    DoorState.TimeLimit = pc::i16(c.limit);
    const unsigned tones = pc::SpeakerToneCount();
    EXPECT_TRUE(Press(c.key, true));
    EXPECT_EQ(Level(), c.want_level);
    EXPECT_EQ(DoorState.TimeLimit, c.want_limit);
    EXPECT_EQ(pc::SpeakerToneCount(), tones + 1);  // SysopBeep
    EXPECT_EQ(pc::SpeakerFrequency(), 200u);
    EXPECT_FALSE(pc::SpeakerSounding());
  }
}

TEST_F(HotKeyTest, CursorBlockKeysWithoutShiftReachTheReader) {
  SetLevel(100);
  UserRecord.SetNum(user::VipFlag, 0);
  UserRecord.SetNum(user::KillFlag, 0);
  DoorStatusBar(1);
  const std::string screen = pc::ScreenDump();
  const unsigned tones = pc::SpeakerToneCount();
  for (pc::u8 code : std::initializer_list<pc::u8>{kKeyIns, kKeyDel, kKeyHome, kKeyEnd, kKeyPgUp, kKeyPgDn, kKeyUp, kKeyDown, kKeyLeft,
                      kKeyRight, kKeyAltZ, pc::u8('a'), pc::u8(kKeyEnter)}) {
    pc::u8 key = code;
    HoldShift(false);
    EXPECT_FALSE(HandleSysopKey(key)) << int(code);
    EXPECT_EQ(key, code);
  }
  // Alt-Z is on the help page but has no action, Shift or not.
  EXPECT_FALSE(Press(kKeyAltZ, true));
  EXPECT_EQ(Level(), 100);
  EXPECT_EQ(DoorState.TimeLimit, 60);
  EXPECT_EQ(UserRecord.Num(user::VipFlag), 0);
  EXPECT_EQ(UserRecord.Num(user::KillFlag), 0);
  EXPECT_EQ(pc::SpeakerToneCount(), tones);
  EXPECT_EQ(pc::ScreenDump(), screen);
}

TEST_F(HotKeyTest, LevelAndTimeAreRedrawnOnlyOnPage2) {
  SetLevel(100);
  DoorStatusBar(2);
  EXPECT_EQ(Row(1).substr(0, 10), " LvL [100]");
  Press(kKeyPgUp, true);
  EXPECT_EQ(Row(1).substr(0, 10), " LvL [105]");
  EXPECT_EQ(Attr(7, 1), kHighlight);
  Press(kKeyUp, true);
  EXPECT_EQ(Row(2).substr(0, 10), " Min [ 61]");
  // The box shows the minutes left, which may be below zero although the
  // limit stops at 0: an hour into the call, with a limit of 3 minus 5.
  DoorState.DropFileLoaded = 1;  // a caller's record: the box counts the clock
  DoorState.StartHour = 11;
  DoorState.TimeLimit = 3;
  Press(kKeyLeft, true);
  EXPECT_EQ(DoorState.TimeLimit, 0);
  EXPECT_EQ(Row(2).substr(0, 10), " Min [-60]");

  for (pc::u8 page : {1, 3}) {
    DoorStatusBar(page);
    const std::string screen = pc::ScreenDump();
    Press(kKeyPgDn, true);
    Press(kKeyDown, true);
    EXPECT_EQ(pc::ScreenDump(), screen) << int(page);
  }
  DoorStatusBar(2);
  DoorStatusBar(10);
  const std::string hidden = pc::ScreenDump();
  Press(kKeyPgUp, true);
  EXPECT_EQ(pc::ScreenDump(), hidden);
}

TEST_F(HotKeyTest, InsertTogglesVipAndItsMarkerOnPage1) {
  DoorStatusBar(2);
  const std::string page2 = pc::ScreenDump();
  const unsigned tones = pc::SpeakerToneCount();
  EXPECT_TRUE(Press(kKeyIns, true));
  EXPECT_EQ(UserRecord.Num(user::VipFlag), 1);
  EXPECT_EQ(pc::ScreenDump(), page2);  // not on this page
  EXPECT_EQ(pc::SpeakerToneCount(), tones + 1);

  DoorStatusBar(1);
  EXPECT_EQ(Row(1)[77], '\x04');
  Press(kKeyIns, true);
  EXPECT_EQ(UserRecord.Num(user::VipFlag), 0);
  EXPECT_EQ(Row(1)[77], ' ');
  EXPECT_EQ(Attr(78, 1), kNormal);
  Press(kKeyIns, true);
  EXPECT_EQ(Row(1)[77], '\x04');
  EXPECT_EQ(Attr(78, 1), 0xFA);
}

TEST_F(HotKeyTest, DeleteTogglesKillWithOneSweepAndOneRing) {
  DoorStatusBar(2);
  struct Case {
    int want_flag;
    unsigned first_hz, last_hz;
    const char* box;
  } cases[] = {
      {1, 4000, 2000, "[\x04]"},  // set: falling
      {0, 2000, 4000, "[ ]"},     // cleared: rising
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_flag);
    testing_sysop::fake_host_micros += 1000000;  // well after the last sound
    BellWatch bell;
    const unsigned tones = pc::SpeakerToneCount();
    const pc::LocalMicros start = clock().Now();
    EXPECT_TRUE(Press(kKeyDel, true));
    EXPECT_EQ(UserRecord.Num(user::KillFlag), c.want_flag);
    EXPECT_EQ(bell.first_hz, c.first_hz);
    EXPECT_EQ(bell.last_hz, c.last_hz);
    EXPECT_EQ(pc::SpeakerToneCount(), tones + 2001);  // 1 Hz steps, no beep after
    EXPECT_FALSE(pc::SpeakerSounding());
    EXPECT_EQ(bell.rings, 1);
    EXPECT_GE(clock().Now() - start, 2001 * 1000);  // 1 ms a step
    EXPECT_EQ(Row(2).substr(60, 3), c.box);
  }
}

TEST_F(HotKeyTest, BeepsRingTheBellOncePerBeep) {
  BellWatch bell;
  // A held key: the beeps follow each other closely and ring once.
  for (int i = 0; i < 10; ++i) Press(kKeyUp, true);
  EXPECT_EQ(bell.rings, 1);
  // Presses well apart ring once each.
  for (int i = 0; i < 3; ++i) {
    testing_sysop::fake_host_micros += 1000000;
    Press(kKeyDown, true);
  }
  EXPECT_EQ(bell.rings, 4);
}

TEST_F(HotKeyTest, ShiftHomeRingsTheCallersBell) {
  OpenRemote();
  const unsigned tones = pc::SpeakerToneCount();
  EXPECT_TRUE(Press(kKeyHome, true));
  EXPECT_EQ(Sent(), "\x07");
  EXPECT_GT(pc::SpeakerToneCount(), tones);  // the local one too

  // Quiet mode takes the bell out before it is sent; the key is still used.
  DoorState.QuietMode = 1;
  const unsigned quiet_tones = pc::SpeakerToneCount();
  EXPECT_TRUE(Press(kKeyHome, true));
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(pc::SpeakerToneCount(), quiet_tones);
}

TEST_F(HotKeyTest, ShiftEndSwitchesTheScreenLines) {
  DoorStatusBar(7);
  EXPECT_TRUE(Press(kKeyEnd, true));
  EXPECT_EQ(pc::VideoRows(), 50);
  EXPECT_EQ(con::WindowBottom(), 50);
  EXPECT_EQ(Row(1).substr(0, 17), " Shift: [Insert] ");
  EXPECT_TRUE(Press(kKeyEnd, true));
  EXPECT_EQ(pc::VideoRows(), 25);
}

TEST_F(HotKeyTest, FunctionKeysPickTheBarPage) {
  for (pc::u8 page = 1; page <= 9; ++page) {
    EXPECT_TRUE(Press(pc::u8(kKeyF1 + page - 1)));
    EXPECT_EQ(DoorState.BarPage, page);
    EXPECT_EQ(DoorState.BarShown, 1);
  }
  EXPECT_TRUE(Press(kKeyF10));
  EXPECT_EQ(DoorState.BarShown, 0);
  EXPECT_EQ(DoorState.BarPage, 9);
  // F10 with the bar hidden: nothing to do, but the key is still taken.
  const std::string hidden = pc::ScreenDump();
  EXPECT_TRUE(Press(kKeyF10));
  EXPECT_EQ(pc::ScreenDump(), hidden);
}

TEST_F(HotKeyTest, AltSClearsBothScreens) {
  OpenRemote();
  DoorStatusBar(5);
  DoorPrintLn("some text");
  Sent();
  EXPECT_TRUE(Press(kKeyAltS));
  EXPECT_EQ(Sent(), "\x1b[2J\x1b[H");
  EXPECT_EQ(Row(3), std::string(80, ' '));
  EXPECT_EQ(Row(1).substr(0, 7), " Alt: [");  // the bar stays
}

TEST_F(HotKeyTest, AltQThrowsTheCallerOutWithLevel1AndKeepsTheLine) {
  BoardConfigData config;
  config.SetStr(config::BoardName, "The Board");
  pc::MemoryLine& line = OpenRemote(UserRecordData{}, config);
  const pc::LocalMicros start = clock().Now();
  EXPECT_EQ(HaltLevel([] { Press(kKeyAltQ); }), 1);
  EXPECT_GE(clock().Now() - start, 1000000);  // five counts of 200 ms
  const std::string sent = line.TakeSent();
  const std::string tail =
      "\x1b[2J\x1b[H\x07\r\nThe Sysop is throwing you out of the door!\r\n"
      "Standby as control returns to The Board\r\n5 4 3 2 1 Poff!";
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  EXPECT_NE(sent.find("\x1b[0;1;37m"), std::string::npos) << "white first";
  EXPECT_EQ(line.hangups(), 0);
  EXPECT_TRUE(line.dtr());
  EXPECT_EQ(DropFile().Num(user::MinutesAllowed), 60);  // written back
}

TEST_F(HotKeyTest, AltHHangsUpWithLevel0) {
  pc::MemoryLine& line = OpenRemote();
  EXPECT_EQ(HaltLevel([] { Press(kKeyAltH); }), 0);
  EXPECT_EQ(line.hangups(), 1);
}

// Local mode reads no board configuration: the board is still named.
TEST_F(HotKeyTest, AltQInLocalModeNamesTheBoard) {
  DoorOpen();
  ASSERT_EQ(DoorState.LocalMode, 1);
  EXPECT_EQ(HaltLevel([] { Press(kKeyAltQ); }), 1);
  EXPECT_NE(ScreenText().find("Standby as control returns to the board\n5 4 3 2 1 Poff!"), std::string::npos)
      << ScreenText();
}

TEST_F(HotKeyTest, AltHInLocalModeEndsWithoutAPort) {
  DoorOpen();
  ASSERT_EQ(DoorState.LocalMode, 1);
  EXPECT_EQ(HaltLevel([] { Press(kKeyAltH); }), 0);
  EXPECT_EQ(DoorState.PortHandle, nullptr);
}

TEST_F(HotKeyTest, AltLLocksTheCallerOutThroughTheDropFile) {
  WriteFile("TEXT/LOCKOUT", "You are locked out.");
  BoardConfigData config;
  config.SetStr(config::TextPath, "TEXT\\");
  UserRecordData caller;
  caller.SetNum(user::SecLevel, 110);
  pc::MemoryLine& line = OpenRemote(caller, config);
  ASSERT_EQ(Level(), 110);
  EXPECT_EQ(HaltLevel([] { Press(kKeyAltL); }), 0);
  EXPECT_EQ(line.hangups(), 1);
  EXPECT_EQ(DropFile().Num(user::SecLevel), 0);
  EXPECT_NE(pc::ScreenDump().find("You are locked out."), std::string::npos);
}

TEST_F(HotKeyTest, AltGSendsTheSameGarbageEveryRun) {
  pc::MemoryLine& line = OpenRemote();
  auto garbage = [&] {
    EXPECT_TRUE(Press(kKeyAltG));
    Pump();
    return line.TakeSent();
  };
  std::vector<std::string> run;
  for (int i = 0; i < 300; ++i) run.push_back(garbage());
  // 8 to 22 characters of codes 33 to 254, over enough presses to see
  // both ends of each range.
  std::size_t shortest = 255, longest = 0;
  int lowest = 255, highest = 0;
  for (const std::string& g : run) {
    shortest = std::min(shortest, g.size());
    longest = std::max(longest, g.size());
    for (char c : g) {
      lowest = std::min(lowest, int(pc::u8(c)));
      highest = std::max(highest, int(pc::u8(c)));
    }
  }
  EXPECT_EQ(shortest, 8u);
  EXPECT_EQ(longest, 22u);
  EXPECT_EQ(lowest, 33);
  EXPECT_EQ(highest, 254);
  EXPECT_NE(run[0], run[1]);
  GarbageReset();  // as a new run of the door starts
  for (int i = 0; i < 3; ++i) EXPECT_EQ(garbage(), run[i]) << i;
}

TEST_F(HotKeyTest, AltJPrintsAroundTheShellAndDropsWhatWasTyped) {
  OpenRemote();
  CallerTypes("typed during the shell");
  ASSERT_TRUE(PortCharReady(DoorState.PortHandle));
  pc::BiosKeyPut(pc::KeyStroke{'a', 0x1E, 0});
  EXPECT_TRUE(Press(kKeyAltJ));
  EXPECT_EQ(Sent(), "SysOp has left the building...Thnx for waiting.");
  EXPECT_FALSE(PortCharReady(DoorState.PortHandle));
  EXPECT_FALSE(pc::BiosKeyAvailable());
}

// ---- keys as terminals send them --------------------------------------------------------

TEST_F(HotKeyTest, TerminalSequencesArriveWithTheirShift) {
  struct Case {
    const char* terminal;
    const char* bytes;
    pc::u8 code;
    bool shift;
  } cases[] = {
      {"xterm/tmux", "\x1b[1;2A", kKeyUp, true},
      {"xterm/tmux", "\x1b[1;2B", kKeyDown, true},
      {"xterm/tmux", "\x1b[1;2C", kKeyRight, true},
      {"xterm/tmux", "\x1b[1;2D", kKeyLeft, true},
      {"xterm/tmux", "\x1b[5;2~", kKeyPgUp, true},
      {"xterm/tmux", "\x1b[6;2~", kKeyPgDn, true},
      {"xterm/tmux", "\x1b[2;2~", kKeyIns, true},
      {"xterm/tmux", "\x1b[3;2~", kKeyDel, true},
      {"xterm/tmux", "\x1b[1;2H", kKeyHome, true},
      {"xterm/tmux", "\x1b[1;2F", kKeyEnd, true},
      {"old xterm", "\x1bO2A", kKeyUp, true},
      {"rxvt", "\x1b[a", kKeyUp, true},
      {"rxvt", "\x1b[d", kKeyLeft, true},
      {"rxvt", "\x1b[5$", kKeyPgUp, true},
      {"rxvt", "\x1b[6$", kKeyPgDn, true},
      {"rxvt", "\x1b[2$", kKeyIns, true},
      {"rxvt", "\x1b[3$", kKeyDel, true},
      {"rxvt", "\x1b[7$", kKeyHome, true},
      {"rxvt", "\x1b[8$", kKeyEnd, true},
      // The Linux console sends the same bytes with Shift as without.
      {"linux", "\x1b[A", kKeyUp, false},
      {"linux", "\x1b[1~", kKeyHome, false},
      {"linux", "\x1b[[A", kKeyF1, false},
      {"linux", "\x1b[[E", pc::u8(kKeyF1 + 4), false},
      {"xterm", "\x1bOP", kKeyF1, false},
      {"xterm", "\x1b[21~", kKeyF10, false},
      // Alt as an ESC prefix (xterm's metaSendsEscape, tmux, the console).
      {"any", "\x1b" "c", kKeyAltC, false},
      {"any", "\x1bq", kKeyAltQ, false},
      {"any", "\x1bh", kKeyAltH, false},
      {"any", "\x1bg", kKeyAltG, false},
      {"any", "\x1bt", kKeyAltT, false},
      {"any", "\x1bs", kKeyAltS, false},
      {"any", "\x1bj", kKeyAltJ, false},
      {"any", "\x1bl", kKeyAltL, false},
      {"any", "\x1bz", kKeyAltZ, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.terminal << " " << testing::PrintToString(std::string(c.bytes)));
    pc::InjectKeys(c.bytes);
    ASSERT_TRUE(pc::BiosKeyAvailable());
    EXPECT_EQ(LocalReadKey(), c.code);
    EXPECT_EQ(ShiftKeyDown(), c.shift);
  }
}

TEST_F(HotKeyTest, KeyWaitGivesLocalKeysToTheHotKeysOnly) {
  // A Shift-Up from the terminal is taken by the hot keys; the key after it
  // reaches the reader.
  pc::InjectKeys("\x1b[1;2A");
  pc::InjectKeys("x");
  EXPECT_EQ(DoorWaitKey(), 'x');
  EXPECT_EQ(DoorState.TimeLimit, 61);
  // Without Shift the same key is the reader's.
  pc::InjectKeys("\x1b[A");
  EXPECT_EQ(DoorWaitKey(), kKeyUp);
  EXPECT_EQ(DoorState.TimeLimit, 61);
  // With the sysop keys off nothing is taken.
  DoorState.SysopKeysOff = 1;
  pc::InjectKeys("\x1bOQ");
  EXPECT_EQ(DoorWaitKey(), pc::u8(kKeyF1 + 1));
  EXPECT_EQ(DoorState.BarShown, 0);
}

TEST_F(HotKeyTest, CallersCursorKeysNeverReachTheHotKeys) {
  OpenRemote();
  HoldShift(true);  // as if the sysop held Shift meanwhile
  CallerTypes("\x1b[A");
  EXPECT_EQ(DoorReadKey(), kKeyUp);
  EXPECT_EQ(DoorState.KeyFromCaller, 1);
  EXPECT_EQ(DoorState.TimeLimit, 60);
}

}  // namespace
