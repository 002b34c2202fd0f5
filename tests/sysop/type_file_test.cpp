// The type-file prompt: the bar as a path field typed on the local
// keyboard only, the file then shown to the caller, the bar page put back.
#include <string>

#include "sysop_fixture.h"
#include "comm/port.h"
#include "platform/bios/bios.h"
#include "term/door_io.h"

namespace {

namespace con = pc::LocalConsole;
using testing_sysop::SysopTest;

// Attribute bytes hold the background in the high digit and the foreground in the low one: black
// on light grey here, red on light grey below.
constexpr pc::u8 kNormal = 0x70;
constexpr pc::u8 kHighlight = 0x74;
const std::string kShown = "\r\nhello file\r\n";

class TypeFileTest : public SysopTest {
 protected:
  // The base SetUp has to run first, since it prepares the directory the files go into. OpenRemote
  // sets line_, which Sent and CallerTypes dereference.
  void SetUp() override {
    SysopTest::SetUp();
    WriteFile("NOTE.TXT", "hello file\r\n");
    std::filesystem::create_directories(Path("DIR"));
    OpenRemote();
  }
  // Alt-T with the sysop's keystrokes waiting, as a terminal sends them.
  static void TypeFile(std::initializer_list<const char*> keys) {
    // The keys are queued before the call because HandleSysopKey returns only once the prompt is
    // over, leaving the test no chance to type in between.
    for (const char* k : keys) pc::InjectKeys(k);
    pc::u8 key = kKeyAltT;
    HoldShift(false);
    EXPECT_TRUE(HandleSysopKey(key));
  }
};

TEST_F(TypeFileTest, WhatIsTypedDecidesWhatTheCallerSees) {
  // A lone ESC is a string of its own, while "\x1bOP" (F1) and "\x1b[A" (cursor up) are each
  // injected in one piece, so that they arrive as one extended key.
  struct Case {
    const char* name;
    std::initializer_list<const char*> keys;
    bool shown;
  } cases[] = {
      {"a file", {"NOTE.TXT\r"}, true},
      {"lower case", {"note.txt\r"}, true},
      {"ESC after part of a name", {"NOTE.T", "\x1b"}, false},
      {"ESC after the whole name", {"NOTE.TXT", "\x1b"}, false},
      {"Enter on an empty field", {"\r"}, false},
      {"a missing file", {"MISSING\r"}, false},
      {"a directory", {"DIR\r"}, false},
      {"backspace takes the last character", {"NOTE.TXTX\b\r"}, true},
      {"backspace on an empty field", {"\b\bNOTE.TXT\r"}, true},
      {"extended keys are not characters", {"NOTE", "\x1bOP", "\x1b[A", ".TXT\r"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorStatusBar(5);
    const std::string page5 = Row(1);
    CallerTypes("z");  // waits in the port's buffer all along
    ASSERT_TRUE(PortCharReady(DoorState.PortHandle));
    TypeFile(c.keys);
    EXPECT_EQ(Sent(), c.shown ? kShown : "");
    EXPECT_EQ(DoorState.BarPage, 5);
    EXPECT_EQ(Row(1), page5);
    // The caller's "z" is still unread, so the prompt took nothing from the remote side.
    EXPECT_TRUE(PortCharReady(DoorState.PortHandle));
    // Emptied so that the next case's check rests on its own "z" and not on a leftover.
    PortFlushIn(DoorState.PortHandle);
  }
}

// The call is watched while the sysop types: a caller who hangs up ends the
// door as anywhere else, and a prompt left alone gives up after the
// inactivity limit, showing nothing.
TEST_F(TypeFileTest, ThePromptWatchesTheCallAndHasADeadline) {
  DoorStatusBar(5);
  const std::string page5 = Row(1);
  const pc::LocalMicros start = clock().Now();
  TypeFile({"NOTE.TXT"});
  EXPECT_EQ(Sent(), "");
  const pc::LocalMicros waited = clock().Now() - start;
  EXPECT_GE(waited, pc::LocalMicros(DoorState.InactivityLimit) * 1000000);
  EXPECT_LT(waited, pc::LocalMicros(DoorState.InactivityLimit + 1) * 1000000);
  EXPECT_EQ(Row(1), page5);

  pc::InjectKeys("NOTE");
  line_->SetCarrier(false);
  pc::u8 key = kKeyAltT;
  EXPECT_EQ(testing_vpc::HaltLevel([&] { HandleSysopKey(key); }), 99);
}

TEST_F(TypeFileTest, ThePromptStaysWhenNoPageWasEverDrawn) {
  // 76 characters fill the field exactly: a blank, "[", 76 cells, "]" and a blank make 80 columns.
  const std::string name(76, 'A');
  WriteFile(name, "hello file\r\n");
  TypeFile({(name + "B\r").c_str()});  // the 77th character is dropped
  EXPECT_EQ(Sent(), kShown);
  EXPECT_EQ(DoorState.BarShown, 1);
  EXPECT_EQ(DoorState.BarPage, 0);
  const std::string title = "[ Enter path + filename to display or Esc to quit ]";
  // 1 + 13 + 51 + 14 + 1 = 80 columns, which puts the title's brackets in columns 15 and 65 and
  // its first letter in column 17.
  EXPECT_EQ(Row(1), " " + std::string(13, '\xC4') + title + std::string(14, '\xC4') + " ");
  EXPECT_EQ(Attr(15, 1), kNormal);
  EXPECT_EQ(Attr(17, 1), kHighlight);
  EXPECT_EQ(Attr(65, 1), kNormal);
  EXPECT_EQ(Row(2), " [" + name + "] ");
  EXPECT_EQ(Attr(3, 2), kHighlight);
  EXPECT_EQ(Attr(78, 2), kHighlight);
  EXPECT_EQ(Attr(79, 2), kNormal);
}

TEST_F(TypeFileTest, OnlyCodes32To154GoIntoTheField) {
  struct Case {
    pc::u8 ch;
    bool taken;
  } cases[] = {{1, false}, {9, false}, {31, false}, {32, true}, {126, true},
               {127, true}, {154, true}, {155, false}, {200, false}, {255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.ch));
    // Keystrokes go straight into the BIOS buffer, so control and high codes reach the prompt
    // without being decoded as terminal input.
    pc::BiosKeyPut(pc::KeyStroke{'A', 0x1E, 0});
    pc::BiosKeyPut(pc::KeyStroke{c.ch, 0, 0});
    pc::BiosKeyPut(pc::KeyStroke{'B', 0x30, 0});
    pc::BiosKeyPut(pc::KeyStroke{kKeyEsc, 0x01, 0});
    pc::u8 key = kKeyAltT;
    HoldShift(false);
    EXPECT_TRUE(HandleSysopKey(key));
    const std::string typed = c.taken ? std::string{'A', char(c.ch), 'B'} : std::string("AB");
    // The dot after the text proves that nothing more was taken: code 200 leaves " [AB" and a dot,
    // code 32 leaves " [A B" and a dot.
    EXPECT_EQ(Row(2).substr(0, 2 + typed.size() + 1), " [" + typed + "\xFA");
  }
  EXPECT_EQ(Sent(), "");
}

TEST_F(TypeFileTest, BackspaceBringsTheDotBack) {
  TypeFile({"AB\b", "\x1b"});
  EXPECT_EQ(Row(2), " [A" + std::string(75, '\xFA') + "] ");
  EXPECT_EQ(Sent(), "");
  // The cursor stands on the dot that came back: the next character goes
  // there.
  TypeFile({"AB\b\bCD\bE", "\x1b"});
  EXPECT_EQ(Row(2), " [CE" + std::string(74, '\xFA') + "] ");
}

TEST_F(TypeFileTest, AHiddenBarComesBackWithTheLastPage) {
  DoorStatusBar(3);
  DoorStatusBar(10);
  // GotoXY counts from 1 and the BIOS cursor from 0, so 10,7 is read back as 9,6, even though the
  // window then starts at row 3.
  con::GotoXY(10, 7);
  con::SetTextAttr(0x1E);
  TypeFile({"\x1b"});
  EXPECT_EQ(DoorState.BarShown, 1);
  EXPECT_EQ(Row(1).substr(0, 10), " UL Week [");
  EXPECT_EQ(con::WindowTop(), 3);
  // The door's cursor and colours are where they were.
  EXPECT_EQ(pc::CursorCol(), 9);
  EXPECT_EQ(pc::CursorRow(), 6);
  EXPECT_EQ(con::TextAttr(), 0x1E);
}

TEST_F(TypeFileTest, SysopKeysActAtTheMorePrompt) {
  WriteFile("LONG.TXT", "line 1\r\nline 2\r\nline 3\r\nline 4\r\n");
  UserRecord.SetNum(user::ScreenLength, 3);
  TypeFile({"LONG.TXT\r", "\x1bOQ", "n"});  // F2 at the More prompt, then no
  EXPECT_EQ(Sent(), "\r\nline 1\r\nline 2\r\n\x1b[sMore [Y/n] >\r\n");
  // F2 switched the bar to page 2 without answering the prompt; the "n" then ended the listing.
  EXPECT_EQ(DoorState.BarPage, 2);
}

}  // namespace
