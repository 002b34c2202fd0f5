// The board's files: read at start, written back at exit with nothing but
// the time left changed, the board directory, defaults and locked files.
#include <random>

#include "door/door_setup.h"
#include "door/door_state.h"
#include "door/drop_files.h"
#include "door/monitor.h"
#include "door_fixture.h"
#include "platform/dos.h"

using testing_door::DoorDirTest;

namespace {

class BoardFilesTest : public DoorDirTest {
 protected:
  // Random filler everywhere, then the fields a remote caller has.
  template <std::size_t N>
  BoardRecord<N> Filled(unsigned seed) {
    BoardRecord<N> r;
    std::mt19937 gen(seed);
    for (auto& b : r.bytes) b = pc::u8(gen());
    return r;
  }
};

TEST_F(BoardFilesTest, RoundTripChangesOnlyTheMinutesLeft) {
  clock().Set(pc::LocalTime{1995, 6, 15, 14, 20, 0, 0, 4});
  UserRecordData u = Filled<1704>(1);
  u.SetNum(user::AnsiGraphics, 1);
  u.SetNum(user::LocalLogon, 0);
  u.SetNum(user::MinutesAllowed, 60);
  WriteRecord("PCEDOOR.DA0", u);
  BoardConfigData c = Filled<15211>(2);
  WriteRecord("EXPRESS.CF0", c);

  ReadDoorSetup();
  EXPECT_EQ(DoorState.DropFileLoaded, 1);
  EXPECT_EQ(DoorState.ConfigLoaded, 1);
  EXPECT_EQ(DoorState.AnsiOn, 1);
  EXPECT_EQ(DoorState.LocalMode, 0);
  EXPECT_EQ(DoorState.TimeLimit, 60);
  EXPECT_EQ(DoorState.StartHour, 14);
  EXPECT_EQ(DoorState.StartMinute, 20);

  clock().AdvanceSeconds(10 * 60);
  WriteBackDropFiles();

  std::vector<pc::u8> user_after = ReadBytes("PCEDOOR.DA0");
  ASSERT_EQ(user_after.size(), 1704u);
  for (std::size_t i = 0; i < user_after.size(); ++i)
    if (i != 1317 && i != 1318) {
      ASSERT_EQ(user_after[i], u.bytes[i]) << "byte " << i;
    }
  EXPECT_EQ(user_after[1317] | user_after[1318] << 8, 50);
  EXPECT_EQ(ReadBytes("EXPRESS.CF0"), std::vector<pc::u8>(c.bytes.begin(), c.bytes.end()));
}

TEST_F(BoardFilesTest, UserRecordWithoutConfigGetsDefaultColours) {
  UserRecordData u;
  u.SetNum(user::LocalLogon, 1);
  WriteRecord("PCEDOOR.DA0", u);
  ReadDoorSetup();
  EXPECT_EQ(DoorState.DropFileLoaded, 1);
  EXPECT_EQ(DoorState.ConfigLoaded, 0);
  EXPECT_EQ(DoorState.LocalMode, 1);
  EXPECT_EQ(DoorState.AnsiOn, 0);
  struct {
    const FieldDef& f;
    const char* seq;
  } want[] = {{config::PipeColor1, "\x1b[0;37m"},     {config::PipeColor2, "\x1b[0;1;34m"},
              {config::PipeColor3, "\x1b[0;1;37m"},   {config::PipeColor4, "\x1b[0;34m"},
              {config::SysopChatColor, "\x1b[0;1;33m"}, {config::UserChatColor, "\x1b[0;1;36m"}};
  for (auto& w : want) EXPECT_EQ(BoardConfig.Str(w.f), std::string_view(w.seq)) << w.f.name;
}

TEST_F(BoardFilesTest, BoardDirectoryFromTheEnvironment) {
  struct {
    const char* env;  // nullptr: unset
    const char* want;
  } cases[] = {
      {"C:\\PCE", "C:\\PCE\\"},
      {"C:\\PCE\\", "C:\\PCE\\"},
      {"", ""},
      {nullptr, ""},
  };
  for (auto& c : cases) {
    if (c.env)
      setenv("PCEXPRESS", c.env, 1);
    else
      unsetenv("PCEXPRESS");
    ReadBbsDir();
    EXPECT_EQ(DoorState.BbsDir.view(), c.want) << (c.env ? c.env : "(unset)");
  }
  std::string long_dir(100, 'x');
  setenv("PCEXPRESS", long_dir.c_str(), 1);
  ReadBbsDir();
  EXPECT_EQ(DoorState.BbsDir.size(), 79u);
}

TEST_F(BoardFilesTest, LinuxBoardDirectoryAndNodeNumber) {
  std::filesystem::create_directories(Path("board"));
  UserRecordData u;
  u.SetNum(user::MinutesAllowed, 30);
  WriteRecord("board/PCEDOOR.DA3", u);
  WriteRecord("board/EXPRESS.CF3", BoardConfigData{});
  setenv("PCEXPRESS", Path("board").c_str(), 1);
  SetArgs({"-N3"});
  ReadDoorSetup();
  EXPECT_EQ(DoorState.DropFileLoaded, 1);
  EXPECT_EQ(DoorState.ConfigLoaded, 1);
  EXPECT_EQ(DoorState.TimeLimit, 30);
}

TEST_F(BoardFilesTest, LockedDropFileMeansLocalAndIsNotWrittenBack) {
  UserRecordData u;
  u.SetNum(user::MinutesAllowed, 60);
  WriteRecord("PCEDOOR.DA0", u);
  WriteRecord("EXPRESS.CF0", BoardConfigData{});
  pc::u16 holder = 0;
  ASSERT_EQ(pc::dos::Open("PCEDOOR.DA0", pc::dos::kAccessReadWrite | pc::dos::kDenyAll, holder), 0);
  ReadDoorSetup();
  EXPECT_EQ(DoorState.DropFileLoaded, 0);
  EXPECT_EQ(DoorState.ConfigLoaded, 1);
  pc::dos::Close(holder);

  // Read now, locked at exit: silently not written.
  ReadDoorSetup();
  ASSERT_EQ(DoorState.DropFileLoaded, 1);
  ASSERT_EQ(pc::dos::Open("PCEDOOR.DA0", pc::dos::kAccessRead | pc::dos::kDenyAll, holder), 0);
  clock().AdvanceSeconds(5 * 60);
  WriteBackDropFiles();
  pc::dos::Close(holder);
  std::vector<pc::u8> after = ReadBytes("PCEDOOR.DA0");
  EXPECT_EQ(after[1317] | after[1318] << 8, 60);
}

TEST_F(BoardFilesTest, ConferenceRecords) {
  std::vector<pc::u8> file(718 * 3, 0);
  const char* names[] = {"MAIN", "AMIGA", "PC"};
  for (int i = 0; i < 3; ++i) {
    file[std::size_t(718 * i)] = pc::u8(std::strlen(names[i]));
    std::memcpy(&file[std::size_t(718 * i + 1)], names[i], std::strlen(names[i]));
  }
  WriteBytes("CONFER.CFG", file);
  struct {
    int n;
    const char* want;
  } cases[] = {{0, "MAIN"}, {1, "MAIN"}, {3, "PC"}, {2, "AMIGA"}, {201, "AMIGA"}};
  for (auto& c : cases) {
    ReadConference(pc::u8(c.n));
    EXPECT_EQ(ConferenceRecord.Str(conference::ConferenceName), std::string_view(c.want)) << c.n;
  }
}

TEST_F(BoardFilesTest, TimeLeftCountsMinutesAcrossMidnight) {
  struct {
    int start_h, start_m, limit, now_h, now_m, want;
  } cases[] = {
      {14, 20, 60, 14, 30, 50},
      {23, 50, 20, 0, 0, 10},
      {22, 30, 120, 23, 59, 31},
      {22, 30, 120, 0, 0, 30},   // not 1470: the day change is counted once
      {10, 0, 5, 10, 10, -5},
  };
  for (auto& c : cases) {
    DoorState.DropFileLoaded = 1;
    DoorState.StartHour = pc::u16(c.start_h);
    DoorState.StartMinute = pc::u16(c.start_m);
    DoorState.TimeLimit = pc::i16(c.limit);
    clock().Set(pc::LocalTime{1995, 6, 15, c.now_h, c.now_m, 0, 0, 4});
    EXPECT_EQ(TimeLeft(), c.want) << c.start_h << ":" << c.start_m << " +" << c.limit;
  }
  // No UserRecord: negative all day, zero only in the minute 00:00.
  DoorStateReset();
  clock().Set(pc::LocalTime{1995, 6, 15, 1, 2, 0, 0, 4});
  EXPECT_EQ(TimeLeft(), -62);
  clock().Set(pc::LocalTime{1995, 6, 16, 0, 0, 30, 0, 5});
  EXPECT_EQ(TimeLeft(), 0);
}

}  // namespace
