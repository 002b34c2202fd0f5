// The text drop files of today's boards: what each line gives the door,
// which files are refused and why, and the DOOR.SYS write-back that
// touches nothing but the time left and a changed security level.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "door/text_drop_file.h"

namespace {

using Line = DropFileCaller::Line;

// Puts the line end after each line, the last one included, so a joined file finishes with a line
// end. A test that wants an open last line has to cut it off again.
std::string Join(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

const std::vector<std::string> kDoor32 = {"2", "7", "115200", "Synchronet 3.20", "12", "Kelda Moss", "KELDA", "90",
                                          "45", "1", "3"};

std::vector<std::string> DoorSys52() {
  std::vector<std::string> l(52, "0");
  l[0] = "COM1:";
  l[1] = "38400";
  l[2] = "8";
  l[3] = "4";
  l[9] = "Kelda Moss";
  l[10] = "Zorvania, ZV";
  l[11] = "555-0101";
  l[14] = "110";
  // The time left stands twice, in seconds here and in minutes on the next line, and the two
  // agree: 126 * 60 = 7560.
  l[17] = "7560";
  l[18] = "126";
  l[19] = "GR";
  l[20] = "23";
  l[34] = "The Sysop";
  l[35] = "KELDA";
  return l;
}

const std::vector<std::string> kDorInfo = {"ZORVANIA BBS", "The", "Sysop", "COM2", "19200 BAUD,N,8,1", "0",
                                           "KELDA", "MOSS", "Zorvania, ZV", "1", "30", "25", "-1"};

TEST(TextDropFile, EachFormatGivesTheCallerHisLineAndTheBoard) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string text;
    DropFileCaller want;
  };
  DropFileCaller door32;
  door32.line = Line::kSocket;
  door32.handle = 7;
  door32.baud = 115200;
  door32.real_name = "Kelda Moss";
  door32.handle_name = "KELDA";
  door32.security = 90;
  door32.minutes = 45;
  door32.ansi = true;
  door32.node = 3;
  // Copied only after door32 is complete, so the local caller differs just in the line and ANSI,
  // the two fields changed in its file.
  DropFileCaller door32_local = door32;
  door32_local.line = Line::kLocal;
  door32_local.ansi = false;
  std::vector<std::string> local = kDoor32;
  local[0] = "0";
  local[9] = "0";

  DropFileCaller doorsys;
  doorsys.line = Line::kComPort;
  doorsys.com_port = 1;
  doorsys.baud = 38400;
  doorsys.node = 4;
  doorsys.real_name = "Kelda Moss";
  doorsys.handle_name = "KELDA";
  doorsys.location = "Zorvania, ZV";
  doorsys.phone = "555-0101";
  doorsys.security = 110;
  doorsys.minutes = 126;
  doorsys.ansi = true;
  doorsys.screen_length = 23;
  doorsys.sysop_name = "The Sysop";
  // The short form: no sysop, no alias; COM0: is a local caller, "ng" any case.
  std::vector<std::string> short_form = DoorSys52();
  short_form.resize(31);
  short_form[0] = "com0:";
  short_form[19] = "ng";
  DropFileCaller doorsys_short = doorsys;
  doorsys_short.line = Line::kLocal;
  doorsys_short.com_port = 0;
  doorsys_short.ansi = false;
  doorsys_short.sysop_name.clear();
  doorsys_short.handle_name.clear();

  // The text of a DORINFO file gives no node and no alias, so both stay at their defaults. The
  // node can only come from the digits in the file name, which DorInfoNodeOfName reads.
  DropFileCaller dorinfo;
  dorinfo.line = Line::kComPort;
  dorinfo.com_port = 2;
  dorinfo.baud = 19200;
  dorinfo.board_name = "ZORVANIA BBS";
  dorinfo.sysop_name = "The Sysop";
  dorinfo.real_name = "KELDA MOSS";
  dorinfo.location = "Zorvania, ZV";
  dorinfo.ansi = true;
  dorinfo.security = 30;
  dorinfo.minutes = 25;
  // Twelve lines, LF only, blanks around the values.
  std::vector<std::string> dorinfo12(kDorInfo.begin(), kDorInfo.end() - 1);
  // Both 12-line changes are compared with the same dorinfo as the full file, so the parser has to
  // trim blanks before it reads the port or a number.
  dorinfo12[3] = " COM2 ";
  dorinfo12[11] = "25 ";

  const Case cases[] = {
      {"DOOR32.SYS on a socket", DropFormat::kDoor32Sys, Join(kDoor32, "\r\n"), door32},
      {"DOOR32.SYS local, LF line ends", DropFormat::kDoor32Sys, Join(local, "\n"), door32_local},
      {"DOOR.SYS of 52 lines", DropFormat::kDoorSys, Join(DoorSys52(), "\r\n"), doorsys},
      {"DOOR.SYS of 31 lines, a DOS end-of-file mark", DropFormat::kDoorSys, Join(short_form, "\r\n") + "\x1A",
       doorsys_short},
      {"DORINFO1.DEF", DropFormat::kDorInfo, Join(kDorInfo, "\r\n"), dorinfo},
      {"DORINFO1.DEF of 12 lines", DropFormat::kDorInfo, Join(dorinfo12, "\n"), dorinfo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new caller for each case: a field the parser does not set shows its default, not a value
    // left by the case before.
    DropFileCaller got;
    std::string error;
    ASSERT_TRUE(ParseDropFile(c.format, c.text, got, error)) << error;
    EXPECT_EQ(int(got.line), int(c.want.line));
    EXPECT_EQ(got.com_port, c.want.com_port);
    // Only a socket case pins the handle. For other lines the value is compared with itself, which
    // always holds, so what the parser leaves there is not tested here.
    EXPECT_EQ(got.handle, c.want.line == Line::kSocket ? c.want.handle : got.handle);
    EXPECT_EQ(got.baud, c.want.baud);
    EXPECT_EQ(got.node, c.want.node);
    EXPECT_EQ(got.real_name, c.want.real_name);
    EXPECT_EQ(got.handle_name, c.want.handle_name);
    EXPECT_EQ(got.location, c.want.location);
    EXPECT_EQ(got.phone, c.want.phone);
    EXPECT_EQ(got.security, c.want.security);
    EXPECT_EQ(got.minutes, c.want.minutes);
    EXPECT_EQ(got.ansi, c.want.ansi);
    EXPECT_EQ(got.screen_length, c.want.screen_length);
    EXPECT_EQ(got.board_name, c.want.board_name);
    EXPECT_EQ(got.sysop_name, c.want.sysop_name);
  }
}

TEST(TextDropFile, MalformedFilesAreRefusedNamingTheLine) {
  struct Case {
    DropFormat format;
    std::vector<std::string> lines;
    std::size_t line;  // 1-based; 0: keep only the first `keep` lines
    // Has two uses: the text put in place of the given line or, when line is 0, the number of
    // lines to keep, written as digits.
    std::string value;
    std::string error;
  };
  // Each case spoils one thing in a good file, so the error can only come from that. The numbers
  // lie just outside or far outside their ranges, or are no whole number, as "12.5". The lone CR
  // in "KEL\rDA" must not count as a line end, or the file would have twelve lines and fail for
  // another reason.
  const Case cases[] = {
      {DropFormat::kDoor32Sys, kDoor32, 0, "10", "has 10 lines, a DOOR32.SYS has 11"},
      {DropFormat::kDoor32Sys, kDoor32, 1, "3", "line 1 (comm type) is \"3\", not a number 0 to 2"},
      {DropFormat::kDoor32Sys, kDoor32, 8, "high", "line 8 (security level) is \"high\""},
      {DropFormat::kDoor32Sys, kDoor32, 9, "-5", "line 9 (minutes left) is \"-5\", not a number 0 to 32767"},
      {DropFormat::kDoor32Sys, kDoor32, 11, "300", "line 11 (node) is \"300\", not a number 0 to 255"},
      {DropFormat::kDoor32Sys, kDoor32, 7, "KEL\rDA", "line 7 (handle) holds a control character"},
      {DropFormat::kDoorSys, DoorSys52(), 0, "40", "has 40 lines, a DOOR.SYS has 31 or 52"},
      {DropFormat::kDoorSys, DoorSys52(), 1, "COM9:", "line 1 (comm port) is \"COM9:\", not COM0: to COM8:"},
      {DropFormat::kDoorSys, DoorSys52(), 1, "LPT1:", "line 1 (comm port)"},
      {DropFormat::kDoorSys, DoorSys52(), 19, "12.5", "line 19 (minutes left) is \"12.5\""},
      {DropFormat::kDoorSys, DoorSys52(), 20, "ANSI", "line 20 (graphics mode) is \"ANSI\", not GR, NG, 7E or RIP"},
      {DropFormat::kDoorSys, DoorSys52(), 21, "x", "line 21 (page length)"},
      {DropFormat::kDoorSys, DoorSys52(), 36, "\x1b[2JKELDA", "line 36 (alias) holds a control character"},
      {DropFormat::kDorInfo, kDorInfo, 0, "11", "has 11 lines"},
      {DropFormat::kDorInfo, kDorInfo, 5, "FAST", "line 5 (line settings) is \"FAST\""},
      {DropFormat::kDorInfo, kDorInfo, 12, "lots", "line 12 (minutes left) is \"lots\""},
      {DropFormat::kDorInfo, kDorInfo, 8, "MO\x07SS", "line 8 (last name) holds a control character"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = c.lines;
    if (c.line == 0) {
      lines.resize(std::stoul(c.value));
    } else {
      lines[c.line - 1] = c.value;
    }
    SCOPED_TRACE(c.error);
    DropFileCaller got;
    std::string error;
    EXPECT_FALSE(ParseDropFile(c.format, Join(lines, "\r\n"), got, error));
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
  }
}

// Line 2 of a DOOR32.SYS is read, never refused by the reader: boards that
// carry the caller on the door's stdin and stdout (or hand over no socket)
// write -1 there, and only a door that has to use it says what is wrong.
TEST(TextDropFile, Door32HandleIsKeptForTheDoorToJudge) {
  struct Case {
    const char* type;
    const char* handle;
    int want;
    const char* fault;  // what the door says if it must use the handle
  };
  // 1048576 is the highest handle taken and 1048577 the first refused. A bad handle becomes -1
  // whatever the comm type, and even a local caller (type 0) gets the fault text, though nothing
  // may ever ask for it.
  const Case cases[] = {
      {"2", "7", 7, ""},
      {"1", "0", 0, ""},
      {"2", "-1", -1, "line 2 (comm or socket handle) is \"-1\", not a number 0 to 1048576"},
      {"1", "", -1, "line 2 (comm or socket handle) is \"\", not a number 0 to 1048576"},
      {"0", "-1", -1, "line 2 (comm or socket handle) is \"-1\""},
      {"2", "1048577", -1, "line 2 (comm or socket handle) is \"1048577\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.handle);
    std::vector<std::string> lines = kDoor32;
    lines[0] = c.type;
    lines[1] = c.handle;
    DropFileCaller got;
    std::string error;
    ASSERT_TRUE(ParseDropFile(DropFormat::kDoor32Sys, Join(lines, "\r\n"), got, error)) << error;
    EXPECT_EQ(got.handle, c.want);
    EXPECT_EQ(got.handle_fault.substr(0, std::string_view(c.fault).size()), c.fault);
    // The prefix check above passes for any message when the expected fault is empty, so this line
    // is what proves a good handle leaves no fault.
    EXPECT_EQ(got.handle_fault.empty(), *c.fault == 0);
    EXPECT_EQ(got.minutes, 45);
  }
}

TEST(TextDropFile, FormatsAreKnownByNameInAnyCase) {
  struct Case {
    const char* path;
    DropFormat format;
    long node;
  };
  // Only the last part of the path counts, after either kind of slash, and it must match to its
  // end: a directory called door.sys or a trailing .bak gives no format. A DORINFO name without a
  // number is still that format, with node -1.
  const Case cases[] = {
      {"/srv/bbs/node1/door32.sys", DropFormat::kDoor32Sys, -1},
      {"DOOR32.SYS", DropFormat::kDoor32Sys, -1},
      {"C:\\PCE\\Door.Sys", DropFormat::kDoorSys, -1},
      {"/srv/bbs/node3/DORINFO3.DEF", DropFormat::kDorInfo, 3},
      {"dorinfo12.def", DropFormat::kDorInfo, 12},
      {"DORINFO.DEF", DropFormat::kDorInfo, -1},
      {"dorinfoa.def", DropFormat::kDorInfo, -1},
      {"/srv/door.sys/PCEDOOR.DA0", DropFormat::kUnknown, -1},
      {"door32.sys.bak", DropFormat::kUnknown, -1},
      {"dorinfo1.txt", DropFormat::kUnknown, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(int(DropFormatOfName(c.path)), int(c.format));
    EXPECT_EQ(DorInfoNodeOfName(c.path), c.node);
  }
}

// What the door writes back into a DOOR.SYS: the time left on lines 18 and
// 19, a security level the sysop changed on line 15, each replacing the
// board's text whole; every other byte as the board wrote it.
TEST(TextDropFile, DoorSysWriteBackChangesOnlyTheTimeLeftAndTheSecurityLevel) {
  struct Case {
    const char* what;
    std::string end;
    // Empty means leave the board's text alone, which differs from zero: a security of 0 is
    // written as "0".
    std::optional<long> minutes, security;
    std::string security_line, seconds_line, minutes_line;
  };
  // The seconds follow from the minutes: 5 * 60 = 300 and 1234 * 60 = 74040. Time below zero is
  // written as 0 on both lines, never as a negative number.
  const Case cases[] = {
      {"CR LF, fewer digits", "\r\n", 5, {}, " 100", "300", "5"},
      {"LF only, more digits", "\n", 1234, {}, " 100", "74040", "1234"},
      {"time run out", "\r\n", -3, {}, " 100", "0", "0"},
      {"the sysop's level and the time", "\r\n", 5, 255, "255", "300", "5"},
      {"locked out, no time limit (-T)", "\n", {}, 0, "0", " 7560", "126"},
      {"nothing to write", "\r\n", {}, {}, " 100", " 7560", "126"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = DoorSys52();
    // Blanks and all: the board's bytes are replaced whole.
    lines[14] = " 100";
    lines[17] = " 7560";
    lines[18] = "126";
    // Must be joined before the lines below are overwritten, since the same vector then becomes
    // the expected result.
    std::string before = Join(lines, c.end);
    lines[14] = c.security_line;
    lines[17] = c.seconds_line;
    lines[18] = c.minutes_line;
    DoorSysChanges changes;
    changes.minutes_left = c.minutes;
    changes.security = c.security;
    // Compares the whole text, so a changed line end or a touched neighbour line fails too.
    EXPECT_EQ(DoorSysWithChanges(before, changes), Join(lines, c.end));
  }
  // The last line without a line end keeps it so.
  std::vector<std::string> lines = DoorSys52();
  std::string no_end = Join(lines, "\r\n");
  // Takes off the final CR LF, two bytes, from the input, and the same is done to the expected
  // text below.
  no_end.resize(no_end.size() - 2);
  lines[17] = "120";
  lines[18] = "2";
  std::string want = Join(lines, "\r\n");
  want.resize(want.size() - 2);
  DoorSysChanges two_minutes;
  two_minutes.minutes_left = 2;
  EXPECT_EQ(DoorSysWithChanges(no_end, two_minutes), want);
}

}  // namespace
