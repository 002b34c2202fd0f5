// The board's files: read at start, written back at exit with nothing but
// the time left changed, the board directory, defaults and locked files.
#include <sys/stat.h>

#include <initializer_list>
#include <random>
#include <string>

#include "support/door_fixture.h"
#include "door/door_open.h"
#include "door/door_setup.h"
#include "door/drop_files.h"
#include "door/monitor.h"
#include "form/startup.h"
#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "term/door_state.h"
#include "term/shared_file.h"

using testing_door::DoorDirTest;
using testing_vpc::HaltLevel;

namespace {

// Fixture for tests that lay board files in a scratch directory, run the door's read and
// write-back over them, and compare the bytes left on disk. DoorState, UserRecord and BoardConfig
// are globals, so a test that runs several cases must clear them between cases, or data loaded by
// one case would pass for a fresh read in the next.
class BoardFilesTest : public DoorDirTest {
 protected:
  // Random filler everywhere, then the fields a remote caller has.
  template <std::size_t N>
  BoardRecord<N> Filled(unsigned seed) {
    // The seed alone decides the bytes, so a failure repeats exactly. Flags and minutes come out
    // random too; a test must set each field its result depends on after this call.
    BoardRecord<N> r;
    std::mt19937 gen(seed);
    for (auto& b : r.bytes) b = pc::u8(gen());
    return r;
  }
  // The screen's rows end to end, so a line the screen wrapped reads whole.
  std::string ScreenFlat() const {
    // Rows are joined with no separator, so find() also matches a message that runs over the end
    // of a row.
    std::string out;
    for (int r = 0; r < pc::VideoRows(); ++r) out += pc::ScreenRowText(r);
    return out;
  }
  // A new machine over the same directory, ready for DoorOpen.
  void BootFreshKeepingDir() {
    // The old machine goes down before the new one boots, and the door's globals are cleared
    // before StartModules, so the modules start from empty state. Files in the directory are left
    // alone, which lets a test prepare or keep them across boots.
    pc::ShutdownMachine();
    testing_vpc::BootFresh();
    DoorStateReset();
    UserRecord = {};
    BoardConfig = {};
    FileOpenMode = 0x02;
    StartModules();
  }
};

// The board's layout, byte by byte: every named field read from and written
// to exactly its offset and width, little-endian, strings cut at their
// maximum. Offsets and widths here are the board's, written out by hand.
struct NumLayout {
  // Held by reference: the FieldDef must live until the check returns, which holds for a list
  // written directly in the call.
  const FieldDef& f;
  std::size_t offset, width;
  bool is_signed;
};
struct StrLayout {
  // max counts characters without the length byte, so a field takes max + 1 bytes. UserName at 0
  // with max 30 fills bytes 0 to 30, and Location follows at 31.
  const FieldDef& f;
  std::size_t offset, max;
};

// N is the size of the whole record, so a write that strays anywhere in the record is noticed, not
// just one next to the field.
template <std::size_t N>
void CheckNumbers(std::initializer_list<NumLayout> fields) {
  for (const NumLayout& l : fields) {
    SCOPED_TRACE(l.f.name);
    BoardRecord<N> r;
    r.bytes.fill(0xEE);
    // A pattern whose top byte has the sign bit, so signedness shows.
    for (std::size_t i = 0; i < l.width; ++i) r.bytes[l.offset + i] = pc::u8(0x81 + i);
    // The expected value is built without the record's own code, lowest byte first. For width 2
    // the bytes 81 82 give 0x8281 = 33409; a signed field must read 33409 - 65536 = -32127. The
    // sum is done in 64 bits so that a 4-byte field doesn't overflow.
    std::int64_t raw = 0;
    for (std::size_t i = 0; i < l.width; ++i) raw |= std::int64_t(0x81 + i) << (8 * i);
    std::int64_t want = l.is_signed ? raw - (std::int64_t(1) << (8 * l.width)) : raw;
    EXPECT_EQ(r.Num(l.f), want);

    // The write direction uses a fresh record filled with 0xEE, a value that no byte of the number
    // written has, so touched and untouched bytes can't be confused.
    BoardRecord<N> w;
    w.bytes.fill(0xEE);
    // Each byte of this number names its own position: a 2-byte field must hold 01 02 and drop the
    // upper half, a 1-byte field just 01.
    w.SetNum(l.f, 0x04030201);
    for (std::size_t i = 0; i < N; ++i) {
      bool inside = i >= l.offset && i < l.offset + l.width;
      // ASSERT leaves the function at the first wrong byte; one misplaced field would otherwise
      // report a long run of failures.
      ASSERT_EQ(w.bytes[i], inside ? pc::u8(1 + i - l.offset) : 0xEE) << "byte " << i;
    }
  }
}

// Checks reading at full length, reading with a length byte that is too large, and writing a text
// that is too long. The last two guard the neighbouring fields: without the cut, a read would pick
// up their bytes and a write would destroy them.
template <std::size_t N>
void CheckStrings(std::initializer_list<StrLayout> fields) {
  for (const StrLayout& l : fields) {
    SCOPED_TRACE(l.f.name);
    BoardRecord<N> r;
    r.bytes.fill(0xEE);
    // The letters run on from A to Z and start over, so text read from one byte too early or too
    // late doesn't match.
    std::string full(l.max, 'a');
    for (std::size_t i = 0; i < l.max; ++i) full[i] = char('A' + i % 26);
    r.bytes[l.offset] = pc::u8(l.max);
    for (std::size_t i = 0; i < l.max; ++i) r.bytes[l.offset + 1 + i] = pc::u8(full[i]);
    EXPECT_EQ(r.Str(l.f).str(), full);
    // With max 255 there is no larger length to try: 256 doesn't fit the length byte and would
    // wrap to 0.
    if (l.max < 255) {
      // A length byte past the field's room is cut to what the field holds.
      r.bytes[l.offset] = pc::u8(l.max + 1);
      EXPECT_EQ(r.Str(l.f).str(), full);
    }

    BoardRecord<N> w;
    w.bytes.fill(0xEE);
    // Eight characters more than the field holds. The bytes behind the field must keep their 0xEE,
    // and the stored length must be max, not max + 8.
    w.SetStr(l.f, full + "overflow");
    for (std::size_t i = 0; i < N; ++i) {
      // The upper bound is inclusive because the length byte sits in front of the max characters.
      bool inside = i >= l.offset && i <= l.offset + l.max;
      if (!inside) {
        ASSERT_EQ(w.bytes[i], 0xEE) << "byte " << i;
      }
    }
    EXPECT_EQ(w.bytes[l.offset], l.max);
  }
}

TEST(BoardRecordLayout, UserRecordFields) {
  using namespace user;
  CheckStrings<1704>({{UserName, 0, 30}, {Location, 31, 46}, {PhoneNumber, 78, 15}, {LastTime, 94, 8},
                      {LastDate, 103, 8}, {FirstDate, 112, 8}, {BirthDate, 121, 8}, {Comment, 1205, 45}});
  // MinutesAllowed at 1317 with width 2 is the pair of bytes 1317 and 1318 that the tests below
  // look at directly in the file; if its offset changes, those tests must change with it.
  CheckNumbers<1704>({
      {MsgsPosted, 1139, 2, false},      {MsgsReceived, 1141, 2, false},  {SecLevel, 1143, 2, false},
      {LastConference, 1145, 2, false},  {Calls, 1147, 2, false},         {Uploads, 1149, 2, false},
      {Downloads, 1151, 2, false},       {Ratio, 1153, 2, false},         {RatioType, 1155, 2, false},
      {ScreenLength, 1157, 2, false},    {ComputerType, 1159, 2, false},  {TimePerDay, 1161, 2, false},
      {DownloadBytesDay, 1165, 4, true}, {UploadBytes, 1173, 4, true},    {DownloadBytes, 1177, 4, true},
      {KillFlag, 1184, 1, false},        {VipFlag, 1193, 1, false},       {UploadWeek, 1251, 4, true},
      {DownloadWeek, 1255, 4, true},     {TopUploadCps, 1260, 2, false},  {TopDownloadCps, 1262, 2, false},
      {ByteCredit, 1264, 4, true},       {FileCredit, 1268, 2, true},     {UploadMonth, 1272, 4, true},
      {DownloadMonth, 1276, 4, true},    {ChatFlag, 1285, 1, false},      {ComPort, 1306, 1, false},
      {BaudRate, 1307, 4, true},         {LockRate, 1311, 4, true},       {Conference, 1315, 1, false},
      {Node, 1316, 1, false},            {MinutesAllowed, 1317, 2, true}, {AnsiGraphics, 1319, 1, false},
      {LocalLogon, 1383, 1, false},      {CommDriver, 1384, 1, false},
  });
}

// The computer type names lie 16 bytes apart, a length byte and 15 characters each. Checking
// entries 0 and 34 pins both the start and the step: entry 34 begins at 1232 + 16 * 34 = 1776.
TEST(BoardRecordLayout, BoardConfigAndTheOnDemandFiles) {
  using namespace config;
  // SysopName, TextPath and BbsLocation have an offset but no fixed width:
  // they hold what their length byte says, within the room before the next
  // field (TextPath ends where PipeColor1 begins).
  CheckStrings<15211>({{BoardName, 501, 30}, {SysopName, 532, 255}, {ComputerTypeName(0), 1232, 15},
                       {ComputerTypeName(34), 1232 + 16 * 34, 15}, {TextPath, 1798, 121},
                       {PipeColor1, 1920, 10}, {PipeColor2, 1931, 10}, {PipeColor3, 1942, 10},
                       {PipeColor4, 1953, 10}, {SysopChatColor, 3662, 10}, {UserChatColor, 3673, 10},
                       {BbsLocation, 5271, 255}});
  CheckNumbers<15211>({{PortIrq, 5053, 1, false}, {PortBase, 5054, 2, false}});
  CheckStrings<718>({{conference::ConferenceName, 0, 16}});
  CheckNumbers<139>({{stats::TotalCalls, 0, 4, true}, {stats::TodayCalls, 17, 2, false}});
}

TEST_F(BoardFilesTest, RoundTripChangesOnlyTheMinutesLeft) {
  clock().Set(pc::LocalTime{1995, 6, 15, 14, 20, 0, 0, 4});
  // The filler is what gives this test its strength: any byte the door dropped, cleared or rewrote
  // on the way through memory would differ from the random original.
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
  // The start time is taken from the clock when the setup is read, so the clock has to be set
  // before ReadDoorSetup.
  EXPECT_EQ(DoorState.StartHour, 14);
  EXPECT_EQ(DoorState.StartMinute, 20);

  // Ten minutes of the 60 are used up, so 50 must be written back.
  clock().AdvanceSeconds(10 * 60);
  WriteBackDropFiles();

  std::vector<pc::u8> user_after = ReadBytes("PCEDOOR.DA0");
  ASSERT_EQ(user_after.size(), 1704u);
  // The two bytes of MinutesAllowed are left out here and checked as a little-endian word below.
  for (std::size_t i = 0; i < user_after.size(); ++i)
    if (i != 1317 && i != 1318) {
      ASSERT_EQ(user_after[i], u.bytes[i]) << "byte " << i;
    }
  EXPECT_EQ(user_after[1317] | user_after[1318] << 8, 50);
  EXPECT_EQ(ReadBytes("EXPRESS.CF0"), std::vector<pc::u8>(c.bytes.begin(), c.bytes.end()));
}

// With no EXPRESS.CF0 in the directory the config counts as not loaded, yet the colour fields of
// BoardConfig must still be filled, since the door prints with them either way.
TEST_F(BoardFilesTest, UserRecordWithoutConfigGetsDefaultColours) {
  UserRecordData u;
  u.SetNum(user::LocalLogon, 1);
  WriteRecord("PCEDOOR.DA0", u);
  ReadDoorSetup();
  EXPECT_EQ(DoorState.DropFileLoaded, 1);
  EXPECT_EQ(DoorState.ConfigLoaded, 0);
  EXPECT_EQ(DoorState.LocalMode, 1);
  EXPECT_EQ(DoorState.AnsiOn, 0);
  // The sequences are ANSI colour codes. Each begins with 0, which resets earlier attributes, so
  // the result doesn't depend on the colour before it. The longest has 9 characters and fits the
  // 10 these fields hold.
  struct {
    const FieldDef& f;
    const char* seq;
  } want[] = {{config::PipeColor1, "\x1b[0;37m"},     {config::PipeColor2, "\x1b[0;1;34m"},
              {config::PipeColor3, "\x1b[0;1;37m"},   {config::PipeColor4, "\x1b[0;34m"},
              {config::SysopChatColor, "\x1b[0;1;33m"}, {config::UserChatColor, "\x1b[0;1;36m"}};
  for (auto& w : want) EXPECT_EQ(BoardConfig.Str(w.f), std::string_view(w.seq)) << w.f.name;
}

TEST_F(BoardFilesTest, BoardDirectoryFromTheEnvironment) {
  // A backslash is added when the value lacks one, so that a file name can be appended directly.
  // An empty or unset variable stays empty: a lone backslash would mean the root directory instead
  // of the current one.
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
  // A value longer than the directory string can hold is cut to 79 characters.
  std::string long_dir(100, 'x');
  setenv("PCEXPRESS", long_dir.c_str(), 1);
  ReadBbsDir();
  EXPECT_EQ(DoorState.BbsDir.size(), 79u);
}

// A host path with forward slashes works as the board directory too, and -N3 makes the door look
// for the names ending in 3 instead of 0.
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

// Covers a lock at two moments. Held at start, the drop file counts as not loaded while the config
// still loads; held only at exit, the write-back fails and the file keeps its old minutes.
TEST_F(BoardFilesTest, LockedDropFileMeansLocalAndIsNotWrittenBack) {
  UserRecordData u;
  u.SetNum(user::MinutesAllowed, 60);
  WriteRecord("PCEDOOR.DA0", u);
  WriteRecord("EXPRESS.CF0", BoardConfigData{});
  pc::u16 holder = 0;
  // The test's own handle denies all sharing, which makes the door's open fail as if another
  // program had the file.
  ASSERT_EQ(pc::dos::Open("PCEDOOR.DA0", pc::dos::kAccessReadWrite | pc::dos::kDenyAll, holder), 0);
  ReadDoorSetup();
  EXPECT_EQ(DoorState.DropFileLoaded, 0);
  EXPECT_EQ(DoorState.ConfigLoaded, 1);
  // The lock must be released before the second ReadDoorSetup, which needs to load the record so
  // that there is something to write back.
  pc::dos::Close(holder);

  // Read now, locked at exit: not written, and the sysop is told.
  ReadDoorSetup();
  ASSERT_EQ(DoorState.DropFileLoaded, 1);
  ASSERT_EQ(pc::dos::Open("PCEDOOR.DA0", pc::dos::kAccessRead | pc::dos::kDenyAll, holder), 0);
  clock().AdvanceSeconds(5 * 60);
  // False means that a record which had been loaded couldn't be written. A record that was never
  // loaded isn't a failure, and the call then returns true, as a later test checks.
  EXPECT_FALSE(WriteBackDropFiles());
  EXPECT_NE(ScreenFlat().find("PCEDOOR.DA0 could not be opened: access denied (read-only, locked by another "
                              "program, or not the door's); not written back"),
            std::string::npos)
      << ScreenText();
  pc::dos::Close(holder);
  std::vector<pc::u8> after = ReadBytes("PCEDOOR.DA0");
  // Still 60, not 55: the five minutes that passed never reached the file.
  EXPECT_EQ(after[1317] | after[1318] << 8, 60);
}

// Another node's handle on the drop file, held from start to exit: the read
// at start denies others write access, the write-back is exclusive, and the
// time left goes into the record in memory whether or not the file opens.
TEST_F(BoardFilesTest, SharingModesAtStartAndExitAndTheTimeLeftStore) {
  // A reader allowing all lets the door read at start but blocks the exclusive write-back, so the
  // file keeps 60 while memory has 60 - 5 = 55. The two holders that can write or deny writing
  // make the first read fail; the record in memory then stays zero, hence 0 minutes.
  struct {
    const char* what;
    int holder;  // DOS open mode of the other handle, -1: none
    bool time_check;
    int loaded;
    int file_minutes, memory_minutes;
  } cases[] = {
      {"nobody else", -1, true, 1, 55, 55},
      {"-T: the minutes stay", -1, false, 1, 60, 60},
      {"a reader allowing all", pc::dos::kAccessRead | pc::dos::kDenyNone, true, 1, 60, 55},
      {"a writer allowing all", pc::dos::kAccessReadWrite | pc::dos::kDenyNone, true, 0, 60, 0},
      {"a reader denying write", pc::dos::kAccessRead | pc::dos::kDenyWrite, true, 0, 60, 0},
  };
  WriteRecord("EXPRESS.CF0", BoardConfigData{});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this reset a case whose read fails would show the minutes of the case before it.
    DoorStateReset();
    UserRecord = {};
    clock().Set(pc::LocalTime{1995, 6, 15, 14, 20, 0, 0, 4});
    UserRecordData u;
    u.SetNum(user::MinutesAllowed, 60);
    WriteRecord("PCEDOOR.DA0", u);
    // The arguments are set in each case, also when empty, so -T from one case doesn't carry over.
    SetArgs(c.time_check ? std::vector<std::string>{} : std::vector<std::string>{"-T"});
    pc::u16 holder = 0;
    if (c.holder >= 0) {
      ASSERT_EQ(pc::dos::Open("PCEDOOR.DA0", pc::u8(c.holder), holder), 0);
    }
    ReadDoorSetup();
    EXPECT_EQ(DoorState.DropFileLoaded, c.loaded);
    clock().AdvanceSeconds(5 * 60);
    WriteBackDropFiles();
    // Closed before the file is read back, so the test's own sharing mode can't get in the way.
    if (c.holder >= 0) pc::dos::Close(holder);
    std::vector<pc::u8> after = ReadBytes("PCEDOOR.DA0");
    ASSERT_EQ(after.size(), 1704u);
    EXPECT_EQ(after[1317] | after[1318] << 8, c.file_minutes);
    EXPECT_EQ(UserRecord.Num(user::MinutesAllowed), c.memory_minutes);
  }
}

// What sits at a board file's name when it is not the board's record, or
// is not the door's to read and write: the door says which file and why,
// runs without it, and never writes it.
TEST_F(BoardFilesTest, AFileThatIsNotTheRecordIsNeitherReadNorWritten) {
  // The size column matters for kBytes, kReadOnly and kUnreadable; the other shapes have no
  // content to lay down.
  enum Shape { kBytes, kFifo, kDevice, kDirectory, kReadOnly, kUnreadable };
  static constexpr const char* kDenied =
      "could not be opened: access denied (read-only, locked by another program, or not the door's);";
  struct {
    const char* file;
    Shape shape;
    std::size_t size;
    const char* why;
  } cases[] = {
      {"PCEDOOR.DA0", kBytes, 0, "holds 0 bytes, its record 1704"},
      {"PCEDOOR.DA0", kBytes, 10, "holds 10 bytes, its record 1704"},
      {"PCEDOOR.DA0", kBytes, 1703, "holds 1703 bytes, its record 1704"},
      {"PCEDOOR.DA0", kFifo, 0, "is not a regular file"},
      {"PCEDOOR.DA0", kDirectory, 0, "is a directory"},
      {"PCEDOOR.DA0", kReadOnly, 1704, kDenied},
      {"EXPRESS.CF0", kUnreadable, 15211, kDenied},
      {"PCEDOOR.DA0", kDevice, 0, "is not a regular file"},
      {"EXPRESS.CF0", kBytes, 0, "holds 0 bytes, its record 15211"},
      {"EXPRESS.CF0", kBytes, 15210, "holds 15210 bytes, its record 15211"},
      {"EXPRESS.CF0", kFifo, 0, "is not a regular file"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.why);
    DoorStateReset();
    UserRecord = {};
    BoardConfig = {};
    // Clears the messages of the previous case, which could otherwise satisfy the search below.
    pc::LocalConsole::ClrScr();
    // Removal comes before writing because the last case may have left a FIFO or a link here.
    // Writing to a FIFO with no reader would block, and writing through the link would reach the
    // device. remove() takes away the link itself, not its target.
    std::filesystem::remove(Path("PCEDOOR.DA0"));
    std::filesystem::remove(Path("EXPRESS.CF0"));
    UserRecordData u = Filled<1704>(3);
    u.SetNum(user::LocalLogon, 0);
    WriteRecord("PCEDOOR.DA0", u);
    WriteRecord("EXPRESS.CF0", Filled<15211>(4));
    // Both files were just written whole, so the one not under test loads normally; this one makes
    // room for the odd shape.
    std::filesystem::remove(Path(c.file));
    std::vector<pc::u8> bytes;
    switch (c.shape) {
      case kBytes:
        for (std::size_t i = 0; i < c.size; ++i) bytes.push_back(pc::u8(i * 7 + 1));
        WriteBytes(c.file, bytes);
        break;
      case kFifo:
        ASSERT_EQ(mkfifo(Path(c.file).c_str(), 0644), 0);
        break;
      case kDevice:
        // The device would supply a full record of zeros to a reader, so a short read can't be
        // what gives it away; the door has to look at the file type.
        std::filesystem::create_symlink("/dev/zero", Path(c.file));
        break;
      case kDirectory:
        std::filesystem::create_directory(Path(c.file));
        break;
      case kReadOnly:
      case kUnreadable:
        // These two cases have the full record size, which leaves the permissions as the sole
        // reason to refuse the file.
        for (std::size_t i = 0; i < c.size; ++i) bytes.push_back(pc::u8(i * 7 + 1));
        WriteBytes(c.file, bytes);
        chmod(Path(c.file).c_str(), c.shape == kReadOnly ? 0444 : 0200);
        break;
    }
    if (c.shape == kUnreadable && geteuid() == 0) continue;  // root reads anything
    bool user_bad = std::string_view(c.file) == "PCEDOOR.DA0";

    ReadDoorSetup();
    EXPECT_EQ(DoorState.DropFileLoaded, user_bad ? 0 : 1);
    EXPECT_EQ(DoorState.ConfigLoaded, user_bad ? 1 : 0);
    // kDenied already ends in a semicolon; the other reasons get a colon. One result is
    // "PCEDOOR.DA0 holds 10 bytes, its record 1704: not read, never written".
    std::string said = std::string(c.file) + " " + c.why;
    if (said.back() != ';') said += ":";
    said += " not read, never written";
    EXPECT_NE(ScreenFlat().find(said), std::string::npos) << ScreenText();

    clock().AdvanceSeconds(60);
    // True although one file was skipped: it wasn't loaded at start, so there was nothing to write
    // back to it.
    EXPECT_TRUE(WriteBackDropFiles());
    if (c.shape == kBytes || c.shape == kReadOnly) {
      EXPECT_EQ(ReadBytes(c.file), bytes);
    }
    // A FIFO is checked by type alone, since opening it to read would block.
    if (c.shape == kFifo) {
      EXPECT_TRUE(std::filesystem::is_fifo(Path(c.file)));
    }
    if (c.shape == kDirectory) {
      EXPECT_TRUE(std::filesystem::is_directory(Path(c.file)));
      std::filesystem::remove(Path(c.file));
    }
    // Gives the owner full rights again for the shapes that took them away. The error code keeps
    // the call from throwing, for instance in the directory case, where the path has just been
    // removed.
    std::error_code ignore;
    std::filesystem::permissions(Path(c.file), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignore);
  }
}

// A board file longer than its record starts with the record: the door
// reads the first record, writes back only that, and every byte after it
// stays as the board wrote it.
TEST_F(BoardFilesTest, ALongerFileIsReadAndWrittenAsItsFirstRecord) {
  // The sizes include one byte too many, exactly two records, and three records with 9 bytes over,
  // so neither a near miss nor a whole multiple is treated differently.
  struct {
    const char* file;
    std::size_t record, size;
  } cases[] = {
      {"PCEDOOR.DA0", 1704, 1705},
      {"PCEDOOR.DA0", 1704, 3408},
      {"EXPRESS.CF0", 15211, 15212},
      {"EXPRESS.CF0", 15211, 3 * 15211 + 9},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.size));
    BootFreshKeepingDir();
    pc::LocalConsole::ClrScr();
    clock().Set(pc::LocalTime{1995, 6, 15, 14, 20, 0, 0, 4});
    UserRecordData u = Filled<1704>(6);
    u.SetNum(user::LocalLogon, 1);
    u.SetNum(user::MinutesAllowed, 60);
    BoardConfigData cfg = Filled<15211>(7);
    std::vector<pc::u8> da(u.bytes.begin(), u.bytes.end()), cf(cfg.bytes.begin(), cfg.bytes.end());
    // A reference to whichever vector is under test: growing it changes da or cf itself, and the
    // other file stays exactly one record long.
    std::vector<pc::u8>& grown = std::string_view(c.file) == "PCEDOOR.DA0" ? da : cf;
    std::mt19937 gen(unsigned(c.size));
    while (grown.size() < c.size) grown.push_back(pc::u8(gen()));
    WriteBytes("PCEDOOR.DA0", da);
    WriteBytes("EXPRESS.CF0", cf);

    ReadDoorSetup();
    ASSERT_EQ(DoorState.DropFileLoaded, 1);
    ASSERT_EQ(DoorState.ConfigLoaded, 1);
    // Memory holds the first record alone; the extra bytes must not have shifted or replaced
    // anything.
    EXPECT_EQ(UserRecord.bytes, u.bytes);
    EXPECT_EQ(BoardConfig.bytes, cfg.bytes);
    EXPECT_EQ(ScreenFlat().find("not read"), std::string::npos) << ScreenText();

    clock().AdvanceSeconds(10 * 60);
    BoardConfig.bytes[0] ^= 0xFF;  // the sysop's change, written back
    EXPECT_TRUE(WriteBackDropFiles());
    // The expected contents are edited the same way the door should have changed them: 60 - 10 =
    // 50 in the low byte, 0 in the high byte, and the first config byte flipped. Comparing the
    // whole files then also covers the bytes past the record.
    da[1317] = 50;
    da[1318] = 0;
    cf[0] ^= 0xFF;
    EXPECT_EQ(ReadBytes("PCEDOOR.DA0"), da);
    EXPECT_EQ(ReadBytes("EXPRESS.CF0"), cf);
  }
}

// At exit each record is tried on its own: one that cannot be written is
// reported by name, the other still gets its write, and the level stays the
// call's (the board acts on it: 1 back to the board, 99 hung up).
TEST_F(BoardFilesTest, AFailedWriteBackIsReportedAndTheOtherFileIsStillWritten) {
  struct {
    const char* broken;  // replaced before exit
    int level;           // the call's end
    const char* said;
  } cases[] = {
      {"PCEDOOR.DA0", 99, "PCEDOOR.DA0 is not a regular file: not read, never written"},
      {"EXPRESS.CF0", 1, "EXPRESS.CF0 holds 15210 bytes, its record 15211: not read, never written"},
      {"PCEDOOR.DA0", 0, "PCEDOOR.DA0 is not a regular file: not read, never written"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.broken);
    // The previous case ran the program to its halt, so each case needs a new machine and modules
    // started again.
    BootFreshKeepingDir();
    std::filesystem::remove(Path("PCEDOOR.DA0"));
    std::filesystem::remove(Path("EXPRESS.CF0"));
    clock().Set(pc::LocalTime{1995, 6, 15, 14, 20, 0, 0, 4});
    UserRecordData u;
    u.SetNum(user::MinutesAllowed, 60);
    u.SetNum(user::LocalLogon, 1);
    WriteRecord("PCEDOOR.DA0", u);
    BoardConfigData cfg = Filled<15211>(5);
    WriteRecord("EXPRESS.CF0", cfg);
    // This colour must be set before DoorOpen and differ from the 0x4F set later. Finding 0x1E
    // after the halt shows that the exit work went on to restore the screen even though a write
    // had failed.
    pc::LocalConsole::SetTextAttr(0x1E);
    DoorOpen();
    ASSERT_EQ(DoorState.DropFileLoaded, 1);
    ASSERT_EQ(DoorState.ConfigLoaded, 1);
    BoardConfig.bytes[0] ^= 0xFF;  // something to write back

    // Replaced after a successful load, so the door enters its exit believing both files are its
    // own and must check them again before writing.
    std::filesystem::remove(Path(c.broken));
    if (std::string_view(c.broken) == "PCEDOOR.DA0") {
      ASSERT_EQ(mkfifo(Path(c.broken).c_str(), 0644), 0);
    } else {
      WriteBytes(c.broken, std::vector<pc::u8>(15210, 0xAA));
    }
    clock().AdvanceSeconds(10 * 60);
    pc::LocalConsole::SetTextAttr(0x4F);
    const int level = c.level;
    // There is no direct call of WriteBackDropFiles here: halting runs the door's exit work, and
    // the level must come through it unchanged.
    EXPECT_EQ(HaltLevel([level] { pc::rt::Halt(level); }), c.level);
    EXPECT_NE(ScreenFlat().find(c.said), std::string::npos) << ScreenText();
    EXPECT_EQ(pc::LocalConsole::TextAttr(), 0x1E);  // the screen was still given back
    if (std::string_view(c.broken) == "PCEDOOR.DA0") {
      std::vector<pc::u8> cf = ReadBytes("EXPRESS.CF0");
      ASSERT_EQ(cf.size(), 15211u);
      // The flipped byte proves that the config was written after the drop file had failed.
      EXPECT_EQ(cf[0], pc::u8(cfg.bytes[0] ^ 0xFF));
    } else {
      std::vector<pc::u8> da = ReadBytes("PCEDOOR.DA0");
      ASSERT_EQ(da.size(), 1704u);
      EXPECT_EQ(da[1317] | da[1318] << 8, 50);
      // The short file must be left as found, neither filled up to a record nor overwritten.
      EXPECT_EQ(ReadBytes("EXPRESS.CF0"), std::vector<pc::u8>(15210, 0xAA));
    }
  }
}

TEST_F(BoardFilesTest, ConferenceRecords) {
  std::vector<pc::u8> file(718 * 3, 0);
  const char* names[] = {"MAIN", "AMIGA", "PC"};
  for (int i = 0; i < 3; ++i) {
    // Each 718-byte record starts with the name's length byte, followed by its characters; the
    // rest stays zero.
    file[std::size_t(718 * i)] = pc::u8(std::strlen(names[i]));
    std::memcpy(&file[std::size_t(718 * i + 1)], names[i], std::strlen(names[i]));
  }
  WriteBytes("CONFER.CFG", file);
  // Conferences count from 1, so number n is record n - 1, and 0 also gives the first. The file
  // has no record for 201, and the name expected there is the one read just before, so keep the
  // case for 2 directly ahead of it.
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
  // The result is the limit minus the minutes since the start. From 22:30 to 0:00 is 90 minutes,
  // so 120 leaves 30. Time overdrawn comes out negative: 10 minutes used of 5 gives -5.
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
    // Set by hand because no file is read here; without a loaded record TimeLeft gives the
    // different result checked at the end.
    DoorState.DropFileLoaded = 1;
    DoorState.StartHour = pc::u16(c.start_h);
    DoorState.StartMinute = pc::u16(c.start_m);
    DoorState.TimeLimit = pc::i16(c.limit);
    // The date is the same in each case, even those past midnight, so the day change has to be
    // recognised from a time of day earlier than the start.
    clock().Set(pc::LocalTime{1995, 6, 15, c.now_h, c.now_m, 0, 0, 4});
    EXPECT_EQ(TimeLeft(), c.want) << c.start_h << ":" << c.start_m << " +" << c.limit;
  }
  // No UserRecord: negative all day, zero only in the minute 00:00.
  DoorStateReset();
  clock().Set(pc::LocalTime{1995, 6, 15, 1, 2, 0, 0, 4});
  // With start and limit at zero, what remains is minus the minutes since midnight: 1:02 gives
  // -(60 + 2).
  EXPECT_EQ(TimeLeft(), -62);
  clock().Set(pc::LocalTime{1995, 6, 16, 0, 0, 30, 0, 5});
  // The 30 seconds don't count; the calculation works in whole minutes.
  EXPECT_EQ(TimeLeft(), 0);
}

}  // namespace
