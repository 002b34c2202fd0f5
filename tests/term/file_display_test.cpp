// File display: which version of a screen is shown, the bytes and line ends
// it sends, the More prompt and its line count, quiet stops; the sharing
// modes and the shared text-file driver underneath.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"
#include "term/board_records.h"
#include "term/door_io_fixture.h"
#include "term/file_display.h"
#include "term/shared_file.h"

namespace {

using testing_term::caller;

// The door's terminal with the current directory in a new, empty host
// directory.
class FileDisplayTest : public testing_term::DoorIoTest {
 protected:
  // The directory change comes before the base SetUp, so everything from there on already runs
  // with relative names landing in the empty directory. mkdtemp writes the final name into its
  // argument, which is why the template is a writable array. Clearing UserRecord sets the screen
  // length to 0, which means no More prompt until a test asks for one.
  void SetUp() override {
    old_cwd_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/quillon-show-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = std::filesystem::canonical(tmpl);
    std::filesystem::current_path(dir_);
    DoorIoTest::SetUp();
    UserRecord = {};
    FileOpenMode = 0x02;
  }
  // The old directory is restored before the temporary one is deleted, so the process is never
  // left standing in a removed directory. The error_code form of remove_all keeps a failed cleanup
  // from throwing.
  void TearDown() override {
    DoorIoTest::TearDown();
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Binary mode keeps CR, LF and Ctrl-Z exactly as given. The stream is a temporary, so the file
  // is written out and closed by the end of the statement and can be opened at once.
  void Make(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string Content(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void SetScreenLength(int n) { UserRecord.SetNum(user::ScreenLength, n); }
  // True when nothing holds the file open any more.
  static bool Released(const std::string& name) {
    // An open that denies everything succeeds only when no other handle is left on the file, so a
    // forgotten close shows up as false. The file has to exist, since a missing one also gives
    // false. The probe closes its own handle so that it does not block the next open.
    pc::u16 h = 0;
    if (pc::dos::Open(name, pc::dos::kAccessReadWrite | pc::dos::kDenyAll, h) != pc::dos::kOk) return false;
    pc::dos::Close(h);
    return true;
  }
  static int Prompts(const std::string& sent) {
    int n = 0;
    // The loop's increment moves one character past the start of the last match; without it find
    // would return the same prompt for ever.
    for (std::size_t at = 0; (at = sent.find("More [Y/n] >", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  // Lines(3) is "1", "2" and "3", each with CR LF. Numbered lines let a failed comparison show at
  // which line the display stopped.
  static std::string Lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\r\n";
    return s;
  }

  std::filesystem::path old_cwd_, dir_;
};

TEST_F(FileDisplayTest, ChoosesTheVersionByNameThenByAnsi) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    pc::u8 ansi;
    std::string shown;
  };
  const Case cases[] = {
      {"bare name first, ANSI", {"DEMO", "DEMO.ANS", "DEMO.ASC"}, 1, "bare"},
      {"bare name first, no ANSI", {"DEMO", "DEMO.ANS", "DEMO.ASC"}, 0, "bare"},
      {"ANSI version for ANSI", {"DEMO.ANS", "DEMO.ASC"}, 1, "ans"},
      {"plain version without ANSI", {"DEMO.ANS", "DEMO.ASC"}, 0, "asc"},
      {"never .ANS without ANSI", {"DEMO.ANS"}, 0, ""},
      {"plain version when no ANSI one", {"DEMO.ASC"}, 1, "asc"},
      {"names match without case", {"demo.asc"}, 0, "asc"},
      {"nothing there", {}, 1, ""},
  };
  // The key is the exact spelling, so "demo.asc" needs its own entry. at() throws on a name that
  // is not listed, so a new case with a new file name has to be added here too.
  const std::map<std::string, std::string> content = {
      {"DEMO", "bare"}, {"DEMO.ANS", "ans"}, {"DEMO.ASC", "asc"}, {"demo.asc", "asc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : c.files) Make(f, content.at(f));
    DoorState.AnsiOn = c.ansi;
    DoorShowFile("DEMO", false);
    // The files hold one word without a line end, and the display adds CR LF after such a last
    // line. When no version qualifies, not even a line end is sent.
    EXPECT_EQ(TakeEcho(), c.shown.empty() ? "" : c.shown + "\r\n");
    // The files of one case must not reach the next: a leftover DEMO would win over every later
    // .ANS or .ASC.
    for (const auto& f : c.files) std::filesystem::remove(dir_ / f);
  }
}

// The bare name is tried first, and here it exists but is a directory. The search has to go on to
// DEMO.ASC instead of stopping there.
TEST_F(FileDisplayTest, DirectoryOfTheBareNameIsSkipped) {
  std::filesystem::create_directory(dir_ / "DEMO");
  Make("DEMO.ASC", "asc");
  DoorShowFile("DEMO", false);
  EXPECT_EQ(TakeEcho(), "asc\r\n");
}

TEST_F(FileDisplayTest, SendsBytesOneByOneWithLineEndsAsTheFileHasThem) {
  struct Case {
    const char* name;
    std::string file, sent;
  };
  // In the long-line case the 253 letters put the "|0" of "|07" at positions 254 and 255 and the
  // "7" at 256. A code split at 255 must still come out as plain bytes, with no line end added at
  // the cut.
  const Case cases[] = {
      {"CR LF lines", "ab\r\ncd\r\n", "ab\r\ncd\r\n"},
      {"last line without line end", "abc", "abc\r\n"},
      {"empty line sent as bytes", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
      {"Ctrl-Z ends the display", "ab\x1a" "cd\r\n", "ab\r\n"},
      // A Linux text file's lines do not staircase.
      {"LF-only lines end as CR LF", "a\nb\n", "a\r\nb\r\n"},
      {"empty LF-only lines", "a\n\n\nb", "a\r\n\r\n\r\nb\r\n"},
      {"LF-only and CR LF lines mixed", "a\r\nb\nc\r\n\nd\n", "a\r\nb\r\nc\r\n\r\nd\r\n"},
      {"a file that starts with LF", "\nx", "\r\nx\r\n"},
      {"CR alone is a line end", "a\rb", "a\r\nb\r\n"},
      {"empty file", "", ""},
      {"codes in a file are not expanded", "|07@X1F@USERNAME@\r\n", "|07@X1F@USERNAME@\r\n"},
      {"ANSI in a file passes", "\x1b[1;31mred\r\n", "\x1b[1;31mred\r\n"},
      {"a line longer than a string, codes across where it is cut",
       std::string(253, 'a') + "|07@X1F@USERNAME@" + std::string(300, 'b') + "\r\n",
       std::string(253, 'a') + "|07@X1F@USERNAME@" + std::string(300, 'b') + "\r\n"},
  };
  DoorState.AnsiOn = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make("SHOW.TXT", c.file);
    GoRemote();
    caller.received.clear();
    DoorShowFile("SHOW.TXT", false);
    // PrintToString escapes control bytes, so a failure shows CR, LF and ESC readably.
    EXPECT_EQ(testing::PrintToString(caller.received), testing::PrintToString(c.sent));
    EXPECT_TRUE(Released("SHOW.TXT"));
    TakeEcho();
  }
}

TEST_F(FileDisplayTest, MorePromptAfterScreenLengthLessOneCountedLines) {
  struct Case {
    const char* name;
    int screen_length;
    bool paged;
    std::string file;
    int prompts;
    std::string before_first;  // what was sent before the first prompt
  };
  // The limit is the screen length less one, counted afresh after each prompt. With length 3, "a b
  // c d" prompts after b and after d. With length 2, a and b each prompt while the empty line
  // between them adds nothing. Length 1 prompts after each line too. Length 256 gives 255, reached
  // once in 300 lines; 257 would need a count of 256, which 8 bits cannot hold.
  const Case cases[] = {
      {"25 lines: after the 24th", 25, true, Lines(30), 1, Lines(24)},
      {"not paged", 25, false, Lines(30), 0, ""},
      {"1: after every line", 1, true, Lines(3), 3, Lines(1)},
      {"0: never", 0, true, Lines(30), 0, ""},
      {"256: after the 255th, the most an 8-bit count reaches", 256, true, Lines(300), 1, Lines(255)},
      {"above 256: never", 257, true, Lines(300), 0, ""},
      {"empty lines are not counted", 2, true, "a\r\n\r\nb\r\n", 2, "a\r\n"},
      {"LF-only lines are counted", 3, true, "a\nb\nc\nd\n", 2, "a\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make("SHOW.TXT", c.file);
    SetScreenLength(c.screen_length);
    // Twenty answers are more than the three prompts the largest case expects, so no prompt is
    // left waiting for a key.
    GoRemote(std::string(20, 'y'));
    caller.received.clear();
    DoorShowFile("SHOW.TXT", c.paged);
    EXPECT_EQ(Prompts(caller.received), c.prompts);
    // Without a prompt find returns npos and substr would yield the whole output, so the check is
    // left out for those cases.
    if (c.prompts > 0) {
      EXPECT_EQ(caller.received.substr(0, caller.received.find("\x1b[sMore")), c.before_first);
    }
    TakeEcho();
  }
}

TEST_F(FileDisplayTest, MorePromptSavesAndRestoresTheCursorAndNStops) {
  Make("SHOW.TXT", Lines(5));
  SetScreenLength(3);
  GoRemote("yn left over");
  caller.received.clear();
  DoorShowFile("SHOW.TXT", true);
  const std::string prompt = "\x1b[sMore [Y/n] >";
  EXPECT_EQ(testing::PrintToString(caller.received),
            testing::PrintToString("1\r\n2\r\n" + prompt + "\x1b[u" + "3\r\n4\r\n" + prompt + "\r\n"));
  EXPECT_EQ(caller.flushes, "OI");  // both directions discarded
  EXPECT_TRUE(caller.typed.empty());
  EXPECT_TRUE(Released("SHOW.TXT"));
}

TEST_F(FileDisplayTest, OnlyNStopsAtThePrompt) {
  struct Case {
    pc::u8 ch, scan;
    bool goes_on;
  };
  const Case cases[] = {
      {'N', 0x31, false}, {'n', 0x31, false}, {'Y', 0x15, true},
      {'y', 0x15, true},  {0x0D, 0x1C, true}, {0x1B, 0x01, true}, {' ', 0x39, true},
  };
  // With length 3 the prompt comes after b, so c is sent only if the key lets the display go on.
  // The prompt text has no small c that could be mistaken for it.
  Make("SHOW.TXT", "a\r\nb\r\nc");
  SetScreenLength(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.ch));
    ASSERT_TRUE(pc::BiosKeyPut({c.ch, c.scan, 0}));
    DoorShowFile("SHOW.TXT", true);
    EXPECT_EQ(TakeEcho().find('c') != std::string::npos, c.goes_on);
  }
}

TEST_F(FileDisplayTest, LostCarrierStopsQuietly) {
  Make("SHOW.TXT", Lines(3));
  GoRemote();
  // Carrier drops after the caller is set up but before the display starts, so neither side may
  // get even the first line, and the file must still be closed.
  caller.carrier = false;
  EXPECT_EQ(testing_vpc::HaltLevel([] { DoorShowFile("SHOW.TXT", true); }), -1);
  EXPECT_EQ(caller.received, "");
  EXPECT_EQ(TakeEcho(), "");
  EXPECT_TRUE(Released("SHOW.TXT"));
}

TEST_F(FileDisplayTest, FileHeldAgainstReadingIsNotShown) {
  Make("SHOW.TXT", "secret\r\n");
  pc::u16 h = 0;
  ASSERT_EQ(pc::dos::Open("SHOW.TXT", pc::dos::kAccessReadWrite | pc::dos::kDenyAll, h), pc::dos::kOk);
  DoorShowFile("SHOW.TXT", false);
  EXPECT_EQ(TakeEcho(), "");
  pc::dos::Close(h);
  // The same call works once the holder is gone, which shows that the first one failed because of
  // the hold and not because of the name.
  DoorShowFile("SHOW.TXT", false);
  EXPECT_EQ(TakeEcho(), "secret\r\n");
}

TEST_F(FileDisplayTest, FileExistsOnlyForFilesAndLooksAtTheFirst79Characters) {
  const std::string long_name(79, 'L');
  Make(long_name, "x");
  Make("PLAIN.TXT", "x");
  std::filesystem::create_directory(dir_ / "SUBDIR");
  EXPECT_TRUE(FileExists("PLAIN.TXT"));
  EXPECT_TRUE(FileExists("plain.txt"));
  EXPECT_FALSE(FileExists("SUBDIR"));
  EXPECT_FALSE(FileExists("MISSING"));
  // The name passed is 84 characters long, and no such file exists. It is found because only the
  // first 79 are looked at.
  EXPECT_TRUE(FileExists(long_name + "EXTRA"));
}

TEST_F(FileDisplayTest, SharingModes) {
  struct Case {
    bool read, write;
    pc::u8 mode;
  };
  // The low digit 2 is read and write access. The high digit is the DOS sharing mode, chosen by
  // what others may do: 4 denies nothing, 2 denies writing, 3 denies reading, 1 denies both.
  const Case cases[] = {{true, true, 0x42}, {true, false, 0x22}, {false, true, 0x32}, {false, false, 0x12}};
  for (const auto& c : cases) {
    SetFileSharing(c.read, c.write);
    EXPECT_EQ(FileOpenMode, c.mode) << c.read << c.write;
  }
}

TEST_F(FileDisplayTest, SharedDriverOpensWithTheSharingModeAndAccessOfEachOpen) {
  pc::rt::TextRec f;
  // Others may read but not write, so the sharing digit stays 2 through every open below. The
  // access digit follows the call: 1 for Rewrite, 2 for Append, 0 for Reset. The state is 1 while
  // closed, 2 when reading and 3 when writing.
  AssignShared(f, "NOTES.TXT", true, false);
  EXPECT_EQ(SharedFileState(f), 1);
  EXPECT_EQ(f.handle, 0xFFFF);

  pc::rt::ResetText(f);
  EXPECT_EQ(pc::rt::IOResult(), pc::dos::kFileNotFound);
  EXPECT_EQ(SharedFileState(f), 1);

  pc::rt::RewriteText(f);
  ASSERT_EQ(pc::rt::IOResult(), 0);
  EXPECT_EQ(SharedFileState(f), 3);
  EXPECT_EQ(SharedOpenMode(f), 0x21);  // deny write, write access
  pc::rt::WriteLnText(f, "one");
  pc::rt::CloseText(f);
  ASSERT_EQ(pc::rt::IOResult(), 0);
  EXPECT_EQ(SharedFileState(f), 1);

  pc::rt::AppendText(f);
  ASSERT_EQ(pc::rt::IOResult(), 0);
  EXPECT_EQ(SharedFileState(f), 3);
  EXPECT_EQ(SharedOpenMode(f), 0x22);
  pc::rt::WriteLnText(f, "two");
  pc::rt::CloseText(f);
  ASSERT_EQ(pc::rt::IOResult(), 0);
  EXPECT_EQ(Content("NOTES.TXT"), "one\r\ntwo\r\n");

  pc::rt::ResetText(f);
  ASSERT_EQ(pc::rt::IOResult(), 0);
  EXPECT_EQ(SharedFileState(f), 2);
  EXPECT_EQ(SharedOpenMode(f), 0x20);
  EXPECT_EQ(pc::rt::ReadChar(f), 'o');
  // Deny write holds against another open for writing.
  pc::u16 h = 0;
  // This open denies nothing itself, so a refusal can only come from the sharing mode of the
  // handle still open in f.
  EXPECT_NE(pc::dos::Open("NOTES.TXT", pc::dos::kAccessWrite | pc::dos::kDenyNone, h), pc::dos::kOk);
  pc::rt::CloseText(f);
  EXPECT_EQ(pc::rt::IOResult(), 0);
}

TEST_F(FileDisplayTest, SharedAppendCreatesAMissingFileAndRewriteTruncates) {
  pc::rt::TextRec f;
  AssignShared(f, "NEW.TXT", true, true);
  pc::rt::AppendText(f);
  ASSERT_EQ(pc::rt::IOResult(), 0);
  pc::rt::WriteText(f, "appended");
  pc::rt::CloseText(f);
  EXPECT_EQ(Content("NEW.TXT"), "appended");

  // The new text is shorter than the old on purpose: without truncation the file would read
  // "newended".
  pc::rt::RewriteText(f);
  ASSERT_EQ(pc::rt::IOResult(), 0);
  pc::rt::WriteText(f, "new");
  pc::rt::CloseText(f);
  EXPECT_EQ(pc::rt::IOResult(), 0);
  EXPECT_EQ(Content("NEW.TXT"), "new");
}

// The first DOS step that fails ends the open: the file stays closed, the
// error is the DOS code, and no handle is left behind.
TEST_F(FileDisplayTest, SharedOpenFailuresLeaveTheFileClosedWithTheDosError) {
  struct Case {
    const char* name;
    const char* file;
    void (*open)(pc::rt::TextRec&);
    bool held;  // another program holds the file, denying everything
    int error;
  };
  const Case cases[] = {
      {"read, missing", "MISSING.TXT", pc::rt::ResetText, false, pc::dos::kFileNotFound},
      {"rewrite, no such directory", "NODIR\\A.TXT", pc::rt::RewriteText, false, pc::dos::kPathNotFound},
      {"append, no such directory", "NODIR\\A.TXT", pc::rt::AppendText, false, pc::dos::kPathNotFound},
      {"read, held", "HELD.TXT", pc::rt::ResetText, true, pc::dos::kAccessDenied},
      {"rewrite, held", "HELD.TXT", pc::rt::RewriteText, true, pc::dos::kAccessDenied},
      {"append, held", "HELD.TXT", pc::rt::AppendText, true, pc::dos::kAccessDenied},
  };
  Make("HELD.TXT", "kept");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pc::u16 holder = 0;
    if (c.held) {
      ASSERT_EQ(pc::dos::Open(c.file, pc::dos::kAccessReadWrite | pc::dos::kDenyAll, holder), pc::dos::kOk);
    }
    pc::rt::TextRec f;
    AssignShared(f, c.file, true, true);
    c.open(f);
    EXPECT_EQ(pc::rt::IOResult(), c.error);
    EXPECT_EQ(SharedFileState(f), 1);
    if (c.held) {
      // The holder has to be closed first, or its own lock would make Released fail. After that,
      // false can only mean that the failed open kept a handle.
      pc::dos::Close(holder);
      EXPECT_TRUE(Released(c.file));
    }
  }
  // A refused Rewrite must fail before it truncates, so the held file still has its text after all
  // three attempts.
  EXPECT_EQ(Content("HELD.TXT"), "kept");
}

// The limit is the one FileExists applies to its argument. Assigning opens nothing, so no such
// file is needed.
TEST_F(FileDisplayTest, AssignSharedCutsTheNameAt79) {
  pc::rt::TextRec f;
  AssignShared(f, std::string(100, 'N'), true, true);
  EXPECT_EQ(std::string(f.name), std::string(79, 'N'));
}

}  // namespace
