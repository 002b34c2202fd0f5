// The local ANSI emulator, driven like a terminal: push these bytes, expect
// this screen, attribute and cursor. Every case runs twice, once as one
// string and once split into single-byte writes, since files are shown one
// character at a time.
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "support/vpc.h"
#include "term/ansi.h"

namespace {

namespace con = pc::LocalConsole;

constexpr char kFill = '.';

struct XY {
  int x = 0, y = 0;  // 0: not checked
};
struct RowText {
  int row;                // absolute screen row, 1-based
  std::string text;  // compared with the start of the row
};
struct CellAttr {
  int col, row;  // absolute, 1-based
  pc::u8 attr;
};

struct ScreenCase {
  const char* name;
  std::string_view input;
  void (*setup)() = nullptr;  // window, attribute, settings before the input
  XY cursor = {};             // window-relative, as WhereX/WhereY give it
  int attr = -1;              // the console attribute afterwards
  std::vector<RowText> rows = {};
  std::vector<CellAttr> cells = {};
  int tones = -1;  // speaker tones started
};

std::string Dots(int n) { return std::string(std::size_t(n), kFill); }
std::string Blanks(int n) { return std::string(std::size_t(n), ' '); }

// Every cell holds a dot in attribute 07h, so any clear shows.
void FillScreen() {
  for (int r = 0; r < pc::VideoRows(); ++r) {
    for (int c = 0; c < pc::VideoColumns(); ++c) {
      pc::u8* cell = pc::MemAt(pc::VideoCell(c, r));
      cell[0] = kFill;
      cell[1] = 0x07;
    }
  }
}

void BarWindow() { con::Window(1, 3, 80, 25); }
void BlueBackground() { con::SetTextAttr(0x17); }
void YellowBlinkOnBlue() { con::SetTextAttr(0x9E); }
void Yellow() { con::SetTextAttr(0x0E); }
// 80x50: the window reaches past row 25, where "J" stops.
void TallScreen() {
  con::SetVideoMode(3 + 0x100);
  FillScreen();
}

enum class Feed { kWhole, kBytewise };

void Push(std::string_view bytes, Feed feed) {
  if (feed == Feed::kWhole) {
    AnsiWrite(bytes);
    return;
  }
  for (char c : bytes) AnsiWrite(std::string_view(&c, 1));
}

// ESC as an octal escape: "\033" never swallows the digit or letter after it.
const std::vector<ScreenCase>& Cases() {
  static const std::vector<ScreenCase> cases = {
      // Text and control bytes.
      {.name = "PlainText", .input = "Hello", .cursor = {6, 1}, .attr = 0x07,
       .rows = {{1, "Hello" + Dots(3)}}},
      {.name = "CrLfAndBackspace", .input = "ab\r\ncd\bX", .cursor = {3, 2},
       .rows = {{1, "ab."}, {2, "cX."}}},
      {.name = "WrapAtRightEdge", .input = "\033[1;79HABC", .cursor = {2, 2},
       .rows = {{1, Dots(78) + "AB"}, {2, "C."}}},
      {.name = "LongRunWithCrAndBackspace", .input = "abcdefghijkl\rXY\bZ0123456789\n+", .cursor = {14, 2},
       .rows = {{1, "XZ0123456789."}, {2, Dots(12) + "+."}}},
      {.name = "LongRunOfUpperHalfGlyphs", .input = "\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF\xC4\033[31mR\xB0\xB0\xB0\xB0\xB0\xB0\xB0\007",
       .cursor = {18, 1}, .rows = {{1, "\u2591\u2592\u2593\u2588\u2584\u258C\u2590\u2580\u2500R"}},
       .cells = {{9, 1, 0x07}, {10, 1, 0x04}}, .tones = 2},
      {.name = "FormFeedEndsLongRun", .input = "abcdefghijklmnop\014k", .cursor = {2, 1},
       .rows = {{1, "k" + Blanks(79)}}},
      {.name = "BellBeepsTwoTones", .input = "a\007b", .cursor = {3, 1},
       .rows = {{1, "ab."}}, .tones = 2},
      {.name = "FormFeedClearsWindow", .input = "\033[5;5Hx\014y", .cursor = {2, 1},
       .rows = {{1, "y" + Blanks(79)}, {5, Blanks(80)}, {25, Blanks(80)}}},
      {.name = "LineFeedScrollsInBlackBackground", .input = "\033[25;1HA\n",
       .setup = BlueBackground, .cursor = {2, 25}, .attr = 0x17,
       .rows = {{24, "A."}, {25, Blanks(80)}},
       .cells = {{1, 24, 0x17}, {1, 25, 0x07}, {80, 25, 0x07}}},
      {.name = "LineFeedKeepsForegroundAndBlink", .input = "\033[25;1H\n",
       .setup = YellowBlinkOnBlue, .attr = 0x9E, .cells = {{1, 25, 0x0E}}},

      // Cursor positioning.
      {.name = "GotoRowColumn", .input = "\033[5;10H", .cursor = {10, 5}},
      {.name = "GotoWithF", .input = "\033[7;3f", .cursor = {3, 7}},
      {.name = "GotoZeroIsOne", .input = "\033[9;9H\033[0;0H", .cursor = {1, 1}},
      {.name = "GotoMissingRow", .input = "\033[9;9H\033[;7H", .cursor = {7, 1}},
      {.name = "GotoHome", .input = "\033[9;9H\033[H", .cursor = {1, 1}},
      {.name = "GotoPastBottomIgnored", .input = "\033[5;10H\033[26;1H", .cursor = {10, 5}},
      {.name = "GotoPastRightIgnored", .input = "\033[5;10H\033[5;81H", .cursor = {10, 5}},
      {.name = "LongNumberKeepsFiveDigits", .input = "\033[000023;5H", .cursor = {5, 2}},
      {.name = "UpDownRightLeft", .input = "\033[10;10H\033[3A\033[2C\033[5B\033[4D", .cursor = {8, 12}},
      {.name = "MoveWithoutCountIsOne", .input = "\033[10;10H\033[A\033[C", .cursor = {11, 9}},
      {.name = "MoveZeroIsOne", .input = "\033[10;10H\033[0B\033[0D", .cursor = {9, 11}},
      {.name = "UpStopsAtTop", .input = "\033[3;10H\033[99A", .cursor = {10, 1}},
      {.name = "LeftStopsAtColumnOne", .input = "\033[3;10H\033[255D", .cursor = {1, 3}},
      {.name = "DownPastBottomIgnored", .input = "\033[24;10H\033[99B", .cursor = {10, 24}},
      {.name = "RightPastEdgeIgnored", .input = "\033[3;75H\033[6C", .cursor = {75, 3}},
      {.name = "RightToLastColumn", .input = "\033[3;75H\033[5C", .cursor = {80, 3}},
      {.name = "SaveAndRestore", .input = "\033[4;20H\033[s\033[9;9Hx\033[u", .cursor = {20, 4}},
      {.name = "RestoreWithoutSaveGoesHome", .input = "\033[9;9H\033[u", .cursor = {1, 1}},

      // Window rows 3..25 under the status bar.
      {.name = "WindowHomeIsRowThree", .input = "\033[1;1HX", .setup = BarWindow,
       .cursor = {2, 1}, .rows = {{1, Dots(80)}, {2, Dots(80)}, {3, "X."}}},
      {.name = "WindowRow24Ignored", .input = "\033[5;5H\033[24;1HX", .setup = BarWindow,
       .cursor = {6, 5}, .rows = {{1, Dots(80)}, {2, Dots(80)}, {7, "....X."}}},
      {.name = "WindowClearStaysBelowBar", .input = "\033[2J", .setup = BarWindow,
       .cursor = {1, 1}, .rows = {{1, Dots(80)}, {2, Dots(80)}, {3, Blanks(80)}, {25, Blanks(80)}}},
      {.name = "WindowClearToEndStopsAtLastRow", .input = "\033[22;1H\033[0J", .setup = BarWindow,
       .cursor = {1, 22}, .rows = {{23, Dots(80)}, {24, Blanks(80)}, {25, Blanks(80)}}},
      {.name = "WindowClearToEndOnLastRow", .input = "\033[23;10H\033[0J", .setup = BarWindow,
       .cursor = {10, 23}, .rows = {{24, Dots(80)}, {25, Dots(9) + Blanks(71)}}},
      {.name = "TallScreenClearToEndStopsAtRow25", .input = "\033[10;5H\033[0J", .setup = TallScreen,
       .cursor = {5, 10}, .rows = {{10, Dots(4) + Blanks(76)}, {25, Blanks(80)}, {26, Dots(80)}}},
      {.name = "TallScreenClearToEndBelowRow25", .input = "\033[30;10H\033[0J", .setup = TallScreen,
       .cursor = {10, 30}, .rows = {{25, Dots(80)}, {29, Dots(80)}, {30, Dots(9) + Blanks(71)}, {31, Dots(80)}}},
      {.name = "WindowScrollKeepsBar", .input = "\033[23;1HA\n", .setup = BarWindow,
       .rows = {{1, Dots(80)}, {2, Dots(80)}, {24, "A."}, {25, Blanks(80)}}},

      // Erasing.
      {.name = "EraseScreenDefault", .input = "\033[5;10H\033[J", .cursor = {1, 1},
       .rows = {{1, Blanks(80)}, {5, Blanks(80)}, {25, Blanks(80)}}},
      {.name = "EraseScreenTwo", .input = "\033[5;10H\033[2J", .cursor = {1, 1},
       .rows = {{1, Blanks(80)}, {25, Blanks(80)}}},
      {.name = "EraseToEndOfScreen", .input = "\033[5;10H\033[0J", .cursor = {10, 5},
       .rows = {{4, Dots(80)}, {5, Dots(9) + Blanks(71)}, {6, Blanks(80)}, {25, Blanks(80)}}},
      {.name = "EraseToCursor", .input = "\033[5;10H\033[1J", .cursor = {10, 5},
       .rows = {{1, Blanks(80)}, {4, Blanks(80)}, {5, Blanks(10) + Dots(70)}, {6, Dots(80)}}},
      {.name = "EraseToCursorOnRowOne", .input = "\033[1;3H\033[1J", .cursor = {3, 1},
       .rows = {{1, Blanks(3) + Dots(77)}, {2, Dots(80)}}},
      {.name = "EraseScreenOtherValue", .input = "\033[5;10H\033[3J", .cursor = {10, 5},
       .rows = {{1, Dots(80)}, {5, Dots(80)}}},
      {.name = "EraseLineDefault", .input = "\033[5;10H\033[K", .cursor = {10, 5},
       .rows = {{4, Dots(80)}, {5, Blanks(80)}, {6, Dots(80)}}},
      {.name = "EraseLineToEnd", .input = "\033[5;10H\033[0K", .cursor = {10, 5},
       .rows = {{5, Dots(9) + Blanks(71)}, {6, Dots(80)}}},
      {.name = "EraseLineToCursor", .input = "\033[5;10H\033[1K", .cursor = {10, 5},
       .rows = {{5, Blanks(10) + Dots(70)}}},
      {.name = "EraseLineWhole", .input = "\033[5;10H\033[2K", .cursor = {10, 5},
       .rows = {{4, Dots(80)}, {5, Blanks(80)}, {6, Dots(80)}}},
      {.name = "EraseLineOtherValue", .input = "\033[5;10H\033[5K", .cursor = {10, 5},
       .rows = {{5, Dots(80)}}},
      {.name = "EraseUsesCurrentAttribute", .input = "\033[44m\033[5;10H\033[2K", .attr = 0x17,
       .cells = {{1, 5, 0x17}, {80, 5, 0x17}, {1, 6, 0x07}}},

      // Colour.
      {.name = "SgrEmptyIsBold", .input = "\033[m", .attr = 0x0F},
      {.name = "SgrZeroResets", .input = "\033[1;5;7;31m\033[0m", .attr = 0x07},
      {.name = "SgrZeroClearsFlags", .input = "\033[1;5m\033[0m\033[31m", .attr = 0x04},
      {.name = "SgrCombined", .input = "\033[1;5;7;31;44m", .attr = 0xC9},
      {.name = "SgrColoursTextCells", .input = "\033[31mR\033[1;44mB", .cells = {{1, 1, 0x04}, {2, 1, 0x1C}}},
      {.name = "SgrForegroundClearsBright", .input = "\033[32m", .setup = YellowBlinkOnBlue, .attr = 0x92},
      {.name = "SgrBackgroundClearsBlink", .input = "\033[41m", .setup = YellowBlinkOnBlue, .attr = 0x4E},
      {.name = "SgrBoldStaysThroughColour", .input = "\033[1m\033[34m", .attr = 0x09},
      {.name = "SgrUnderlineIsBright", .input = "\033[4m", .attr = 0x0F},
      {.name = "SgrBlinkSix", .input = "\033[6m", .attr = 0x87},
      {.name = "SgrHidden", .input = "\033[8m", .setup = Yellow, .attr = 0x00},
      {.name = "SgrReverse", .input = "\033[7m", .setup = BlueBackground, .attr = 0x71},
      {.name = "SgrReverseThenColour", .input = "\033[7m\033[31m", .attr = 0x40},
      {.name = "SgrReverseOff", .input = "\033[7m\033[27m", .setup = BlueBackground, .attr = 0x17},
      {.name = "SgrIgnoredValues", .input = "\033[2;22;24;25;39;49;38;100m", .setup = Yellow, .attr = 0x0E},

      // Sequences shown as text.
      {.name = "EscNotBracket", .input = "\033x", .cursor = {2, 1}, .rows = {{1, "x."}}},
      {.name = "DoubleEsc", .input = "\033\033[0m", .setup = Yellow, .cursor = {5, 1}, .attr = 0x0E,
       .rows = {{1, "\u2190[0m."}}},
      {.name = "DoubleSemicolon", .input = "\033[1;;2H", .cursor = {7, 1}, .rows = {{1, "[1;;2H."}}},
      {.name = "SixthParameter", .input = "\033[1;2;3;4;5;6m", .attr = 0x07,
       .rows = {{1, "[1;2;3;4;56m."}}},
      {.name = "UnhandledFinal", .input = "\033[6n", .cursor = {4, 1}, .rows = {{1, "[6n."}}},
      {.name = "UnhandledShowsTenCharacters", .input = "\033[12345;678;9z", .rows = {{1, "[12345;678."}}},
      {.name = "UnhandledBellBeeps", .input = "\033[\007", .rows = {{1, "[."}}, .tones = 2},
      {.name = "UnhandledFormFeedClears", .input = "\033[5;5H\033[3\014", .cursor = {1, 1},
       .rows = {{1, Blanks(80)}, {5, Blanks(80)}}},
      {.name = "PrivateModeIgnored", .input = "\033[5;5H\033[=7h\033[?7l", .cursor = {5, 5},
       .rows = {{1, Dots(80)}, {5, Dots(80)}}},
      {.name = "TextAfterSequence", .input = "\033[2;3HA\033[1mB", .cursor = {5, 2},
       .rows = {{2, "..AB."}}, .cells = {{3, 2, 0x07}, {4, 2, 0x0F}}},
  };
  return cases;
}

class AnsiScreen : public testing_vpc::VpcTest,
                   public ::testing::WithParamInterface<std::tuple<std::size_t, Feed>> {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    con::Init();
    AnsiEmulatorReset();
    FillScreen();
  }
};

TEST_P(AnsiScreen, Renders) {
  const ScreenCase& c = Cases()[std::get<0>(GetParam())];
  if (c.setup) c.setup();
  const unsigned tones_before = pc::SpeakerToneCount();
  Push(c.input, std::get<1>(GetParam()));

  if (c.cursor.x) {
    EXPECT_EQ(con::WhereX(), c.cursor.x) << "cursor column";
    EXPECT_EQ(con::WhereY(), c.cursor.y) << "cursor row";
  }
  if (c.attr >= 0) {
    EXPECT_EQ(con::TextAttr(), c.attr) << "attribute";
  }
  for (const RowText& r : c.rows) {
    EXPECT_EQ(pc::ScreenRowText(r.row - 1).substr(0, r.text.size()), r.text) << "row " << r.row;
  }
  for (const CellAttr& a : c.cells) {
    EXPECT_EQ(pc::ScreenAttr(a.col - 1, a.row - 1), a.attr) << "cell " << a.col << "," << a.row;
  }
  if (c.tones >= 0) {
    EXPECT_EQ(int(pc::SpeakerToneCount() - tones_before), c.tones) << "tones";
  }
  EXPECT_EQ(AnsiState, kAnsiGround) << "parser left inside a sequence";
}

INSTANTIATE_TEST_SUITE_P(Cases, AnsiScreen,
                         ::testing::Combine(::testing::Range(std::size_t{0}, Cases().size()),
                                            ::testing::Values(Feed::kWhole, Feed::kBytewise)),
                         [](const auto& info) {
                           return std::string(Cases()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) == Feed::kWhole ? "_Whole" : "_Bytewise");
                         });

// Whatever the split of the output into calls, the screen comes out the
// same: random streams rich in sequence bytes, fed whole and in pieces.
class AnsiSplit : public testing_vpc::VpcTest {
 protected:
  static std::string Render(const std::string& bytes, const std::vector<std::size_t>& cuts) {
    con::Init();
    con::ClrScr();
    AnsiEmulatorReset();
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      AnsiWrite(std::string_view(bytes).substr(from, cut - from));
      from = cut;
    }
    AnsiWrite(std::string_view(bytes).substr(from));
    return pc::ScreenDump() + " attr " + std::to_string(con::TextAttr()) + " state " + std::to_string(AnsiState) +
           " raw " + AnsiRaw.str();
  }
};

// The same bytes on every run: a linear congruential generator's upper bits.
struct Lcg {
  std::uint32_t seed;
  std::uint32_t operator()() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  }
};

TEST_F(AnsiSplit, AnySplitRendersAlike) {
  static constexpr char kAlphabet[] = "\033\033\033[[[;;;0123456789012345=?mmmHHfABCDJKsuhlxz \r\n\b\014AaBb\xB0\xDB";
  Lcg next{12345};
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += kAlphabet[next() % (sizeof kAlphabet - 1)];
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1 + next() % 12; at < bytes.size(); at += 1 + next() % 12) cuts.push_back(at);
    const std::string whole = Render(bytes, {});
    EXPECT_EQ(Render(bytes, cuts), whole) << "round " << round;
  }
}

// Written straight into video memory, the emulator holds the cursor across
// text, line ends and the usual sequences; through the BIOS it takes every
// byte on its own. Both must leave the same screen, cursor, attribute and
// parser, in any window, however the output is split.
struct Place {
  const char* name;
  int x1, y1, x2, y2;
  pc::u8 attr;
  int col = -1, row = -1;  // a cursor put through the BIOS, absolute 0-based
  // False where the two differ by design: a glyph at a cursor right of the
  // window lands there through the BIOS, on the next row directly. Those
  // are checked against one direct write of the whole.
  bool bios_alike = true;
};
const Place kPlaces[] = {
    {"whole screen", 1, 1, 80, 25, 0x07},
    {"under a bar, blue", 1, 3, 80, 25, 0x1E},
    {"narrow", 11, 4, 30, 12, 0x4F},
    {"one row at the bottom", 5, 25, 74, 25, 0x17},
    {"right half", 41, 2, 80, 25, 0x30},
    {"three rows, whole width", 1, 20, 80, 22, 0x1F},
    {"last row, whole width", 1, 25, 80, 25, 0x07},
    {"cursor above and left of the window", 11, 4, 30, 12, 0x2A, 3, 1},
    {"cursor right of the window", 11, 4, 30, 12, 0x07, 40, 6, false},
};

class AnsiDirectAndBios : public testing_vpc::VpcTest {
 protected:
  // `plain`: through the parser's table alone, without the fast path.
  static std::string Render(const Place& s, bool direct, std::string_view bytes, const std::vector<std::size_t>& cuts,
                            bool plain = false) {
    auto write = plain ? AnsiWritePlain : AnsiWrite;
    testing_vpc::BootFresh();
    con::Init();
    // A letter per row and a colour per column, so a row or cell out of
    // place shows, inside the window and out.
    for (int r = 0; r < pc::VideoRows(); ++r) {
      for (int col = 0; col < pc::VideoColumns(); ++col) {
        pc::u8* cell = pc::MemAt(pc::VideoCell(col, r));
        cell[0] = pc::u8('a' + r % 26);
        cell[1] = pc::u8(col % 7 + 1);
      }
    }
    AnsiEmulatorReset();
    con::DirectScreenWrites = direct;
    con::Window(s.x1, s.y1, s.x2, s.y2);
    con::SetTextAttr(s.attr);
    if (s.col >= 0) pc::SetCursor(s.col, s.row);
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      write(bytes.substr(from, cut - from));
      from = cut;
    }
    write(bytes.substr(from));
    std::string out = pc::ScreenDump() + " attr " + std::to_string(con::TextAttr()) + " state " +
                      std::to_string(AnsiState) + " raw " + AnsiRaw.str() + " saved " + std::to_string(AnsiSavedX) +
                      "," + std::to_string(AnsiSavedY) + " params";
    for (const AnsiParam& a : AnsiParams) out += " " + std::to_string(a.Value) + (a.Defaulted ? "d" : "");
    pc::ShutdownMachine();
    return out;
  }
};

// Output crafted to reach the edges of runs, scrolls, moves and erases.
const std::string_view kCrafted[] = {
    // Runs ending inside, at and across blocks of sixteen, and at the edge.
    "0123456789abcdefXYZ",
    "\033[1;5H0123456789abcdef0123456789abcdef!",
    "\033[2;1H0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ+",
    // Bytes below 20h that are glyphs, among and at the end of runs.
    "a\tb\001c\037d0123456789\t123456789\x1F",
    // Line ends at the bottom scroll in a black background.
    "\033[9;1H\033[25;1Htop\r\nfirst line\r\nsecond\n\n\rthird\r\n\033[44mblue\r\n\033[0mlast",
    // Many scrolls in one write, with text, erasing and moves between
    // them, on rows that scrolled.
    "\033[25;1H1\r\n2\r\n\033[44m3\n\033[K4\r\n\033[A\033[0K5\033[2A\033[2K6\r\n\n\n\n7\033[3A\033[1K8\033[u9\r\n"
    "\033[s\033[3;1H\033[Ka\033[ub\r\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nc\033[5Ad",
    "\033[25;1H\033[1;33;44mAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
    // Moves, past the edges too, and save and restore.
    "\033[5;18Habcdef\033[3C\033[2Dx\033[Ay\033[Bz\033[99;99Hq\033[99Aw\033[99De\033[s\033[9;3Hr\033[ut",
    "\033[H\033[0;0H1\033[;7H2\033[7f3\033[000023;5H4\033[0A\033[0C5\033[12345678C6",
    // Erasing from the cursor, the line, and the others, in colour.
    "\033[3;5H\033[44m\033[Kx\033[4;9H\033[0Ky\033[5;9H\033[1Kz\033[6;9H\033[2Kw\033[7;20H\033[1K\033[8;80H\033[1K",
    "\033[3;5Hab\033[0Jcd\033[1Jef\033[2Jgh\033[Jij",
    // Backspace at the left edge, form feed, bell, CR in the middle.
    "\b\bX\rY\033[3;3Hab\014cd\007ef\r\n\b",
    // A CR first acts on the cursor's own row, wherever it was put.
    "\rX\b\bY\n\rZ",
    // Sequences shown as text, markers, a sixth parameter, doubled ";".
    "\033x\033\033[0m\033[1;;2H\033[1;2;3;4;5;6m\033[6n\033[=7h\033[?7l\033[12345;678;9z",
    "\033[31mR\033[1;44mB\033[7mC\033[27mD\033[5;40;37mE\033[8mF\033[mG",
};

TEST_F(AnsiDirectAndBios, CraftedOutputRendersAlike) {
  for (const Place& s : kPlaces) {
    for (std::string_view in : kCrafted) {
      SCOPED_TRACE(std::string(s.name) + ": " + std::string(in));
      const std::string bios = Render(s, !s.bios_alike, in, {});
      EXPECT_EQ(Render(s, true, in, {}), bios) << "whole";
      std::vector<std::size_t> each;
      for (std::size_t i = 1; i < in.size(); ++i) each.push_back(i);
      EXPECT_EQ(Render(s, true, in, each), bios) << "a byte at a time";
      for (std::size_t cut = 1; cut < in.size(); ++cut) {
        EXPECT_EQ(Render(s, true, in, {cut}), bios) << "split at " << cut;
      }
    }
  }
}

// Straight into video memory, the fast path leaves what the parser's table
// alone leaves, in every window, whole and a byte at a time; from a cursor
// right of the window too, where the BIOS differs.
TEST_F(AnsiDirectAndBios, FastPathRendersAsTheTableAlone) {
  for (const Place& s : kPlaces) {
    for (std::string_view in : kCrafted) {
      SCOPED_TRACE(std::string(s.name) + ": " + std::string(in));
      const std::string plain = Render(s, true, in, {}, true);
      EXPECT_EQ(Render(s, true, in, {}), plain) << "whole";
      std::vector<std::size_t> each;
      for (std::size_t i = 1; i < in.size(); ++i) each.push_back(i);
      EXPECT_EQ(Render(s, true, in, each), plain) << "a byte at a time";
    }
  }
}

// Streams like a board's: runs of text, line ends and mostly well-formed
// sequences, with now and then one that is not.
TEST_F(AnsiDirectAndBios, BoardLikeStreamsRenderAlike) {
  static constexpr const char* kPieces[] = {
      "\r\n", "\r\n", "\n", "\r", "\b", "\033[0m", "\033[1;31m", "\033[44;37m", "\033[0;1;5;33;40m", "\033[7m",
      "\033[3A", "\033[B", "\033[12C", "\033[4D", "\033[10;70H", "\033[25;1H", "\033[H", "\033[s", "\033[u",
      "\033[K", "\033[0K", "\033[1K", "\033[2K", "\033[J", "\033[2J", "\033[0J", "\033[1J", "\033[6n", "\033[1;;H",
      "\033[", "\033x", "\014", "\007"};
  Lcg next{4242};
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    while (bytes.size() < 700) {
      if (next() % 2) {
        for (std::uint32_t n = 1 + next() % 40; n > 0; --n) bytes += char(next() % 8 ? 0x20 + next() % 0x5F : 0xA0 + next() % 0x5F);
      } else {
        const std::size_t k = next() % (sizeof kPieces / sizeof kPieces[0]);
        // Bells and form feeds are rarer on a board, and slow here.
        if (k + 2 >= sizeof kPieces / sizeof kPieces[0] && next() % 8) continue;
        bytes += kPieces[k];
      }
    }
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1 + next() % 255; at < bytes.size(); at += 1 + next() % 255) cuts.push_back(at);
    const Place& s = kPlaces[std::size_t(round) % std::size(kPlaces)];
    SCOPED_TRACE(std::string(s.name) + ", round " + std::to_string(round));
    const std::string bios = Render(s, !s.bios_alike, bytes, {});
    EXPECT_EQ(Render(s, true, bytes, {}), bios) << "whole";
    EXPECT_EQ(Render(s, true, bytes, cuts), bios) << "in pieces";
  }
}

// Through the BIOS, a program that hooks int 10h sees every cell the
// emulator writes and every cursor move it makes; straight into video
// memory, none.
TEST_F(AnsiDirectAndBios, ThroughTheBiosEveryCellGoesThroughTheVector) {
  std::map<pc::u8, int> calls;
  const pc::FarPtr old = pc::GetIntVec(0x10);
  pc::SetIntVec(0x10, pc::RegisterFarHandler("emulator test hook", [&calls, old](pc::Registers& r) {
                  ++calls[r.ah()];
                  pc::CallFar(old, r);
                }));
  con::Init();
  con::DirectScreenWrites = false;
  AnsiWrite("\033[25;1HAB\033[1;31mCD\r\n\033[3CEF");
  EXPECT_EQ(calls[0x09], 6);
  EXPECT_EQ(calls[0x06], 1);
  EXPECT_GE(calls[0x02], 3);
  EXPECT_EQ(pc::ScreenChar(0, 23), 'A');
  EXPECT_EQ(pc::ScreenChar(3, 24), 'E');

  calls.clear();
  con::DirectScreenWrites = true;
  AnsiWrite("\033[25;1HGH\033[1;31mIJ\r\n\033[3CKL");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(pc::ScreenChar(0, 23), 'G');
  EXPECT_EQ(pc::ScreenChar(3, 24), 'K');
}

// The parser's own record between bytes of one sequence.
class AnsiParser : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    con::Init();
    AnsiEmulatorReset();
  }
};

TEST_F(AnsiParser, RecordsSequenceUntilItEnds) {
  AnsiWrite("\033[12;");
  EXPECT_EQ(AnsiState, kAnsiSemicolon);
  EXPECT_EQ(AnsiRaw.view(), "[12;");
  EXPECT_EQ(AnsiParamCount, 2);
  EXPECT_EQ(AnsiParams[0].Digits.view(), "12");
  AnsiWrite("1234567");
  EXPECT_EQ(AnsiState, kAnsiNumber);
  EXPECT_EQ(AnsiParams[1].Digits.view(), "12345");
  EXPECT_EQ(AnsiRaw.view(), "[12;123456");  // ten recorded, the rest lost
  AnsiWrite("H");
  EXPECT_EQ(AnsiState, kAnsiGround);
  EXPECT_TRUE(AnsiRaw.empty());
  EXPECT_EQ(AnsiParamCount, 1);
  for (const AnsiParam& p : AnsiParams) {
    EXPECT_TRUE(p.Digits.empty());
    EXPECT_FALSE(p.Defaulted);
  }
}

TEST_F(AnsiParser, TakeParamsDefaults) {
  struct Case {
    std::string_view digits1;
    pc::u8 final_char;
    bool clear_default_zero;
    pc::i32 value1;
  };
  const Case cases[] = {
      {"", 'H', false, 1},  {"", 'm', false, 1}, {"", 'J', false, 2}, {"", 'K', false, 2},
      {"", 'J', true, 0},   {"", 'K', true, 0},  {"0", 'J', false, 0}, {"0", 'A', false, 1},
      {"0", 'D', false, 1}, {"0", 'H', false, 0}, {"99999", 'C', false, 99999},
  };
  for (const Case& c : cases) {
    AnsiReset();
    AnsiClearDefaultZero = c.clear_default_zero;
    AnsiParams[0].Digits = c.digits1;
    AnsiTakeParams(c.final_char);
    EXPECT_EQ(AnsiParams[0].Value, c.value1) << "'" << c.digits1 << "' " << char(c.final_char);
    EXPECT_EQ(AnsiParams[0].Defaulted, c.digits1.empty());
    EXPECT_EQ(AnsiParams[4].Value, 1);
    EXPECT_TRUE(AnsiParams[4].Defaulted);
  }
}

// The settings nothing in the door changes, each against its default.
class AnsiSettings : public AnsiParser {
 protected:
  void SetUp() override {
    AnsiParser::SetUp();
    FillScreen();
  }
};

TEST_F(AnsiSettings, ClearDefaultZeroClearsFromCursor) {
  AnsiClearDefaultZero = true;
  AnsiWrite("\033[5;10H\033[K\033[6;1H\033[J");
  EXPECT_EQ(pc::ScreenRowText(4), Dots(9) + Blanks(71));
  EXPECT_EQ(pc::ScreenRowText(3), Dots(80));
  EXPECT_EQ(pc::ScreenRowText(5), Blanks(80));
  EXPECT_EQ(con::WhereY(), 6);
}

TEST_F(AnsiSettings, ReverseNoBlink) {
  con::SetTextAttr(0x1E);
  AnsiWrite("\033[7m");
  EXPECT_EQ(con::TextAttr(), 0xE1);
  AnsiWrite("\033[0m");
  AnsiReverseNoBlink = true;
  con::SetTextAttr(0x1E);
  AnsiWrite("\033[7m");
  EXPECT_EQ(con::TextAttr(), 0x61);
}

TEST_F(AnsiSettings, HoldRightMarginKeepsCursorOnLastCharacter) {
  AnsiHoldRightMargin = true;
  AnsiWrite("\033[3;79HAB");
  EXPECT_EQ(con::WhereX(), 80);
  EXPECT_EQ(con::WhereY(), 3);
  AnsiWrite("C");  // overwrites B, cursor still held
  EXPECT_EQ(pc::ScreenRowText(2).substr(77), ".AC");
  EXPECT_EQ(pc::ScreenRowText(3), Dots(80));
  EXPECT_EQ(con::WhereX(), 80);
  AnsiWrite("\r");
  EXPECT_EQ(con::WhereX(), 1);
  EXPECT_EQ(con::WhereY(), 3);
  AnsiWrite("\033[3;80H\b");  // a backspace in the last column moves left only
  EXPECT_EQ(con::WhereX(), 79);
  EXPECT_EQ(con::WhereY(), 3);
  AnsiWrite("\033[25;80HZ");  // the screen scrolled: held on Z, one row up
  EXPECT_EQ(pc::ScreenChar(79, 23), 'Z');
  EXPECT_EQ(con::WhereX(), 80);
  EXPECT_EQ(con::WhereY(), 24);
}

TEST_F(AnsiSettings, ModeLockOffSwitchesMode) {
  AnsiWrite("\033[1h");
  EXPECT_EQ(pc::VideoMode(), 3);
  EXPECT_EQ(AnsiScreenWidth, 80);

  AnsiModeLock = false;
  AnsiWrite("\033[1hX");
  EXPECT_EQ(pc::VideoMode(), 1);
  EXPECT_EQ(pc::VideoColumns(), 40);
  EXPECT_EQ(AnsiScreenWidth, 40);
  EXPECT_EQ(pc::ScreenRowText(0), "X" + Blanks(39));
  AnsiWrite("\033[1;20H\033[K");  // the whole-line clear stops at column 40
  EXPECT_EQ(con::WhereX(), 20);
  AnsiWrite("\033[9l");  // no such mode
  EXPECT_EQ(pc::VideoMode(), 1);
  AnsiWrite("\033[3l");
  EXPECT_EQ(pc::VideoMode(), 3);
  EXPECT_EQ(AnsiScreenWidth, 80);
}

// The small console routines beside the emulator.
class LocalConsoleRoutines : public AnsiParser {};

TEST_F(LocalConsoleRoutines, CursorShapes) {
  struct Case {
    char letter;
    pc::u8 start, end;
    char stored;
  };
  const Case cases[] = {
      {'B', 0, 7, 'B'}, {'h', 4, 7, 'H'}, {'u', 6, 7, 'U'}, {'b', 0, 7, 'B'}, {'N', 0x20, 0, 'B'},
  };
  for (const Case& c : cases) {
    SetCursorShape(c.letter);
    EXPECT_EQ(pc::CursorStartLine(), c.start) << c.letter;
    EXPECT_EQ(pc::CursorEndLine(), c.end) << c.letter;
    EXPECT_EQ(CursorShape, c.stored) << c.letter;
  }
  EXPECT_TRUE(pc::CursorHidden());
  SetCursorShape('X');  // unknown: nothing changes
  EXPECT_TRUE(pc::CursorHidden());
  EXPECT_EQ(CursorShape, 'B');
  ShowCursor();
  EXPECT_EQ(pc::CursorStartLine(), 0);
  EXPECT_EQ(pc::CursorEndLine(), 7);
  HideCursor();
  EXPECT_TRUE(pc::CursorHidden());
  EXPECT_EQ(CursorShape, 'B');
}

TEST_F(LocalConsoleRoutines, BiosGotoXYIgnoresWindow) {
  con::Window(1, 3, 80, 25);
  BiosGotoXY(5, 2);
  EXPECT_EQ(pc::CursorCol(), 4);
  EXPECT_EQ(pc::CursorRow(), 1);
  BiosGotoXY(80, 25);
  EXPECT_EQ(pc::CursorCol(), 79);
  EXPECT_EQ(pc::CursorRow(), 24);
}

TEST_F(LocalConsoleRoutines, ShiftKeyDownReadsBothShiftBits) {
  struct Case {
    pc::u8 flags;
    bool down;
  };
  const Case cases[] = {{0x00, false}, {0x01, true}, {0x02, true}, {0x03, true},
                        {0x04, false}, {0x08, false}, {0xFC, false}, {0x0D, true}};
  for (const Case& c : cases) {
    pc::Poke8(pc::kBdaShiftFlags, c.flags);
    EXPECT_EQ(ShiftKeyDown(), c.down) << int(c.flags);
  }
}

TEST_F(LocalConsoleRoutines, LocalBeepPlaysTwoTonesThenSilence) {
  const unsigned before = pc::SpeakerToneCount();
  const pc::LocalMicros start = clock().Now();
  LocalBeep();
  EXPECT_EQ(pc::SpeakerToneCount() - before, 2u);
  EXPECT_FALSE(pc::SpeakerSounding());
  EXPECT_GE(clock().Now() - start, 250000);  // 150 ms + 100 ms on the virtual clock
}

}  // namespace
