// The field editor, key sequence by key sequence: the exact bytes it sends
// and the value it leaves. Keys come from a scripted caller, so the local
// type-ahead rule does not get in the way; "." is the fill character.
#include <cctype>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "term/door_io_fixture.h"

namespace {

using testing_term::caller;
using testing_term::DoorIoTest;

std::string L(int n) {  // the cursor n cells left
  std::string s;
  for (int i = 0; i < n; ++i) s += "\x1b[1D";
  return s;
}
std::string Cells(char c, int n) { return std::string(std::size_t(n), c); }
const std::string kEnd = "\r\n";
// The keys as an ANSI-BBS caller's terminal sends them.
const std::string kHome = "\x1b[H", kLeft = "\x1b[D", kRight = "\x1b[C", kEndKey = "\x1b[K", kDel = "\x1b[3~";

struct EditCase {
  const char* name;
  std::string start;  // the variable before the edit
  int max;
  pc::u8 start_empty, upper;
  std::string keys;
  std::string sent;   // every byte the editor printed
  std::string value;  // the variable afterwards
  pc::u8 aborted;
};

TEST_F(DoorIoTest, FieldEditorKeysByTheByte) {
  const std::vector<EditCase> cases = {
      {"typing, upper-cased", "", 5, 1, 1, "ab\r",
       Cells('.', 5) + L(5) + "A" + "B" + Cells(' ', 3) + kEnd, "AB", 0},
      {"upper case off keeps letters", "", 5, 1, 0, "aB1\r",
       Cells('.', 5) + L(5) + "a" + "B" + "1" + Cells(' ', 2) + kEnd, "aB1", 0},
      {"start empty clears the value", "OLD", 5, 1, 1, "\r",
       Cells('.', 5) + L(5) + Cells(' ', 5) + kEnd, "", 0},
      {"start value shown, cursor after it", "OLD", 5, 0, 1, "\r",
       "OLD" + Cells('.', 2) + L(2) + Cells(' ', 2) + kEnd, "OLD", 0},
      {"backspace at the end", "", 5, 1, 1, "abc\x08\r",
       Cells('.', 5) + L(5) + "ABC" + "\x1b[1D.\x1b[1D" + Cells(' ', 3) + kEnd, "AB", 0},
      {"backspace at 0 does nothing", "", 3, 1, 1, "\x08" "a\r",
       Cells('.', 3) + L(3) + "A" + Cells(' ', 2) + kEnd, "A", 0},
      {"backspace inside redraws", "", 5, 1, 1, "abc" + kLeft + kLeft + "\x08\r",
       Cells('.', 5) + L(5) + "ABC" + L(1) + L(1) + L(1) + "BC" + Cells('.', 3) + L(5) + "BC" +
           Cells(' ', 3) + kEnd,
       "BC", 0},
      {"left at 0 does nothing", "", 5, 1, 1, kLeft + "a\r",
       Cells('.', 5) + L(5) + "A" + Cells(' ', 4) + kEnd, "A", 0},
      {"left then overwrite", "", 5, 1, 1, "ab" + kLeft + "x\r",
       Cells('.', 5) + L(5) + "AB" + L(1) + "X" + Cells(' ', 3) + kEnd, "AX", 0},
      {"right rewrites the cell it passes", "", 5, 1, 1, "ab" + kHome + kRight + "\r",
       Cells('.', 5) + L(5) + "AB" + L(2) + "A" + "B" + Cells(' ', 3) + kEnd, "AB", 0},
      {"right at the end does nothing", "", 5, 1, 1, "a" + kRight + "\r",
       Cells('.', 5) + L(5) + "A" + Cells(' ', 4) + kEnd, "A", 0},
      {"del at 0", "", 5, 1, 1, "abc" + kHome + kDel + "\r",
       Cells('.', 5) + L(5) + "ABC" + L(3) + "BC" + "." + L(3) + "BC" + Cells(' ', 3) + kEnd, "BC", 0},
      {"del at 0 of an empty field", "", 3, 1, 1, kDel + "\r",
       Cells('.', 3) + L(3) + Cells(' ', 3) + kEnd, "", 0},
      {"del inside", "", 5, 1, 1, "abc" + kHome + kRight + kDel + "\r",
       Cells('.', 5) + L(5) + "ABC" + L(3) + "A" + L(1) + "AC" + "." + L(2) + "C" + Cells(' ', 3) + kEnd,
       "AC", 0},
      {"del at the end deletes nothing", "", 5, 1, 1, "ab" + kDel + "\r",
       Cells('.', 5) + L(5) + "AB" + L(1) + "B" + "." + L(1) + Cells(' ', 3) + kEnd, "AB", 0},
      {"home one cell in does nothing", "", 5, 1, 1, "a" + kHome + "\r",
       Cells('.', 5) + L(5) + "A" + Cells(' ', 4) + kEnd, "A", 0},
      {"home at 0 does nothing", "", 5, 1, 1, kHome + "a\r",
       Cells('.', 5) + L(5) + "A" + Cells(' ', 4) + kEnd, "A", 0},
      {"home from further in", "", 5, 1, 1, "abc" + kHome + "x\r",
       Cells('.', 5) + L(5) + "ABC" + L(3) + "X" + "BC" + Cells(' ', 2) + kEnd, "XBC", 0},
      {"end", "", 5, 1, 1, "abc" + kHome + kEndKey + "\r",
       Cells('.', 5) + L(5) + "ABC" + L(3) + "ABC" + Cells(' ', 2) + kEnd, "ABC", 0},
      {"end at the end does nothing", "", 5, 1, 1, "ab" + kEndKey + "\r",
       Cells('.', 5) + L(5) + "AB" + Cells(' ', 3) + kEnd, "AB", 0},
      {"esc restores the value it started with", "XY", 5, 0, 1, "a\x1b",
       "XY" + Cells('.', 3) + L(3) + "A" + L(3) + "XY" + Cells(' ', 3) + kEnd, "XY", 1},
      {"esc on a start-empty field", "XY", 4, 1, 1, "ab\x1b",
       Cells('.', 4) + L(4) + "AB" + L(2) + Cells(' ', 4) + kEnd, "", 1},
      {"overflow replaces the last cell", "", 3, 1, 1, "abcde\r",
       Cells('.', 3) + L(3) + "ABC" + L(1) + "D" + L(1) + "E" + kEnd, "ABE", 0},
      {"del past the last cell of a full field draws nothing", "", 3, 1, 1, "abc" + kDel + "\r",
       Cells('.', 3) + L(3) + "ABC" + kEnd, "ABC", 0},
      {"full field overwrites inside", "", 3, 1, 1, "abc" + kHome + "x\r",
       Cells('.', 3) + L(3) + "ABC" + L(3) + "X" + "BC" + kEnd, "XBC", 0},
      {"control keys and cursor up/down ignored", "", 4, 1, 1, "\t\x01\x1b[A\x1b[B" "a\r",
       Cells('.', 4) + L(4) + "A" + Cells(' ', 3) + kEnd, "A", 0},
      {"codes above 7Fh are characters, those of extended keys too", "", 4, 1, 1, "\xC9\xC8\xCD\xFA\r",
       Cells('.', 4) + L(4) + "\xC9\xC8\xCD\xFA" + kEnd, "\xC9\xC8\xCD\xFA", 0},
      // What today's terminals send for the editing keys.
      {"DEL is Backspace", "", 5, 1, 1, "abc\x7f" "d\r",
       Cells('.', 5) + L(5) + "ABC" + "\x1b[1D.\x1b[1D" + "D" + Cells(' ', 2) + kEnd, "ABD", 0},
      {"VT Delete at the end deletes nothing", "", 5, 1, 1, "ab\x1b[3~\r",
       Cells('.', 5) + L(5) + "AB" + L(1) + "B" + "." + L(1) + Cells(' ', 3) + kEnd, "AB", 0},
      {"VT Home and End", "", 10, 1, 1, "abcd\x1b[1~x\x1b[4~y\r",
       Cells('.', 10) + L(10) + "ABCD" + L(4) + "X" + "BCD" + "Y" + Cells(' ', 5) + kEnd, "XBCDY", 0},
      {"application-mode Home and End", "", 5, 1, 1, "abc\x1bOHx\x1bOFy\r",
       Cells('.', 5) + L(5) + "ABC" + L(3) + "X" + "BC" + "Y" + Cells(' ', 1) + kEnd, "XBCY", 0},
      {"ESC [F is End", "", 5, 1, 1, "ab" + kLeft + "\x1b[Fc\r",
       Cells('.', 5) + L(5) + "AB" + L(1) + "B" + "C" + Cells(' ', 2) + kEnd, "ABC", 0},
      {"Insert changes nothing (the field overwrites)", "", 5, 1, 1, "ab\x1b[2~c\r",
       Cells('.', 5) + L(5) + "AB" + "C" + Cells(' ', 2) + kEnd, "ABC", 0},
      {"other sequences leave no trace", "", 5, 1, 1, "a\x1b[5~\x1b[6~\x1b[23~\x1bOP\x1b[1;5C\x1b[?1;2c" "b\r",
       Cells('.', 5) + L(5) + "A" + "B" + Cells(' ', 3) + kEnd, "AB", 0},
      {"a lone LF is Enter", "", 5, 1, 1, "ab\n",
       Cells('.', 5) + L(5) + "AB" + Cells(' ', 3) + kEnd, "AB", 0},
      {"value longer than the field is cut", "ABCDEFG", 3, 0, 1, "\x1b",
       "ABC" + L(3) + "ABC" + kEnd, "ABC", 1},
      {"a zero-length field counts as one cell", "", 0, 1, 1, "ab\r",
       "." + L(1) + "A" + L(1) + "B" + kEnd, "B", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GoRemote(c.keys);
    DoorInputReset();
    caller.received.clear();
    pc::String value(c.start);
    DoorInputField(value, pc::u8(c.max), c.start_empty, c.upper, '.');
    EXPECT_EQ(testing::PrintToString(caller.received), testing::PrintToString(c.sent));
    EXPECT_EQ(value.str(), c.value);
    EXPECT_EQ(DoorState.InputAborted, c.aborted);
    EXPECT_TRUE(caller.typed.empty());
    TakeEcho();
  }
}

// What the caller typed is redrawn as he typed it, whichever expander is
// on: codes and macros in his text are never acted on, neither by the
// redraws inside the field nor by the one when he leaves it.
TEST_F(DoorIoTest, TypedCodesAndMacrosAreRedrawnAsTyped) {
  const std::string typed[] = {"aa|07", "@sysop@|04", "@cls@", "@x4fz", "|pn@bbsname@"};
  for (const std::string& t : typed) {
    SCOPED_TRACE(t);
    std::string up = t;
    for (char& ch : up) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const int n = int(t.size());
    // Typed, then Home (redraw from the start on End), then Left and a
    // Backspace inside (redraw of the rest), then Enter.
    GoRemote(t + kHome + kEndKey + kLeft + "\x08\r");
    caller.received.clear();
    DoorState.AnsiOn = 1;
    DoorState.PipeCodesOn = 1;
    DoorState.MacrosOn = 1;
    DoorState.ColorCodesOn = 1;
    pc::String value;
    DoorInputField(value, pc::u8(n + 2), 1, 1, '.');
    const std::string kept = up.substr(0, std::size_t(n - 2)) + up.substr(std::size_t(n - 1));
    const std::string want = Cells('.', n + 2) + L(n + 2) + up + L(n) + up + L(1) + L(n - 1) + kept +
                             Cells('.', 3) + L(4) + up.substr(std::size_t(n - 1)) + Cells(' ', 3) + kEnd;
    EXPECT_EQ(testing::PrintToString(caller.received), testing::PrintToString(want));
    EXPECT_EQ(value.str(), kept);
    TakeEcho();
  }
}

// Line-mode clients end each line with CR LF or with LF alone: every
// answer lands in its own field.
TEST_F(DoorIoTest, EachLineEndsItsField) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    GoRemote("kelda" + end + "k. elda" + end + "main" + end);
    DoorInputReset();
    std::vector<std::string> got;
    for (int field = 0; field < 3; ++field) {
      pc::String value;
      DoorInputField(value, 10, 1, 1, '.');
      got.push_back(value.str());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"KELDA", "K. ELDA", "MAIN"}));
    TakeEcho();
  }
}

// The sysop's extended keys that are not the editor's own (PgUp, F11,
// Alt-letters, Shift-Tab, even Alt-] whose code is ESC's) are ignored;
// his editing keys work and a character typed by its code is stored.
TEST_F(DoorIoTest, LocalKeysOtherThanEditingKeysStayOutOfTheAnswer) {
  DoorState.SysopKeysOff = 1;
  const pc::KeyStroke keys[] = {
      {'a', 0x1E, 0},  {0, 0x49, 0} /* PgUp */, {0, 0x85, 0} /* F11 */, {0, 0x2C, 0} /* Alt-Z */,
      {0, 0x2D, 0} /* Alt-X */, {0, 0x0F, 0} /* Shift-Tab */, {0, 0x1B, 0} /* Alt-] */,
      {0, 0x51, 0} /* PgDn */, {0, 0x4B, 0} /* Left */, {'b', 0x30, 0}, {0xC9, 0, 0}, {0x0D, 0x1C, 0},
  };
  for (const pc::KeyStroke& k : keys) pc::InjectKeyStroke(k);
  pc::String value;
  DoorInputField(value, 6, 1, 1, '.');
  EXPECT_EQ(value.str(), "B\xC9");
  EXPECT_EQ(DoorState.InputAborted, 0);
  EXPECT_EQ(TakeEcho(), "......" + L(6) + "A" + L(1) + "B" + "\xC9" + Cells(' ', 4) + kEnd);
}

TEST_F(DoorIoTest, FieldEditorEchoesLocallyWhatItSends) {
  GoRemote("ab" + kLeft + "\x08\r");
  pc::String value;
  DoorInputField(value, 4, 1, 1, 250);
  EXPECT_EQ(TakeEcho(), caller.received);
  EXPECT_EQ(value.str(), "B");
}

}  // namespace
