// DOS on the virtual PC: names over host paths, handles and file functions,
// find-first, current directory and drive, and the int 21h register
// interface over them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_fixture.h"

using namespace pc;
using namespace pc::dos;

namespace {

// Shared base for the tests here: DosDirTest supplies drive D: and the host directory behind it,
// Host(), HostContent() and HostExists() look at that directory directly, so a result can be
// checked without going through the DOS functions under test.
class DosTest : public testing_dos::DosDirTest {
 protected:
  // D: holds a small board: mixed-case names, a subdirectory, a long name.
  void Board() {
    MakeDir("Board/sub");
    MakeFile("Board/PCEDOOR.DA0", "drop");
    MakeFile("Board/sub/File.Txt", "text");
    MakeFile("lower.txt", "low");
    // These two names differ in case alone, so the host's file system must be case-sensitive;
    // otherwise the second call would write over the first file and the exact-match cases below
    // would mean nothing.
    MakeFile("Same.txt", "mixed");
    MakeFile("SAME.TXT", "upper");
    MakeFile("a-very-long-linux-file-name.data", "long");
  }

  // Reads the file from its start whatever the position was, and leaves the position after the
  // bytes read. The handle needs read access, and a file longer than 200 bytes comes back cut to
  // 200.
  std::string Content(u16 h) {
    u32 pos;
    EXPECT_EQ(Seek(h, 0, 0, pos), kOk);
    std::string s(200, '\0');
    u16 done = 0;
    EXPECT_EQ(Read(h, s.data(), 200, done), kOk);
    // The string was made full size because Read fills it through data(); cutting it to the count
    // removes the unused zeros, which would make every comparison fail.
    s.resize(done);
    return s;
  }
};

// ---- names ----------------------------------------------------------------

TEST_F(DosTest, NamesMapToHostPathsWithoutRegardToCase) {
  // The expected host path is given even where the verdict is kPathNotFound: the part that exists
  // takes the host's spelling and the rest stays as typed, with slashes turned round.
  Board();
  struct Case {
    std::string dos;
    u16 verdict;
    std::string host;  // under D:'s root
  } cases[] = {
      {"D:\\BOARD\\PCEDOOR.DA0", kOk, "Board/PCEDOOR.DA0"},
      {"d:/board/pcedoor.da0", kOk, "Board/PCEDOOR.DA0"},
      {"D:\\Board/SUB\\file.TXT", kOk, "Board/sub/File.Txt"},
      {"D:\\LOWER.TXT", kOk, "lower.txt"},
      // An exact match wins over one that differs in case only.
      {"D:\\Same.txt", kOk, "Same.txt"},
      {"D:\\SAME.TXT", kOk, "SAME.TXT"},
      {"D:\\A-VERY-LONG-LINUX-FILE-NAME.DATA", kOk, "a-very-long-linux-file-name.data"},
      // ".." stops at the drive's root.
      {"D:\\..\\..\\lower.txt", kOk, "lower.txt"},
      {"D:\\Board\\..\\..\\..\\board\\.\\sub\\.\\FILE.TXT", kOk, "Board/sub/File.Txt"},
      // A new name keeps the case it was given; so does what follows a
      // missing directory.
      {"D:\\board\\NewFile.Txt", kOk, "Board/NewFile.Txt"},
      {"D:\\NoDir\\New.txt", kPathNotFound, "NoDir/New.txt"},
      {"D:\\lower.txt\\x", kPathNotFound, "lower.txt/x"},
      {"D:\\", kOk, ""},
      {"D:", kOk, ""},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(ResolveName(c.dos, host), c.verdict) << c.dos;
    EXPECT_EQ(host, Host(c.host)) << c.dos;
    // HostPath has no verdict to give, so it must return the same path as ResolveName in the
    // failing cases too.
    EXPECT_EQ(HostPath(c.dos), Host(c.host)) << c.dos;
  }
}

// A name typed in code page 437 (é is 82h, ü 81h) finds the host's entry
// that spells the same letters in UTF-8, as files are named on Linux; an
// entry named with the very bytes still wins.
TEST_F(DosTest, CodePageNamesFindTheirUtf8Spelling) {
  // The letters are written as hex escapes so that the bytes do not depend on the source file's
  // encoding. An escape swallows all hex digits that follow it, so a name where a letter from a to
  // f comes next would need its literal split in two.
  MakeDir("Caf\xC3\xA9");
  MakeFile("Caf\xC3\xA9/Men\xC3\xBC.txt", "menu");
  MakeFile("caf\xC3\xA9.txt", "utf8");
  // Byte 82h alone is not valid UTF-8, so the host must accept file names of arbitrary bytes. With
  // this entry next to the UTF-8 one, D:\caf(82h).txt has two candidates and must take the one
  // with the same bytes.
  MakeFile("caf\x82.txt", "cp437");
  MakeFile("r\xC3\xA9sum\xC3\xA9.TXT", "resume");
  struct Case {
    std::string dos;
    u16 verdict;
    std::string host;
  } cases[] = {
      {"D:\\CAF\x82\\MEN\x81.TXT", kOk, "Caf\xC3\xA9/Men\xC3\xBC.txt"},
      {"D:\\caf\x82\\men\x81.txt", kOk, "Caf\xC3\xA9/Men\xC3\xBC.txt"},
      {"D:\\R\x82SUM\x82.txt", kOk, "r\xC3\xA9sum\xC3\xA9.TXT"},
      {"D:\\caf\x82.txt", kOk, "caf\x82.txt"},
      // A new name keeps the bytes it was given.
      {"D:\\Caf\x82\\new\x82.txt", kOk, "Caf\xC3\xA9/new\x82.txt"},
      {"D:\\CAFE\\MEN\x81.TXT", kPathNotFound, "CAFE/MEN\x81.TXT"},
  };
  // The last case guards against matching too loosely: a plain E does not stand for the accented
  // letter, so D:\CAFE is a missing directory and the whole rest of the name is kept as typed.
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(ResolveName(c.dos, host), c.verdict) << c.dos;
    EXPECT_EQ(host, Host(c.host)) << c.dos;
  }
  u16 h;
  ASSERT_EQ(Open("D:\\CAF\x82\\MEN\x81.TXT", kAccessRead, h), kOk);
  EXPECT_EQ(Content(h), "menu");
  Close(h);
}

TEST_F(DosTest, BadNamesAreRefused) {
  // The first name is built with its length, 13, because it has a zero byte inside; from the
  // literal alone the string would end at D:\lower and the embedded zero would not be tested.
  struct Case {
    std::string dos;
    u16 verdict;
  } cases[] = {
      {std::string("D:\\lower\0.txt", 13), kPathNotFound},
      {"E:\\FILE.TXT", kPathNotFound},  // no drive E:
      {"A:FILE.TXT", kPathNotFound},
      {"1:\\FILE.TXT", kPathNotFound},
      {"", kFileNotFound},
  };
  for (const Case& c : cases) {
    // Starts with text in it to show that a refused drive or name empties the result, so a caller
    // that ignores the verdict is not left with an older path.
    std::string host = "untouched";
    EXPECT_EQ(ResolveName(c.dos, host), c.verdict) << c.dos;
    EXPECT_EQ(host, "") << c.dos;
    u16 h;
    EXPECT_NE(Open(c.dos, kAccessRead, h), kOk) << c.dos;
  }
}

TEST_F(DosTest, DriveCIsTheHostRootAndItsDirectoryTheHostsCurrentOne) {
  EXPECT_EQ(CurrentDrive(), 2);
  EXPECT_EQ(HostPath("C:\\"), "/");
  EXPECT_EQ(HostPath("C:\\TMP"), "/tmp");
  // Made canonical because the working directory may be reached through links. Dropping the first
  // character and turning the slashes gives the DOS form, which has no leading backslash: /home/x
  // becomes home\x.
  std::string cwd = std::filesystem::canonical(std::filesystem::current_path()).string();
  std::string expect = cwd.substr(1);
  std::replace(expect.begin(), expect.end(), '/', '\\');
  std::string dir;
  EXPECT_EQ(GetCurrentDir(0, dir), kOk);
  EXPECT_EQ(dir, expect);
  EXPECT_EQ(HostPath("x.tmp"), cwd + "/x.tmp");
}

TEST_F(DosTest, CurrentDirectoryIsKeptPerDrive) {
  Board();
  EXPECT_EQ(ChangeDir("D:\\board\\SUB"), kOk);
  EXPECT_EQ(CurrentDrive(), 2);  // changing D:'s directory does not select D:
  std::string dir;
  // Two numberings meet in this test: GetCurrentDir counts from 1 with 0 for the current drive, so
  // D: is 4, while SelectDrive and CurrentDrive count from 0, so D: is 3.
  EXPECT_EQ(GetCurrentDir(4, dir), kOk);
  EXPECT_EQ(dir, "Board\\sub");
  EXPECT_EQ(HostPath("D:file.txt"), Host("Board/sub/File.Txt"));

  // The answer is the number of drive letters, not a success code; a refused selection has to be
  // noticed by asking CurrentDrive afterwards, as is done for E: below.
  EXPECT_GE(SelectDrive(3), 5);
  EXPECT_EQ(CurrentDrive(), 3);
  EXPECT_EQ(HostPath("file.txt"), Host("Board/sub/File.Txt"));
  EXPECT_EQ(HostPath("..\\PCEDOOR.DA0"), Host("Board/PCEDOOR.DA0"));
  EXPECT_EQ(HostPath("\\lower.txt"), Host("lower.txt"));
  EXPECT_EQ(ChangeDir(".."), kOk);
  EXPECT_EQ(GetCurrentDir(0, dir), kOk);
  EXPECT_EQ(dir, "Board");
  EXPECT_EQ(ChangeDir("..\\..\\.."), kOk);
  EXPECT_EQ(GetCurrentDir(0, dir), kOk);
  EXPECT_EQ(dir, "");

  // Not directories, or not there: nothing changes.
  EXPECT_EQ(ChangeDir("lower.txt"), kPathNotFound);
  // The current directory is asked for again after the three refusals, since a failed change must
  // leave the old one in place, here D:'s root.
  EXPECT_EQ(ChangeDir("nowhere"), kPathNotFound);
  EXPECT_EQ(ChangeDir("E:\\"), kPathNotFound);
  EXPECT_EQ(GetCurrentDir(0, dir), kOk);
  EXPECT_EQ(dir, "");
  // An unmapped drive is not selected, and has no directory.
  SelectDrive(4);
  EXPECT_EQ(CurrentDrive(), 3);
  EXPECT_EQ(GetCurrentDir(5, dir), kInvalidDrive);
}

TEST_F(DosTest, DrivesComeFromTheEnvironment) {
  MakeDir("elsewhere/Deep");
  // The variables are set before Init, which reads them, and removed straight after so that they
  // do not reach a later Init. The mappings must go on working once the variables are gone.
  setenv("QUILLON_DRIVE_G", Host("elsewhere").c_str(), 1);
  setenv("QUILLON_DRIVE_C", Host("").c_str(), 1);
  Init();
  unsetenv("QUILLON_DRIVE_G");
  unsetenv("QUILLON_DRIVE_C");
  EXPECT_EQ(HostPath("G:\\deep\\x"), Host("elsewhere/Deep/x"));
  EXPECT_EQ(HostPath("C:\\elsewhere"), Host("elsewhere"));
  EXPECT_EQ(HostPath("G:\\..\\.."), Host("elsewhere"));
  // Seven letters up to G:.
  EXPECT_EQ(SelectDrive(CurrentDrive()), 7);
}

// ---- handles and files ------------------------------------------------------

TEST_F(DosTest, CreateWriteSeekReadRoundTrip) {
  // Follows one position through the whole test: 11 after the write, 6 after going back 5, 11
  // again after reading "world". The second read there returns kOk with a count of 0, which is how
  // a caller learns of the end.
  u16 h;
  ASSERT_EQ(Create("D:\\Out.Dat", 0, h), kOk);
  EXPECT_EQ(h, 5);  // 0 to 4 are the standard devices
  u16 done;
  EXPECT_EQ(Write(h, "hello world", 11, done), kOk);
  EXPECT_EQ(done, 11);
  u32 pos;
  EXPECT_EQ(Seek(h, 0, 2, pos), kOk);
  EXPECT_EQ(pos, 11u);
  EXPECT_EQ(Seek(h, -5, 1, pos), kOk);
  EXPECT_EQ(pos, 6u);
  char buf[8] = {};
  EXPECT_EQ(Read(h, buf, 8, done), kOk);
  EXPECT_EQ(std::string(buf, done), "world");
  EXPECT_EQ(Read(h, buf, 8, done), kOk);  // at the end: nothing, no error
  EXPECT_EQ(done, 0);
  // From the start CX:DX is unsigned; a position before the start is refused.
  EXPECT_EQ(Seek(h, i32(0x80000000u), 0, pos), kOk);
  // The value is negative as an i32, yet with origin 0 it counts as 2 GB. Seeking there does not
  // lengthen the file: its content is still 11 bytes at the end.
  EXPECT_EQ(pos, 0x80000000u);
  // 11 - 20 is -9, before the start. The next seek counts from the start, so it does not depend on
  // where the refused one left the position.
  EXPECT_EQ(Seek(h, -20, 2, pos), kAccessDenied);
  EXPECT_EQ(Seek(h, 2, 0, pos), kOk);
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(Write(h, "LL", 2, done), kOk);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(HostContent("Out.Dat"), "heLLo world");
  EXPECT_EQ(Close(h), kInvalidHandle);

  // Create again cuts the file.
  ASSERT_EQ(Create("d:\\OUT.DAT", 0, h), kOk);
  EXPECT_EQ(Close(h), kOk);
  // Checking the old spelling shows that Create found the existing Out.Dat by its differently
  // cased name and cut it, instead of making a second file OUT.DAT.
  EXPECT_EQ(HostContent("Out.Dat"), "");
}

TEST_F(DosTest, WriteOfNothingCutsAtThePosition) {
  MakeFile("cut.txt", "0123456789");
  u16 h, done;
  u32 pos;
  ASSERT_EQ(Open("D:\\CUT.TXT", kAccessReadWrite, h), kOk);
  EXPECT_EQ(Seek(h, 4, 0, pos), kOk);
  // A count of zero is not a no-op in DOS: it sets the file's length to the current position. At
  // position 4 the ten digits become "0123".
  EXPECT_EQ(Write(h, "", 0, done), kOk);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Content(h), "0123");
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(HostContent("cut.txt"), "0123");
}

TEST_F(DosTest, NewHandlesTakeTheLowestFreeNumberUpToTwenty) {
  MakeFile("f", "x");
  std::vector<u16> got;
  u16 h;
  while (Open("D:\\F", kAccessRead | kDenyNone, h) == kOk) got.push_back(h);
  // Twenty handles less the five standard ones leave fifteen, numbered 5 to 19. The opens deny
  // nothing, so sharing does not end the loop early.
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.front(), 5);
  EXPECT_EQ(got.back(), 19);
  EXPECT_EQ(Open("D:\\F", kAccessRead, h), kTooManyOpenFiles);
  EXPECT_EQ(Create("D:\\G", 0, h), kTooManyOpenFiles);
  // With no handle free, Create must fail before it touches the disk; a file made first would stay
  // behind with nobody holding it.
  EXPECT_FALSE(HostExists("G"));

  // Closed in this order so that the last number freed, 7, is also the lowest; 9 stays free and is
  // handed out at the end, after 7 and 1 have been taken again.
  EXPECT_EQ(Close(9), kOk);
  EXPECT_EQ(Close(7), kOk);
  ASSERT_EQ(Open("D:\\F", kAccessRead, h), kOk);
  EXPECT_EQ(h, 7);
  // A standard handle closed frees its number too (the old redirection trick).
  EXPECT_EQ(Close(1), kOk);
  ASSERT_EQ(Open("D:\\F", kAccessRead, h), kOk);
  EXPECT_EQ(h, 1);
  ASSERT_EQ(Open("D:\\F", kAccessRead, h), kOk);
  EXPECT_EQ(h, 9);
}

TEST_F(DosTest, FileFunctionsReportDosErrors) {
  Board();
  MakeFile("ro.txt", "keep");
  MakeReadOnly("ro.txt");
  u16 h, done;
  u32 pos;
  char buf[4];
  // Among the modes, 0x03 has an access code beyond read, write and both, and 0x50 has a sharing
  // value of 5 where 4 is the highest. Both are refused as bad modes although the file exists.
  struct OpenCase {
    std::string name;
    u8 mode;
    u16 error;
  } opens[] = {
      {"D:\\missing.txt", kAccessRead, kFileNotFound},
      {"D:\\nodir\\lower.txt", kAccessRead, kPathNotFound},
      {"D:\\Board", kAccessRead, kAccessDenied},  // a directory
      {"D:\\lower.txt", 0x03, kInvalidAccess},
      {"D:\\lower.txt", 0x50, kInvalidAccess},
      {"D:\\ro.txt", kAccessWrite, kAccessDenied},
      {"D:\\ro.txt", kAccessReadWrite, kAccessDenied},
  };
  for (const OpenCase& c : opens) EXPECT_EQ(Open(c.name, c.mode, h), c.error) << c.name << " " << int(c.mode);
  EXPECT_EQ(Create("D:\\ro.txt", 0, h), kAccessDenied);
  // The refusal has to come before the cut: a Create that emptied the file and then reported the
  // error would have lost its content.
  EXPECT_EQ(HostContent("ro.txt"), "keep");
  EXPECT_EQ(Create("D:\\nodir\\x.txt", 0, h), kPathNotFound);
  EXPECT_EQ(Create("D:\\Board", 0, h), kAccessDenied);
  EXPECT_EQ(Create("D:\\label", kAttrVolume, h), kAccessDenied);

  ASSERT_EQ(Open("D:\\ro.txt", kAccessRead, h), kOk);
  EXPECT_EQ(Write(h, "x", 1, done), kAccessDenied);
  // Origins are 0 start, 1 current and 2 end; 3 is refused as a bad function, not as a bad handle
  // or access.
  EXPECT_EQ(Seek(h, 0, 3, pos), kInvalidFunction);
  EXPECT_EQ(Close(h), kOk);
  ASSERT_EQ(Open("D:\\lower.txt", kAccessWrite, h), kOk);
  EXPECT_EQ(Read(h, buf, 4, done), kAccessDenied);
  EXPECT_EQ(Close(h), kOk);
  // The edges of the handle table: 5 is in range but was just closed, 20 is one past the last
  // number, and 0xFFFF would run far beyond a table indexed without a check.
  for (u16 bad : {u16(5), u16(20), u16(0xFFFF)}) {
    EXPECT_EQ(Read(bad, buf, 1, done), kInvalidHandle);
    EXPECT_EQ(Write(bad, buf, 1, done), kInvalidHandle);
    EXPECT_EQ(Seek(bad, 0, 0, pos), kInvalidHandle);
    EXPECT_EQ(Close(bad), kInvalidHandle);
  }
}

TEST_F(DosTest, AttributesAndDelete) {
  Board();
  MakeFile("ro.txt");
  MakeReadOnly("ro.txt");
  struct Case {
    std::string name;
    u16 error;
    u16 attr;
  } cases[] = {
      {"D:\\lower.txt", kOk, kAttrArchive},
      {"D:\\RO.TXT", kOk, kAttrArchive | kAttrReadOnly},
      {"D:\\board", kOk, kAttrDirectory},
      {"D:\\", kOk, kAttrDirectory},
      {"D:\\gone.txt", kFileNotFound, 0},
      {"D:\\gone\\x.txt", kPathNotFound, 0},
  };
  for (const Case& c : cases) {
    u16 attr = 0xFFFF;
    EXPECT_EQ(GetAttributes(c.name, attr), c.error) << c.name;
    if (c.error == kOk) {
      EXPECT_EQ(attr, c.attr) << c.name;
    }
  }

  EXPECT_EQ(Delete("D:\\LOWER.TXT"), kOk);
  EXPECT_FALSE(HostExists("lower.txt"));
  EXPECT_EQ(Delete("D:\\LOWER.TXT"), kFileNotFound);
  EXPECT_EQ(Delete("D:\\nodir\\x"), kPathNotFound);
  EXPECT_EQ(Delete("D:\\Board"), kAccessDenied);
  EXPECT_EQ(Delete("D:\\ro.txt"), kAccessDenied);
  EXPECT_TRUE(HostExists("ro.txt"));
  // An open file is not deleted until it is closed.
  u16 h;
  ASSERT_EQ(Open("D:\\board\\pcedoor.da0", kAccessRead | kDenyNone, h), kOk);
  // Refused even though the holder denies nothing to others, so the check is on the file being
  // open at all and not on its sharing mode.
  EXPECT_EQ(Delete("D:\\board\\pcedoor.da0"), kAccessDenied);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(Delete("D:\\board\\pcedoor.da0"), kOk);
}

TEST_F(DosTest, CreateReadOnlyGivesAWritableHandleToAReadOnlyFile) {
  u16 h, done, attr;
  // The read-only attribute binds later opens, not the handle that Create returns. Without that
  // exception a program could not fill a read-only file it had just made.
  ASSERT_EQ(Create("D:\\ro.new", kAttrReadOnly, h), kOk);
  EXPECT_EQ(Write(h, "abc", 3, done), kOk);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(HostContent("ro.new"), "abc");
  EXPECT_EQ(GetAttributes("D:\\ro.new", attr), kOk);
  EXPECT_EQ(attr, kAttrArchive | kAttrReadOnly);
}

TEST_F(DosTest, CreateUniqueMakesFreshFilesInTheDirectory) {
  MakeDir("Swap");
  std::set<std::string> names;
  // One spelling ends in a backslash and one does not. The returned name starts with the directory
  // exactly as given, and a separator is put in where it was missing, so the last backslash marks
  // the file name in both.
  for (std::string dir : {"D:\\SWAP\\", "D:\\swap"}) {
    u16 h, done;
    std::string name;
    ASSERT_EQ(CreateUnique(dir, 0, h, name), kOk) << dir;
    ASSERT_GT(name.size(), dir.size());
    std::string given = name.substr(0, dir.size());
    EXPECT_EQ(given, dir);
    std::string file = name.substr(name.find_last_of('\\') + 1);
    EXPECT_FALSE(file.empty());
    EXPECT_LE(file.size(), 8u);
    EXPECT_EQ(Write(h, "swap", 4, done), kOk);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(HostContent("Swap/" + file), "swap");
    names.insert(file);
  }
  // The first file still exists when the second is made in the same directory, so the two names
  // have to differ.
  EXPECT_EQ(names.size(), 2u);
  u16 h;
  std::string name;
  EXPECT_EQ(CreateUnique("D:\\NOSWAP\\", 0, h, name), kPathNotFound);
  MakeFile("plain");
  EXPECT_EQ(CreateUnique("D:\\PLAIN\\", 0, h, name), kPathNotFound);
}

TEST_F(DosTest, AFullDiskGivesAShortWriteAndNoError) {
  // F:\FULL resolves to /dev/full, the Linux device on which writes fail for lack of space, so a
  // full disk can be tested without filling one.
  setenv("QUILLON_DRIVE_F", "/dev", 1);
  Init();
  unsetenv("QUILLON_DRIVE_F");
  u16 h, done = 99;
  ASSERT_EQ(Open("F:\\FULL", kAccessWrite | kDenyNone, h), kOk);
  EXPECT_EQ(Write(h, "0123456789", 10, done), kOk);
  // DOS reports a full disk through the count alone: kOk with fewer bytes than asked. A caller
  // must compare the two, and turning this into an error would change what old programs see.
  EXPECT_LT(done, 10);

  // The same through int 21h: carry clear, AX short of CX.
  MemWrite(FarPtr{0x2000, 0x100}, "0123456789", 10);
  Registers r;
  r.ax = 0x4000;
  r.bx = h;
  r.cx = 10;
  r.ds = 0x2000;
  r.dx = 0x100;
  Intr(0x21, r);
  EXPECT_FALSE(r.carry());
  EXPECT_LT(r.ax, 10);
  EXPECT_EQ(Close(h), kOk);
}

TEST_F(DosTest, DeviceInformation) {
  MakeFile("f");
  u16 info, h, done;
  struct Case {
    u16 handle;
    bool device;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(IoctlDeviceInfo(c.handle, info), kOk);
    EXPECT_EQ((info & 0x80) != 0, c.device) << c.handle;
  }
  ASSERT_EQ(Open("D:\\F", kAccessReadWrite, h), kOk);
  EXPECT_EQ(IoctlDeviceInfo(h, info), kOk);
  EXPECT_EQ(info & 0x80, 0);
  // For a file the low six bits hold the drive, counted from 0, so 3 is D:. Bit 40h is set while
  // nothing has been written and clears with the first write; bit 80h tells devices from files.
  EXPECT_EQ(info & 0x3F, 3);  // drive D:
  EXPECT_NE(info & 0x40, 0);  // not written yet
  EXPECT_EQ(Write(h, "x", 1, done), kOk);
  EXPECT_EQ(IoctlDeviceInfo(h, info), kOk);
  EXPECT_EQ(info & 0x40, 0);
  EXPECT_EQ(IoctlDeviceInfo(h + 1, info), kInvalidHandle);
}

// ---- find-first -----------------------------------------------------------

TEST(DosPattern, MatchesAsDosDoes) {
  // The name is split at its last dot, so a.b.txt has the extension txt. Text after "*" is ignored
  // in D*M.ASC against DEMO.ASC, but it counts for the long names, where "*-name.*" has to tell
  // name from game.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "DEMO.ANS", true},
      {"*.*", "DEMO", true},
      {"*.*", "Makefile.in.bak", true},
      {"*.*", "Makefile", true},
      {"DEMO.*", "DEMO", true},
      {"DEMO.*", "demo.asc", true},
      {"DEMO.*", "DEMOS.ASC", false},
      {"DEMO.A?S", "DEMO.ANS", true},
      {"DEMO.A?S", "DEMO.ASC", false},
      {"?EMO", "DEMO", true},
      {"DEMO?", "DEMO", true},  // "?" also matches the blank that pads a field
      {"DEMO?", "DEMOS", true},
      {"DEMO?", "DEMOSS", false},
      {"*.", "DEMO", true},
      {"*.", "DEMO.ANS", false},
      {"D*.ASC", "DEMO.ASC", true},
      {"D*M.ASC", "DEMO.ASC", true},  // after "*" the rest of a field is ignored
      {"*.TXT", "readme.txt", true},
      {"*.TX?", "x.tx", true},
      {"*.TXT", "notes.text", false},
      {"*.longext", "notes.longext", true},
      {"*.TXT", "a.b.txt", true},
      {"*-name.*", "a-very-long-name.data", true},
      {"*-name.*", "a-very-long-game.data", false},
      {"PCEDOOR.DA?", "PCEDOOR.DA0", true},
      {"PCEDOOR.DA?", "PCEDOOR.DAT0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

class DosFindTest : public DosTest {
 protected:
  // The base set-up must come first because it provides D:, where these files go. The names cover
  // no extension, a short one, and one too long for 8.3.
  void SetUp() override {
    DosTest::SetUp();
    for (const char* n : {"DEMO.ANS", "DEMO.ASC", "DEMO", "readme.txt", "notes.longext", "x.tx"}) MakeFile(n, "12345");
    MakeDir("SubDir");
    MakeFile("SubDir/inner.txt", "in");
    SetDta(kDta);
  }

  // Every name a search yields, in order.
  std::vector<std::string> All(const std::string& pattern, u16 attr, u16* first_error = nullptr) {
    std::vector<std::string> names;
    u16 e = FindFirst(pattern, attr);
    if (first_error) *first_error = e;
    while (e == kOk) {
      // The name lies at offset 1Eh and takes 13 bytes with its zero. It has to be copied before
      // FindNext, which puts the next entry into the same DTA.
      names.push_back(MemReadAsciiz(kDta.Plus(0x1E), 13));
      e = FindNext();
    }
    // A search that found something must end with kNoMoreFiles. An empty one may fail in other
    // ways, so its code goes to the caller through first_error.
    EXPECT_TRUE(names.empty() || e == kNoMoreFiles);
    return names;
  }

  static constexpr FarPtr kDta{0x3000, 0x0000};
};

TEST_F(DosFindTest, PatternsAndAttributesChooseTheEntries) {
  using V = std::vector<std::string>;
  // Names come in alphabetical order without regard to case, whatever order the host lists them
  // in. Asking for directories adds them to the plain files, and "." and ".." appear in a
  // subdirectory but not in the root.
  struct Case {
    const char* pattern;
    u16 attr;
    V names;
  } cases[] = {
      {"D:\\*.*", 0, {"DEMO", "DEMO.ANS", "DEMO.ASC", "notes.longex", "readme.txt", "x.tx"}},
      {"D:\\*.*", kAttrDirectory, {"DEMO", "DEMO.ANS", "DEMO.ASC", "notes.longex", "readme.txt", "SubDir", "x.tx"}},
      {"D:\\demo.*", 0, {"DEMO", "DEMO.ANS", "DEMO.ASC"}},
      {"D:/DEMO.A?S", 0, {"DEMO.ANS"}},
      {"D:\\*.TX?", 0, {"readme.txt", "x.tx"}},
      {"D:\\*.", kAttrDirectory, {"DEMO", "SubDir"}},
      {"D:\\SUBDIR", 0, {}},
      {"D:\\SUBDIR", kAttrDirectory, {"SubDir"}},
      {"D:\\subdir\\*.*", kAttrDirectory, {".", "..", "inner.txt"}},
      {"D:\\subdir\\*.*", 0, {"inner.txt"}},
      {"D:\\*.*", kAttrVolume, {}},
  };
  // The DTA holds 12 characters of a longer host name.
  for (const Case& c : cases) {
    u16 first = 0;
    EXPECT_EQ(All(c.pattern, c.attr, &first), c.names) << c.pattern << " " << c.attr;
    if (c.names.empty()) {
      EXPECT_NE(first, kOk) << c.pattern;
    }
  }
  // Relative to the current directory of the drive named, or of the current drive.
  ASSERT_EQ(ChangeDir("D:\\SubDir"), kOk);
  EXPECT_EQ(All("D:*.TXT", 0), V{"inner.txt"});
  SelectDrive(3);
  EXPECT_EQ(All("*.txt", 0), V{"inner.txt"});
  EXPECT_EQ(All("..\\R*.*", 0), V{"readme.txt"});

  u16 e;
  All("D:\\NOSUCH\\*.*", 0, &e);
  EXPECT_EQ(e, kPathNotFound);
  All("D:\\nothing*.*", 0, &e);
  EXPECT_EQ(e, kFileNotFound);
}

TEST_F(DosFindTest, TheDtaCarriesAttributeTimeDateSizeAndName) {
  // More than 65535 bytes, so that the upper half of the size field is in use as well.
  MakeFile("ro.dat", std::string(70000, 'x'));
  MakeReadOnly("ro.dat");
  std::tm when{};
  when.tm_year = 1994 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 24;
  when.tm_hour = 18;
  when.tm_min = 30;
  when.tm_sec = 42;
  when.tm_isdst = -1;
  utimbuf times{std::mktime(&when), std::mktime(&when)};
  ASSERT_EQ(utime(Host("ro.dat").c_str(), &times), 0);

  ASSERT_EQ(FindFirst("D:\\RO.DAT", 0), kOk);
  EXPECT_EQ(Peek8(kDta.Plus(0x15)), kAttrReadOnly | kAttrArchive);
  // Seconds are stored in units of two, so 42 becomes 21; an odd second could not be given back
  // exactly. The whole word is 36864 + 960 + 21 = 37845.
  EXPECT_EQ(Peek16(kDta.Plus(0x16)), (18 << 11) | (30 << 5) | 21);
  // Years count from 1980 and months from 1, while tm_mon counts from 0, hence 11 above and 12
  // here: 7168 + 384 + 24 = 7576.
  EXPECT_EQ(Peek16(kDta.Plus(0x18)), ((1994 - 1980) << 9) | (12 << 5) | 24);
  EXPECT_EQ(Peek32(kDta.Plus(0x1A)), 70000u);
  EXPECT_EQ(MemReadAsciiz(kDta.Plus(0x1E), 13), "ro.dat");
  EXPECT_EQ(FindNext(), kNoMoreFiles);

  ASSERT_EQ(FindFirst("D:\\SUBDIR", kAttrDirectory), kOk);
  EXPECT_EQ(Peek8(kDta.Plus(0x15)), kAttrDirectory);
  EXPECT_EQ(Peek32(kDta.Plus(0x1A)), 0u);

  // A host name longer than 8.3 is found; the DTA holds its first 12 bytes.
  ASSERT_EQ(FindFirst("D:\\NOTES.LONGEXT", 0), kOk);
  EXPECT_EQ(MemReadAsciiz(kDta.Plus(0x1E), 13), "notes.longex");
  EXPECT_EQ(Peek8(kDta.Plus(0x1E + 12)), 0);
}

TEST_F(DosFindTest, SearchesWithTheirOwnDtasRunSideBySide) {
  // A result takes 43 bytes, 1Eh plus 13 for the name, so two DTAs 100h apart do not overlap. Each
  // search must go on from its own place when its DTA is set again.
  constexpr FarPtr kOther{0x3000, 0x0100};
  ASSERT_EQ(FindFirst("D:\\DEMO.*", 0), kOk);
  SetDta(kOther);
  ASSERT_EQ(FindFirst("D:\\*.TX?", 0), kOk);
  SetDta(kDta);
  ASSERT_EQ(FindNext(), kOk);
  EXPECT_EQ(MemReadAsciiz(kDta.Plus(0x1E), 13), "DEMO.ANS");
  SetDta(kOther);
  ASSERT_EQ(FindNext(), kOk);
  EXPECT_EQ(MemReadAsciiz(kOther.Plus(0x1E), 13), "x.tx");
  EXPECT_EQ(FindNext(), kNoMoreFiles);
  SetDta(kDta);
  ASSERT_EQ(FindNext(), kOk);
  EXPECT_EQ(MemReadAsciiz(kDta.Plus(0x1E), 13), "DEMO.ASC");
  EXPECT_EQ(FindNext(), kNoMoreFiles);
  // A DTA no search was started in finds nothing.
  SetDta(FarPtr{0x3000, 0x0200});
  EXPECT_EQ(FindNext(), kNoMoreFiles);
}

// ---- int 21h --------------------------------------------------------------

class DosInt21Test : public DosTest {
 protected:
  static constexpr u16 kSeg = 0x2000;
  static constexpr u16 kName = 0x0000;
  static constexpr u16 kBuf = 0x0200;

  // Works on a copy, so the caller's registers change only if it assigns the result. The second
  // close in the test below relies on this: r still holds function 3Eh and the handle after the
  // first one.
  Registers Call(Registers r) {
    Intr(0x21, r);
    return r;
  }
  Registers WithName(u16 ax, const std::string& name) {
    // One byte more than the name's length, to take along the terminating zero by which int 21h
    // finds the end of the name.
    MemWrite(FarPtr{kSeg, kName}, name.c_str(), u32(name.size() + 1));
    Registers r;
    r.ax = ax;
    r.ds = kSeg;
    r.dx = kName;
    return r;
  }
};

TEST_F(DosInt21Test, FileFunctionsThroughRegisters) {
  Registers r = WithName(0x3C00, "D:\\REG.TXT");
  r.cx = 0;
  r = Call(r);
  ASSERT_FALSE(r.carry());
  u16 h = r.ax;
  EXPECT_EQ(h, 5);

  MemWrite(FarPtr{kSeg, kBuf}, "registers", 9);
  r = Registers{};
  r.ax = 0x4000;
  r.bx = h;
  r.cx = 9;
  r.ds = kSeg;
  r.dx = kBuf;
  r = Call(r);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.ax, 9);

  // Seek: CX:DX is the offset, DX:AX the answer.
  r = Registers{};
  r.ax = 0x4201;
  r.bx = h;
  r.cx = 0xFFFF;
  // CX:DX together are FFFFFFFCh, or -4 as a signed number. From position 9 that leads to 5, and
  // the following read of 100 bytes gets the last four, "ters".
  r.dx = 0xFFFC;  // -4 from here
  r = Call(r);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.dx, 0);
  EXPECT_EQ(r.ax, 5);

  r = Registers{};
  r.ax = 0x3F00;
  r.bx = h;
  r.cx = 100;
  r.ds = kSeg;
  r.dx = 0x0400;
  r = Call(r);
  EXPECT_FALSE(r.carry());
  ASSERT_EQ(r.ax, 4);
  EXPECT_EQ(MemReadAsciiz(FarPtr{kSeg, 0x0400}, 4), "ters");

  r = Registers{};
  r.ax = 0x3E00;
  r.bx = h;
  EXPECT_FALSE(Call(r).carry());
  EXPECT_EQ(HostContent("REG.TXT"), "registers");
  r = Call(r);  // closed already
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, kInvalidHandle);

  r = Call(WithName(0x4300, "d:\\reg.txt"));
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(r.cx, kAttrArchive);

  // AL carries the open mode: 42h is read/write access with nothing denied to others. The handle
  // is 5 again because the earlier one was closed.
  r = Call(WithName(0x3D42, "D:\\reg.txt"));
  ASSERT_FALSE(r.carry());
  EXPECT_EQ(r.ax, 5);

  r = Call(WithName(0x3D00, "D:\\absent.txt"));
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, kFileNotFound);
  r = Call(WithName(0x4100, "D:\\absent.txt"));
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, kFileNotFound);
  r = Call(WithName(0x4300, "D:\\none\\absent.txt"));
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, kPathNotFound);
}

TEST_F(DosInt21Test, CreateUniqueAppendsTheNameToTheBuffer) {
  MakeDir("tmp");
  Registers r = WithName(0x5A00, "D:\\TMP\\");
  r.cx = 0;
  r = Call(r);
  ASSERT_FALSE(r.carry());
  std::string name = MemReadAsciiz(FarPtr{kSeg, kName}, 64);
  ASSERT_EQ(name.rfind("D:\\TMP\\", 0), 0u) << name;
  std::string file = name.substr(7);
  EXPECT_TRUE(HostExists("tmp/" + file)) << name;
  // The handle has to be moved to BX before AX is loaded with the close function, which would
  // overwrite it.
  r.bx = r.ax;
  r.ax = 0x3E00;
  EXPECT_FALSE(Call(r).carry());
  r = Call(WithName(0x4100, name));
  EXPECT_FALSE(r.carry());
  EXPECT_FALSE(HostExists("tmp/" + file));
}

TEST_F(DosInt21Test, DirectoryDriveAndFindThroughRegisters) {
  Board();
  Registers r = Call(WithName(0x3B00, "D:\\BOARD\\SUB"));
  EXPECT_FALSE(r.carry());
  r = Registers{};
  r.ax = 0x0E00;
  r.dx = 3;
  r = Call(r);
  EXPECT_GE(r.al(), 5);
  r.ax = 0x1900;
  EXPECT_EQ(Call(r).al(), 3);

  r = Registers{};
  r.ax = 0x4700;
  r.dx = 0;  // the default drive
  r.ds = kSeg;
  r.si = kBuf;
  r = Call(r);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(MemReadAsciiz(FarPtr{kSeg, kBuf}, 64), "Board\\sub");
  r.ax = 0x4700;
  // Function 47h counts drives from 1, so 8 is H:, whereas 0Eh above counted from 0 and took 3 for
  // D:.
  r.dx = 8;  // H: has no drive
  r = Call(r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, kInvalidDrive);

  r = Call(WithName(0x3B00, "D:\\NOWHERE"));
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, kPathNotFound);

  // The DTA starts at PSP:0080h; 1Ah moves it and 2Fh tells where it is.
  r = Registers{};
  r.ax = 0x2F00;
  r = Call(r);
  // Has to be asked before 1Ah is called. This fixture does not set a DTA of its own, so the start
  // value is still to be seen.
  EXPECT_EQ(r.es, kPspSegment);
  EXPECT_EQ(r.bx, 0x80);
  r = Registers{};
  r.ax = 0x1A00;
  r.ds = 0x3000;
  r.dx = 0x0010;
  Call(r);
  r = WithName(0x4E00, "*.TXT");
  r.cx = 0;
  r = Call(r);
  EXPECT_FALSE(r.carry());
  EXPECT_EQ(MemReadAsciiz(FarPtr{0x3000, 0x0010 + 0x1E}, 13), "File.Txt");
  r = Registers{};
  r.ax = 0x4F00;
  r = Call(r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, kNoMoreFiles);
}

TEST_F(DosInt21Test, VersionDateTimeAndExit) {
  Registers r;
  r.ax = 0x3000;
  r = Call(r);
  EXPECT_EQ(r.al(), 5);
  EXPECT_EQ(r.ah(), 0);

  // The machine boots at Thursday 15 June 1995, 12:00:00.
  clock().AdvanceMicros(3723450000LL);
  r = Registers{};
  r.ax = 0x2A00;
  r = Call(r);
  EXPECT_EQ(r.cx, 1995);
  EXPECT_EQ(r.dh(), 6);
  EXPECT_EQ(r.dl(), 15);
  EXPECT_EQ(r.al(), 4);
  r = Registers{};
  r.ax = 0x2C00;
  r = Call(r);
  EXPECT_EQ(r.ch(), 13);
  EXPECT_EQ(r.cl(), 2);
  EXPECT_EQ(r.dh(), 3);
  EXPECT_EQ(r.dl(), 45);

  r = Registers{};
  r.ax = 0x4400;
  r.bx = 1;
  r = Call(r);
  EXPECT_FALSE(r.carry());
  EXPECT_NE(r.dx & 0x80, 0);

  r = Registers{};
  r.ax = 0x6200;
  EXPECT_EQ(Call(r).bx, kPspSegment);

  r = Registers{};
  // AL is the exit code. The call ends the program on the virtual PC, so HaltLevel wraps it and
  // hands back the level, 7.
  r.ax = 0x4C07;
  EXPECT_EQ(testing_vpc::HaltLevel([&] { Call(r); }), 7);
}

TEST_F(DosInt21Test, UnknownFunctionsSetTheCarry) {
  // One function that is not provided at all and two subfunctions of known ones, so AL has to be
  // checked as well as AH.
  for (u16 ax : {u16(0x7300), u16(0x4301), u16(0x4408)}) {
    Registers r = WithName(ax, "D:\\X");
    r = Call(r);
    EXPECT_TRUE(r.carry()) << std::hex << ax;
    EXPECT_EQ(r.ax, kInvalidFunction) << std::hex << ax;
  }
  EXPECT_FALSE(HostExists("X"));
}

// ---- standard handles ---------------------------------------------------------

// Catches what this process writes to its stdout for the length of a scope.
class StdoutCapture {
 public:
  explicit StdoutCapture(int fd = 1) : fd_(fd) {
    // Text still in the stdio buffers belongs to the time before the capture; unflushed, it could
    // come out later through the pipe and be taken for the test's output.
    fflush(stdout);
    fflush(stderr);
    saved_ = dup(fd_);
    EXPECT_EQ(pipe(fds_), 0);
    // Reading must not wait when the pipe is empty. Nothing is read until Stop, so what is written
    // during a capture has to fit into the pipe's buffer.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    dup2(fds_[1], fd_);
  }
  ~StdoutCapture() { Stop(); }
  std::string Stop() {
    // saved_ doubles as the mark that the capture is running. Once Stop has set it to -1, a
    // further call, such as the destructor's, just returns the text already collected.
    if (saved_ >= 0) {
      // The descriptor is put back before the pipe is read, which also closes the write end it
      // stood for; with fds_[1] closed too, the read loop can reach the end of the data.
      dup2(saved_, fd_);
      close(saved_);
      close(fds_[1]);
      saved_ = -1;
      char buf[256];
      ssize_t n;
      while ((n = read(fds_[0], buf, sizeof buf)) > 0) got_.append(buf, size_t(n));
      close(fds_[0]);
    }
    return got_;
  }

 private:
  int fd_;
  int saved_ = -1;
  int fds_[2] = {-1, -1};
  std::string got_;
};

TEST_F(DosTest, StandardOutputGoesToTheScreenAndOptionallyToTheHost) {
  u16 done;
  {
    StdoutCapture cap;
    EXPECT_EQ(Write(1, "Hi", 2, done), kOk);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(cap.Stop(), "");
  }
  EXPECT_EQ(ScreenRowText(0).substr(0, 2), "Hi");
  SetStdoutCopy(true);
  {
    StdoutCapture cap;
    EXPECT_EQ(Write(1, "\r\nthere", 7, done), kOk);
    EXPECT_EQ(Write(2, "!", 1, done), kOk);
    // With the copy on, handles 1 and 2 both reach the host's stdout, in the order written. On the
    // screen they share one cursor, so "!" follows "there" on the second row.
    EXPECT_EQ(cap.Stop(), "\r\nthere!");
  }
  EXPECT_EQ(ScreenRowText(1).substr(0, 6), "there!");
  SetStdoutCopy(false);
  // Standard error reaches the host's stderr only while that copy is on.
  for (bool on : {false, true}) {
    SetStderrCopy(on);
    // Captures descriptor 2 this time. The write to handle 1 checks that standard output does not
    // slip into the host's stderr, even while the stderr copy is on.
    StdoutCapture cap(2);
    EXPECT_EQ(Write(2, "oops", 4, done), kOk);
    EXPECT_EQ(Write(1, "fine", 4, done), kOk);
    EXPECT_EQ(cap.Stop(), on ? "oops" : "") << on;
  }
  SetStderrCopy(false);
  // AUX and PRN swallow what they are given.
  EXPECT_EQ(Write(4, "paper", 5, done), kOk);
  EXPECT_EQ(done, 5);
}

TEST_F(DosTest, StandardInputReadsATypedLine) {
  // The backspace takes back the x, so the first line is "dir" plus CR LF. A read of 3 leaves
  // those two bytes for the next read, which stops at the line's end although 16 were asked for
  // and another line is waiting.
  InjectKeys("dix\br\rnext\r");
  char buf[16] = {};
  u16 done;
  EXPECT_EQ(Read(0, buf, 3, done), kOk);
  EXPECT_EQ(std::string(buf, done), "dir");
  EXPECT_EQ(Read(0, buf, 16, done), kOk);
  EXPECT_EQ(std::string(buf, done), "\r\n");
  EXPECT_EQ(Read(0, buf, 16, done), kOk);
  EXPECT_EQ(std::string(buf, done), "next\r\n");
  // The typing was echoed.
  EXPECT_EQ(ScreenRowText(0).substr(0, 4), "dir ");
  EXPECT_EQ(ScreenRowText(1).substr(0, 4), "next");
}

}  // namespace
