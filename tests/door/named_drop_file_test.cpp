// A board of today names its drop file in QUILLON_DROPFILE: the door's
// records come from it, the caller's line is the one it names, the time
// left goes back into a DOOR.SYS and nowhere else, and a file the door
// cannot use ends it with a message instead of a guess.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/door_open.h"
#include "support/door_fixture.h"
#include "door/door_setup.h"
#include "door/switches.h"
#include "form/startup.h"
#include "platform/devices/devices.h"
#include "term/door_state.h"

using testing_door::DoorDirTest;
using testing_vpc::HaltLevel;

namespace {

// What a line asks the caller's terminal at connect, and the blanks that
// follow when it does not answer.
const std::string kUnansweredProbe = "\x1b[6n\xC2\xB7\x1b[6n\b\b  \b\b";

std::vector<pc::u8> Bytes(const std::string& s) { return std::vector<pc::u8>(s.begin(), s.end()); }

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::string DoorSys(const std::string& minutes = "126", const std::string& security = "110") {
  std::vector<std::string> l(52, "N");
  l[0] = "COM1:";
  l[1] = "38400";
  l[3] = "4";
  l[9] = "Kelda Moss";
  l[10] = "Zorvania, ZV";
  l[14] = security;
  l[17] = std::to_string(std::stol(minutes) * 60);
  l[18] = minutes;
  l[19] = "GR";
  l[20] = "23";
  l[34] = "The Sysop";
  l[35] = "KELDA";
  return Lines(l);
}

class NamedDropFileTest : public DoorDirTest {
 protected:
  void SetUp() override {
    unsetenv("QUILLON_COM1");
    DoorDirTest::SetUp();
    clock().Set(pc::LocalTime{2026, 12, 24, 20, 0, 0, 0, 4});
  }
  void TearDown() override {
    DoorDirTest::TearDown();
    unsetenv("QUILLON_DROPFILE");
  }
  void Name(const std::string& rel) { setenv("QUILLON_DROPFILE", Path(rel).c_str(), 1); }
};

TEST_F(NamedDropFileTest, DoorSysBuildsTheRecordsAndGetsTheTimeLeftBack) {
  WriteBytes("DOOR.SYS", Bytes(DoorSys()));
  // The board's binary records beside it are neither read nor written.
  UserRecordData other;
  other.SetStr(user::UserName, "SOMEONE ELSE");
  WriteRecord("PCEDOOR.DA0", other);
  WriteRecord("EXPRESS.CF0", BoardConfigData{});
  Name("door.sys");  // a Linux board's lower-case name finds it too
  ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), -1);

  EXPECT_EQ(UserRecord.Str(user::UserName).str(), "KELDA");
  EXPECT_EQ(UserRecord.Str(user::Location).str(), "Zorvania, ZV");
  EXPECT_EQ(UserRecord.Num(user::SecLevel), 110);
  EXPECT_EQ(UserRecord.Num(user::MinutesAllowed), 126);
  EXPECT_EQ(UserRecord.Num(user::ScreenLength), 23);
  EXPECT_EQ(UserRecord.Num(user::Node), 4);
  EXPECT_EQ(UserRecord.Num(user::BaudRate), 38400);
  EXPECT_EQ(UserRecord.Num(user::ComPort), 1);
  EXPECT_EQ(UserRecord.Num(user::LocalLogon), 0);
  EXPECT_EQ(UserRecord.Num(user::CommDriver), 0);
  EXPECT_EQ(BoardConfig.Str(config::SysopName).str(), "The Sysop");
  EXPECT_EQ(BoardConfig.Str(config::UserChatColor).str(), "\x1b[0;1;36m");
  EXPECT_EQ(DoorState.LocalMode, 0);
  EXPECT_EQ(DoorState.AnsiOn, 1);
  EXPECT_EQ(DoorState.TimeLimit, 126);
  EXPECT_TRUE(DoorState.DropFileLoaded && DoorState.ConfigLoaded);

  clock().AdvanceSeconds(10 * 60);
  WriteBackDropFiles();
  EXPECT_EQ(ReadBytes("DOOR.SYS"), Bytes(DoorSys("116")));
  EXPECT_EQ(ReadBytes("PCEDOOR.DA0"), std::vector<pc::u8>(other.bytes.begin(), other.bytes.end()));
  EXPECT_EQ(ReadBytes("EXPRESS.CF0"), std::vector<pc::u8>(BoardConfigData::kSize, 0));
}

// On disk: a shorter, a longer and a spent time left, and a security
// level the sysop changed, each ending the file where the new text ends.
TEST_F(NamedDropFileTest, DoorSysOnDiskGetsTheTimeLeftWhateverItsLength) {
  struct Case {
    const char* what;
    std::string start;
    int elapsed, added;  // minutes of the call; minutes the sysop gave
    std::string left;
    long security;  // the level at exit (the file says 110)
  };
  const Case cases[] = {
      {"fewer digits", "126", 121, 0, "5", 110},
      {"more digits (the sysop's extra time)", "9", 0, 100, "109", 110},
      {"time spent", "30", 45, 0, "0", 110},
      {"the sysop's level up (Shift-PgUp)", "126", 10, 0, "116", 115},
      {"locked out (Alt-L)", "126", 1, 0, "125", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::ShutdownMachine();
    testing_vpc::BootFresh();
    DoorStateReset();
    clock().Set(pc::LocalTime{2026, 12, 24, 20, 0, 0, 0, 4});
    WriteBytes("DOOR.SYS", Bytes(DoorSys(c.start)));
    Name("DOOR.SYS");
    ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), -1);
    DoorState.TimeLimit = pc::i16(DoorState.TimeLimit + c.added);
    UserRecord.SetNum(user::SecLevel, c.security);
    clock().AdvanceSeconds(c.elapsed * 60);
    WriteBackDropFiles();
    EXPECT_EQ(ReadBytes("DOOR.SYS"), Bytes(DoorSys(c.left, std::to_string(c.security))));
  }
}

TEST_F(NamedDropFileTest, WithoutTimeLimitTheDoorSysIsLeftAlone) {
  WriteBytes("DOOR.SYS", Bytes(DoorSys()));
  Name("DOOR.SYS");
  SetArgs({"-T"});
  ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), -1);
  clock().AdvanceSeconds(10 * 60);
  WriteBackDropFiles();
  EXPECT_EQ(ReadBytes("DOOR.SYS"), Bytes(DoorSys()));
}

TEST_F(NamedDropFileTest, Door32SocketIsTheCallersLineAndTheFileStaysAsItWas) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string text = Lines({"2", std::to_string(sv[0]), "57600", "Mystic 1.12", "3", "Kelda Moss", "", "20", "30",
                            "0", "2"});
  WriteBytes("door32.sys", Bytes(text));
  Name("door32.sys");
  ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), -1);
  EXPECT_EQ(UserRecord.Str(user::UserName).str(), "Kelda Moss") << "no handle: the real name";
  EXPECT_EQ(UserRecord.Num(user::ComPort), 1);
  EXPECT_EQ(UserRecord.Num(user::Node), 2);
  EXPECT_EQ(UserRecord.Num(user::ScreenLength), 24);
  EXPECT_EQ(DoorState.AnsiOn, 0);
  EXPECT_EQ(DoorState.LocalMode, 0);

  // COM1 is the socket, and the door's first byte is its own, not an offer:
  // the line's character set probe comes first, unanswered here, and its
  // cells are blanked once the time for an answer is up.
  ASSERT_NE(pc::ComUart(1), nullptr);
  pc::PortOut8(0x3F8, 'h');
  clock().AdvanceSeconds(1);
  const std::string probe = kUnansweredProbe;
  std::string got;
  for (int i = 0; i < 5000 && got.size() <= probe.size(); ++i) {
    pc::Pc().MarkDue();
    pc::Pc().ServicePoint();
    pc::ComLine(1)->Service();
    pollfd p{sv[1], POLLIN, 0};
    if (poll(&p, 1, 1) <= 0) continue;
    char c;
    if (read(sv[1], &c, 1) == 1) got += c;
  }
  EXPECT_EQ(got, probe + "h");

  clock().AdvanceSeconds(5 * 60);
  WriteBackDropFiles();
  EXPECT_EQ(ReadBytes("door32.sys"), Bytes(text));
  close(sv[1]);
}

// Comm type 2 is a telnet socket (255 doubled out, and undoubled in); type
// 1 a serial line whose bytes all pass as they are.
TEST_F(NamedDropFileTest, Door32CommTypeSaysWhetherTheLineSpeaksTelnet) {
  struct Case {
    const char* type;
    std::string out_wire, in_wire, in_data;
  };
  const Case cases[] = {
      {"2", std::string("a\xFF\xFF", 3), std::string("b\xFF\xFF", 3), std::string("b\xFF", 2)},
      {"1", std::string("a\xFF", 2), std::string("b\xFF\xFF", 3), std::string("b\xFF\xFF", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("comm type ") + c.type);
    pc::ShutdownMachine();
    testing_vpc::BootFresh();
    DoorStateReset();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    WriteBytes("door32.sys", Bytes(Lines({c.type, std::to_string(sv[0]), "38400", "X", "1", "A", "B", "1", "30",
                                          "1", "1"})));
    Name("door32.sys");
    ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), -1);
    pc::HostLine* line = pc::ComLine(1);
    ASSERT_NE(line, nullptr);
    for (char ch : std::string("a\xFF", 2)) pc::PortOut8(0x3F8, pc::u8(ch));
    // The character set probe goes first; unanswered, it is over in time.
    clock().AdvanceSeconds(1);
    const std::string want = kUnansweredProbe + c.out_wire;
    std::string got;
    for (int i = 0; i < 5000 && got.size() < want.size(); ++i) {
      pc::Pc().MarkDue();
      pc::Pc().ServicePoint();
      line->Service();
      pollfd p{sv[1], POLLIN, 0};
      if (poll(&p, 1, 1) <= 0) continue;
      char buf[16];
      ssize_t r = read(sv[1], buf, sizeof buf);
      if (r > 0) got.append(buf, std::size_t(r));
    }
    EXPECT_EQ(got, want);
    ASSERT_EQ(write(sv[1], c.in_wire.data(), c.in_wire.size()), ssize_t(c.in_wire.size()));
    std::string in;
    for (int i = 0; i < 5000 && in.size() < c.in_data.size(); ++i) {
      line->Service();
      pc::u8 buf[16];
      std::size_t k = line->Read(buf, sizeof buf);
      in.append(reinterpret_cast<char*>(buf), k);
      if (k == 0) poll(nullptr, 0, 1);
    }
    EXPECT_EQ(in, c.in_data);
    close(sv[1]);
  }
}

// The sysop's QUILLON_COM1 wins over the socket the board names: the door
// talks on his line and leaves the board's descriptor alone.
TEST_F(NamedDropFileTest, TheSysopsCom1WinsOverTheBoardsSocket) {
  int board[2], sysop[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, board), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sysop), 0);
  // As the sysop set it: no telnet, no question to the caller's terminal.
  setenv("QUILLON_COM1", ("fd:" + std::to_string(sysop[0]) + ",raw,charset=cp437").c_str(), 1);
  pc::ShutdownMachine();
  testing_vpc::BootFresh();
  DoorStateReset();
  WriteBytes("door32.sys", Bytes(Lines({"2", std::to_string(board[0]), "38400", "X", "1", "A", "B", "1", "30", "1",
                                        "1"})));
  Name("door32.sys");
  ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), -1);
  pc::PortOut8(0x3F8, 'z');
  std::string got;
  for (int i = 0; i < 5000 && got.empty(); ++i) {
    if (pc::HostLine* line = pc::ComLine(1)) line->Service();
    pollfd p{sysop[1], POLLIN, 0};
    if (poll(&p, 1, 1) <= 0) continue;
    char c;
    if (read(sysop[1], &c, 1) == 1) got += c;
  }
  EXPECT_EQ(got, "z");
  pollfd p{board[1], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0) << "the board's socket got bytes";
  EXPECT_NE(fcntl(board[0], F_GETFD), -1) << "the board's descriptor was closed";
  unsetenv("QUILLON_COM1");
  close(board[0]);
  close(board[1]);
  close(sysop[1]);
}

// A handle the door will not use is not looked at: with the sysop's
// QUILLON_COM1 the board's line 2 may say anything (-1 from a board that
// carries the caller on stdio). A telnet caller (comm type 2) has had his
// options from the board, so the sysop's line offers none; a serial caller
// (type 1) on a telnet socket of the sysop's gets the usual offers.
TEST_F(NamedDropFileTest, AHandleTheDoorWillNotUseIsNotChecked) {
  struct Case {
    const char* type;
    const char* handle;
    bool offers;
  };
  const Case cases[] = {{"2", "-1", false}, {"2", "", false}, {"2", "7", false}, {"1", "-1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("comm type ") + c.type + ", handle " + c.handle);
    int sysop[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sysop), 0);
    setenv("QUILLON_COM1", ("fd:" + std::to_string(sysop[0]) + ",charset=cp437").c_str(), 1);
    pc::ShutdownMachine();
    testing_vpc::BootFresh();
    DoorStateReset();
    WriteBytes("door32.sys", Bytes(Lines({c.type, c.handle, "38400", "X", "1", "A", "B", "1", "30", "1", "1"})));
    Name("door32.sys");
    ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), -1);
    EXPECT_EQ(DoorState.LocalMode, 0);
    pc::PortOut8(0x3F8, 'z');
    std::string got;
    for (int i = 0; i < 5000 && got.find('z') == std::string::npos; ++i) {
      if (pc::HostLine* line = pc::ComLine(1)) line->Service();
      pollfd p{sysop[1], POLLIN, 0};
      if (poll(&p, 1, 1) <= 0) continue;
      char buf[64];
      ssize_t r = read(sysop[1], buf, sizeof buf);
      if (r > 0) got.append(buf, std::size_t(r));
    }
    if (c.offers) {
      EXPECT_EQ(got.substr(0, 1), "\xFF") << "a telnet offer first";
      EXPECT_EQ(got.back(), 'z');
    } else {
      EXPECT_EQ(got, "z") << "no telnet offered";
    }
    unsetenv("QUILLON_COM1");
    close(sysop[1]);
  }
}

// A DOOR32.SYS the door cannot use ends it with level 2 and one message
// about that file: the PC-Express files were never read, so nothing is
// said about them and nothing is written back.
TEST_F(NamedDropFileTest, ARefusedDoor32EndsWithLevel2AndOneMessage) {
  const char* handles[] = {"900", "-1"};
  for (const char* handle : handles) {
    SCOPED_TRACE(handle);
    pc::ShutdownMachine();
    testing_vpc::BootFresh();
    DoorStateReset();
    StartModules();
    WriteBytes("door32.sys", Bytes(Lines({"2", handle, "38400", "X", "1", "A", "B", "1", "30", "1", "1"})));
    Name("door32.sys");
    EXPECT_EQ(HaltLevel([] { DoorOpen(); }), 2);
    std::string screen = ScreenText();
    std::erase(screen, '\n');
    EXPECT_NE(screen.find("line 2 (comm or socket handle)"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("quillon:"), screen.rfind("quillon:")) << "more than one message: " << screen;
    EXPECT_EQ(screen.find("PCEDOOR"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("EXPRESS"), std::string::npos) << screen;
    EXPECT_FALSE(std::filesystem::exists(Path("PCEDOOR.DA0")));
  }
}

TEST_F(NamedDropFileTest, DorInfoNamesTheNodeAndTheBoard) {
  WriteBytes("DORINFO3.DEF", Bytes(Lines({"ZORVANIA BBS", "The", "Sysop", "COM0", "0 BAUD,N,8,1", "0", "KELDA",
                                          "MOSS", "Zorvania", "1", "30", "25", "-1"})));
  Name("DORINFO3.DEF");
  ASSERT_EQ(HaltLevel([] { ReadDoorSetup(); }), -1);
  EXPECT_EQ(UserRecord.Str(user::UserName).str(), "KELDA MOSS");
  EXPECT_EQ(UserRecord.Num(user::Node), 3);
  EXPECT_EQ(BoardConfig.Str(config::BoardName).str(), "ZORVANIA BBS");
  EXPECT_EQ(DoorState.LocalMode, 1) << "COM0 is a local caller";
  EXPECT_EQ(DoorState.TimeLimit, 25);
}

TEST_F(NamedDropFileTest, AFileTheDoorCannotUseEndsItNamingTheFile) {
  struct Case {
    const char* file;
    std::string text;
    const char* named;
    std::string says;
  };
  const Case cases[] = {
      {"DOOR.SYS", DoorSys().substr(0, 200), "DOOR.SYS", "not a DOOR.SYS: has "},
      {"door32.sys", Lines({"2", "-1", "0", "x", "1", "A", "B", "1", "1", "1", "1"}), "door32.sys",
       "line 2 (comm or socket handle) is \"-1\""},
      {"door32.sys", Lines({"1", "-1", "0", "x", "1", "A", "B", "1", "1", "1", "1"}), "door32.sys",
       "descriptor: set QUILLON_COM1 to the caller's line"},
      // An inherited descriptor that is not open.
      {"door32.sys", Lines({"2", "900", "0", "x", "1", "A", "B", "1", "1", "1", "1"}), "door32.sys",
       "line 2 (comm or socket handle): descriptor 900 is not open"},
      {"CALLINFO.BBS", "x\r\n", "CALLINFO.BBS", "not a drop file the door knows by its name"},
      {"DOOR.SYS", DoorSys(), "NOWHERE/DOOR.SYS", "cannot be read"},
      {"DOOR.SYS", DoorSys(), "fifo/DOOR.SYS", "is not a regular file"},
  };
  std::filesystem::create_directory(Path("fifo"));
  ASSERT_EQ(mkfifo(Path("fifo/DOOR.SYS").c_str(), 0600), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    pc::ShutdownMachine();
    testing_vpc::BootFresh();
    DoorStateReset();
    WriteBytes(c.file, Bytes(c.text));
    Name(c.named);
    EXPECT_EQ(HaltLevel([] { ReadDoorSetup(); }), 2);
    std::string message = "quillon: QUILLON_DROPFILE=" + Path(c.named) + ": ";
    std::string screen = ScreenText();
    std::erase(screen, '\n');
    EXPECT_NE(screen.find(message.substr(0, 60)), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.says.substr(0, 40)), std::string::npos) << screen;
    EXPECT_EQ(ReadBytes(c.file), Bytes(c.text));
  }
}

}  // namespace
