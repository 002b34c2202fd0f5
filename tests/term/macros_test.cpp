// Text macros, their stop rules, and the time and date formatters.
#include <cstring>

#include "support/door_fixture.h"
#include "door/drop_files.h"
#include "term/board_records.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/macros.h"

using testing_door::DoorDirTest;

namespace {

// Everything the door echoes while a MacrosTest runs collects here through Tap, a free function
// that has no object of its own to write to. SetUp empties it, so a test sees only its own output.
std::string g_echoed;
void Tap(std::string_view s) { g_echoed.append(s); }

// Each test starts from the same clock, caller and board, so the tables below can name exact
// results. Change a value here and the matching row of EveryName changes with it; a test that
// needs another value sets it after SetUp.
class MacrosTest : public DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    g_echoed.clear();
    // The last number is the weekday, counted from Sunday as 0, so 4 gives the "Thu" that @DATE@
    // shows.
    clock().Set(pc::LocalTime{1996, 3, 7, 13, 5, 9, 0, 4});
    UserRecord.SetStr(user::UserName, "SYSOP");
    UserRecord.SetStr(user::Location, "STOCKHOLM");
    UserRecord.SetStr(user::PhoneNumber, "08-123456");
    UserRecord.SetStr(user::LastTime, "12:00");
    UserRecord.SetStr(user::LastDate, "03-06-96");
    // The top of an unsigned 16-bit number: @SECLEVELS@ has to show 65535, not -1. The negative
    // values further down check the opposite, that @DOWNBDAY@ and @TIMELEFT@ keep their sign.
    UserRecord.SetNum(user::SecLevel, 65535);
    UserRecord.SetNum(user::LastConference, 3);
    UserRecord.SetNum(user::MsgsPosted, 12);
    UserRecord.SetNum(user::MsgsReceived, 34);
    UserRecord.SetNum(user::Uploads, 5);
    UserRecord.SetNum(user::Downloads, 6);
    UserRecord.SetNum(user::Ratio, 10);
    UserRecord.SetNum(user::RatioType, 1);
    UserRecord.SetNum(user::ComputerType, 2);
    UserRecord.SetNum(user::TimePerDay, 90);
    UserRecord.SetNum(user::TopUploadCps, 1600);
    UserRecord.SetNum(user::TopDownloadCps, 1700);
    UserRecord.SetNum(user::DownloadBytesDay, -1);
    UserRecord.SetNum(user::UploadBytes, 2000000);
    UserRecord.SetNum(user::DownloadBytes, 3000000);
    UserRecord.SetNum(user::Calls, 42);
    UserRecord.SetNum(user::MinutesAllowed, -3);
    UserRecord.SetNum(user::Node, 200);
    UserRecord.SetNum(user::BaudRate, 14400);
    // Differs from LastConference, so @CONFNAME@ and @LASTCONF@ can't pass by reading each other's
    // field.
    UserRecord.SetNum(user::Conference, 2);
    BoardConfig.SetStr(config::BoardName, "ZORVANIA");
    BoardConfig.SetStr(config::SysopName, "KELDA");
    BoardConfig.SetStr(config::BbsLocation, "SWEDEN");
    BoardConfig.SetStr(config::ComputerTypeName(2), "AMIGA");
    SetDoorEchoTap(Tap);
  }
  void TearDown() override {
    // The tap comes off before the base fixture is taken down, so nothing echoed later lands in
    // g_echoed.
    SetDoorEchoTap(nullptr);
    DoorDirTest::TearDown();
  }
  std::string Expand(std::string_view in) {
    pc::String s = in;
    ExpandMacros(s);
    return s.str();
  }
};

TEST_F(MacrosTest, EveryName) {
  // CONFER.CFG: conference 2 is record 1.
  std::vector<pc::u8> confer(718 * 2, 0);
  // Records are 718 bytes, so conference 2 starts at (2 - 1) * 718. Its name is a length byte, 5,
  // followed by the letters.
  confer[718] = 5;
  std::memcpy(&confer[719], "AMIGA", 5);
  WriteBytes("CONFER.CFG", confer);
  // The last rows hold the stop rules. An @ that opens no known macro ends the expansion: what was
  // replaced before it stays, the rest is left as typed. @CLREOL@ ends it too, after giving its
  // own sequence, and is matched in capitals only, while @username@ works in either case.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"@USERNAME@", "SYSOP"},       {"@LOCATION@", "STOCKHOLM"},    {"@BOARDNAME@", "ZORVANIA"},
      {"@SYSOP@", "KELDA"},          {"@BBSLOCATION@", "SWEDEN"},    {"@KITVERSION@", "2.67"},
      {"@SECLEVELS@", "65535"},      {"@PHONENR@", "08-123456"},     {"@LASTTIME@", "12:00"},
      {"@LASTDATE@", "03-06-96"},    {"@LASTCONF@", "3"},            {"@MPOSTED@", "12"},
      {"@MRECIVED@", "34"},          {"@UPS@", "5"},                 {"@DOWNS@", "6"},
      {"@RATIO@", "10"},             {"@RATIOTYPE@", "files only"},  {"@COMPUTERTYPE@", "AMIGA"},
      {"@TIMEDAY@", "90"},           {"@TOPUPCPS@", "1600"},         {"@TOPDOWNCPS@", "1700"},
      {"@DOWNBDAY@", "-1"},          {"@UPK@", "2000000"},           {"@DOWNK@", "3000000"},
      {"@CONFNAME@", "AMIGA"},       {"@CALLS@", "42"},              {"@TIMELEFT@", "-3"},
      {"@DATE@", "Thu 1996-03-07"},  {"@TIME@", "13:05:09"},         {"@NODENR@", "200"},
      {"@BAUD@", "Local"},           {"a@MOREOFF@b@MOREON@c", "abc"}, {"@username@ @UserName@", "SYSOP SYSOP"},
      {"Hi @USERNAME@, welcome", "Hi SYSOP, welcome"},
      {"Call @ home @USERNAME@", "Call @ home @USERNAME@"},
      {"@X0F@USERNAME@", "@X0F@USERNAME@"},
      {"@USERNAME@@X0F", "SYSOP@X0F"},
      {"@CLREOL@x@CLREOL@@USERNAME@", "\x1b[0Kx@CLREOL@@USERNAME@"},
      {"@clreol@", "@clreol@"},
      {"@USERNAME", "@USERNAME"},
  };
  for (auto& c : cases) EXPECT_EQ(Expand(c.in), c.out) << c.in;
  // Cleared only after the table, whose @BAUD@ row expects "Local"; a remote caller gets the rate
  // from the record.
  DoorState.LocalMode = 0;
  EXPECT_EQ(Expand("@BAUD@"), "14400");
}

TEST_F(MacrosTest, LongValuesAndValuesWithAt) {
  UserRecord.SetStr(user::UserName, "ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters
  EXPECT_EQ(Expand("Hi @USERNAME@, welcome"), "Hi ABCDEFGHIJKLMNOPQRSTUVWXY, welcome");
  // A name that is itself a macro is shown as text, never expanded again.
  UserRecord.SetStr(user::UserName, "@USERNAME@");
  EXPECT_EQ(Expand("@USERNAME@ @BOARDNAME@"), "@USERNAME@ ZORVANIA");
  // Results are cut to 255 characters.
  UserRecord.SetStr(user::Location, std::string(46, 'L'));
  std::string in;
  for (int i = 0; i < 8; ++i) in += "@LOCATION@";
  // Eight times 46 letters would be 368; five whole values and 25 letters of the sixth make 255.
  EXPECT_EQ(Expand(in), std::string(255, 'L'));
}

TEST_F(MacrosTest, UndefinedValuesAreEmptyAndStatsFollowTheFile) {
  UserRecord.SetNum(user::RatioType, 4);
  UserRecord.SetNum(user::ComputerType, 35);
  EXPECT_EQ(Expand("[@RATIOTYPE@][@COMPUTERTYPE@]"), "[][]");
  // No BBS.DAT: the counters show 0 and the expansion goes on.
  EXPECT_EQ(Expand("@TOTALSCALLS@/@TODAYCALLS@ @USERNAME@"), "0/0 SYSOP");
  // BBS.DAT lies in BbsDir like every other board file: the current
  // directory without PCEXPRESS, else the board directory.
  std::filesystem::create_directories(Path("board"));
  struct {
    const char* pcexpress;  // nullptr: unset
    const char* file;
  } places[] = {{nullptr, "BBS.DAT"}, {"board", "board/BBS.DAT"}, {"board\\", "board/BBS.DAT"}};
  for (auto& p : places) {
    SCOPED_TRACE(p.file);
    if (p.pcexpress)
      setenv("PCEXPRESS", p.pcexpress, 1);
    else
      unsetenv("PCEXPRESS");
    // The board directory follows PCEXPRESS only once it is read again, so this comes after each
    // change of the variable and before the expansion.
    ReadBbsDir();
    std::vector<pc::u8> stats(139, 0);
    // Low byte first: 0x0F4240 is 1000000. Today's calls start at byte 17.
    stats[0] = 0x40;
    stats[1] = 0x42;
    stats[2] = 0x0F;  // 1000000
    stats[17] = 7;
    WriteBytes(p.file, stats);
    EXPECT_EQ(Expand("@TOTALSCALLS@/@TODAYCALLS@"), "1000000/7");
    // Removed so that the next round can't pass on a file left by this one.
    std::filesystem::remove(Path(p.file));
  }
}

TEST_F(MacrosTest, ClsClearsAtExpansionTime) {
  // The macro leaves no text behind; the clear sequence goes out while the string is still being
  // expanded, before "ab" could be printed.
  EXPECT_EQ(Expand("a@CLS@b"), "ab");
  EXPECT_EQ(g_echoed, "\x1b[2J\x1b[H");
}

TEST_F(MacrosTest, TimeAndDateForms) {
  // U in either case gives the 12-hour form, any other letter here the 24-hour one. Hours past 12
  // lose 12 and are padded to two places, so 13 becomes " 1", while 9 stays unpadded and half past
  // midnight stays 0:30.
  struct {
    int h, m, s;
    char mode;
    const char* want;
  } times[] = {
      {13, 5, 9, 'U', " 1:05:09 p.m."}, {13, 5, 9, 'E', "13:05:09"}, {9, 5, 9, 'u', "9:05:09 a.m."},
      {9, 5, 9, 'X', "9:05:09"},        {12, 0, 0, 'U', "12:00:00 p.m."}, {0, 30, 0, 'U', "0:30:00 a.m."},
      {23, 59, 59, 'U', "11:59:59 p.m."},
  };
  for (auto& t : times) {
    clock().Set(pc::LocalTime{1996, 3, 7, t.h, t.m, t.s, 0, 4});
    EXPECT_EQ(TimeString(t.mode).view(), t.want) << t.h << ":" << t.m << " " << t.mode;
  }
  clock().Set(pc::LocalTime{1996, 3, 7, 10, 0, 0, 0, 4});
  EXPECT_EQ(DateString('L').view(), "Thursday March 7, 1996");
  EXPECT_EQ(DateString('l').view(), "Thursday March 7, 1996");
  EXPECT_EQ(DateString('M').view(), "Thu 1996-03-07");
  EXPECT_EQ(DateString('U').view(), "03/07/96");
  // A letter with no form of its own falls back to year-month-day with a two-digit year.
  EXPECT_EQ(DateString('?').view(), "96-03-07");
  clock().Set(pc::LocalTime{2001, 12, 30, 10, 0, 0, 0, 0});
  EXPECT_EQ(DateString('L').view(), "Sunday December 30, 2001");
}

}  // namespace
