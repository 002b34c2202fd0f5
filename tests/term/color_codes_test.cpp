// Pipe codes and @X codes: the exact bytes they expand to for callers with
// and without ANSI, and what those bytes do to the local screen's attribute.
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios/bios.h"
#include "support/vpc.h"
#include "term/ansi.h"
#include "term/board_records.h"
#include "term/color_codes.h"
#include "term/door_io.h"
#include "term/door_state.h"

namespace {

namespace con = pc::LocalConsole;

// The board's default colours behind pipe codes 51..54 and @X91..94.
constexpr int kPipeColorAttrs[4] = {0x07, 0x09, 0x0F, 0x01};
// Entry n belongs with kPipeColorAttrs[n] and stands behind code 51+n and @X91+n, so both arrays
// must keep the same order.
const FieldDef* const kPipeColorFields[4] = {&config::PipeColor1, &config::PipeColor2,
                                             &config::PipeColor3, &config::PipeColor4};

// One input with both of its expected results, since without ANSI a recognised code still vanishes
// from the text but puts no bytes in its place.
struct ExpandCase {
  std::string_view text;
  std::string_view with_ansi;
  std::string_view without_ansi;
};

// The expander rewrites the string in place. AnsiOn keeps the value of the last call, so a test
// that needs a certain setting afterwards has to set it itself.
std::string Expanded(void (*expand)(pc::String&), std::string_view text, bool ansi) {
  DoorState.AnsiOn = ansi ? 1 : 0;
  pc::String s(text);
  expand(s);
  return s.str();
}

// Runs each row in both modes; a mismatch is reported with its input and the remaining rows still
// run.
void CheckTable(void (*expand)(pc::String&), const std::vector<ExpandCase>& cases) {
  for (const ExpandCase& c : cases) {
    EXPECT_EQ(Expanded(expand, c.text, true), c.with_ansi) << "with ANSI: " << c.text;
    EXPECT_EQ(Expanded(expand, c.text, false), c.without_ansi) << "without ANSI: " << c.text;
  }
}

// Starts every test from a reset door state and known board colours, so expected bytes and
// attributes don't depend on which test ran before.
class Codes : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    DoorStateReset();
    con::Init();
    AnsiEmulatorReset();
    // The colours a board without a configuration file gets.
    BoardConfig = {};
    // These have to produce the attributes in kPipeColorAttrs: the second, bold plus blue, gives
    // 0x08 | 0x01 = 0x09.
    const char* const defaults[4] = {"\033[0;37m", "\033[0;1;34m", "\033[0;1;37m", "\033[0;34m"};
    for (int n = 0; n < 4; ++n) BoardConfig.SetStr(*kPipeColorFields[n], defaults[n]);
  }
  void TearDown() override {
    DoorStateReset();
    VpcTest::TearDown();
  }
};

// A code needs two digits right after the pipe. In "||07|" the first pipe is kept as text and the
// scan still finds |07 behind it. Numbers with no colour, such as 16 or 59, are removed, while |99
// stays as typed.
TEST_F(Codes, PipeCodeTexts) {
  CheckTable(ExpandPipeCodes, {
      {"|07Hello", "\033[0;37mHello", "Hello"},
      {"|00|09|15", "\033[0;30m\033[0;1;34m\033[0;1;37m", ""},
      {"|20", "\033[5;30m", ""},
      {"|28|35", "\033[5;1;30m\033[5;1;37m", ""},
      {"|40|44|47", "\033[40m\033[41m\033[47m", ""},
      {"|51", "\033[0;37m", ""},
      {"|52|53|54", "\033[0;1;34m\033[0;1;37m\033[0;34m", ""},
      {"a|16b|19c|36|39|48|50|55|59d", "abcd", "abcd"},
      {"x|9", "x|9", "x|9"},
      {"|99 |x1 |6 |5", "|99 |x1 |6 |5", "|99 |x1 |6 |5"},
      {"||07|", "|\033[0;37m|", "||"},
      {"|0|01", "|0\033[0;34m", "|0"},
      {"|Ab@cd", "|Ab@cd", "|Ab@cd"},
      {"no codes", "no codes", "no codes"},
      {"", "", ""},
  });
}

// The X may be lower case, but a lower-case hex digit makes the code vanish without a colour, as
// in "[@X0f]". A first digit above 9 leaves the text untouched.
TEST_F(Codes, ColorCodeTexts) {
  CheckTable(ExpandColorCodes, {
      {"@X1FHi", "\033[0;1;44mHi", "Hi"},
      {"@X0E", "\033[0m\033[1;33m", ""},
      {"@X07", "\033[0m\033[0;37m", ""},
      {"@X4A", "\033[1;32;41m", ""},
      {"@X17", "\033[0;37;44m", ""},
      {"@X7E", "\033[1;33;47m", ""},
      {"@X7F", "\033[0;1;47m", ""},
      {"@X88", "\033[1;30m\033[5m", ""},
      {"@X8F", "\033[1;37m\033[5m", ""},
      {"@X80", "\033[0;30m\033[5m", ""},
      {"@X90", "\033[00m", ""},
      {"@X91@X94", "\033[0;37m\033[0;34m", ""},
      {"a@X95b@X9Fc", "abc", "abc"},
      {"@x0F", "\033[0m\033[1;37m", ""},
      {"[@X0f]", "[]", "[]"},
      {"@X3c", "", ""},
      {"@XA0 @X1G @Y12", "@XA0 @X1G @Y12", "@XA0 @X1G @Y12"},
      {"end @X1", "end @X1", "end @X1"},
      {"@@X07@", "@\033[0m\033[0;37m@", "@@"},
      {"@Ab|cd", "@Ab|cd", "@Ab|cd"},
  });
}

// Each pipe code shown on the local screen: the attribute it leaves,
// starting from light grey on black.
TEST_F(Codes, PipeCodesColourTheLocalScreen) {
  DoorState.AnsiOn = 1;
  for (int n = 0; n <= 59; ++n) {
    // Bit 7 is blink, bits 4 to 6 the background, the low four bits the foreground. Thus |28 gives
    // 0x80 | 8 = 0x88, and |44 keeps the grey foreground and gives 0x47.
    int expected;
    if (n <= 15) expected = n;
    else if (n >= 20 && n <= 35) expected = 0x80 | (n - 20);
    else if (n >= 40 && n <= 47) expected = 0x07 | (n - 40) << 4;
    else if (n >= 51 && n <= 54) expected = kPipeColorAttrs[n - 51];
    else expected = 0x07;  // removed: nothing changes
    // Blinking and background codes send no reset, so without a fresh start each round a colour
    // left by the previous code would show in this result.
    AnsiEmulatorReset();
    con::SetTextAttr(0x07);
    pc::String s("|");
    s += TwoDigitCode(pc::u16(n));
    ExpandPipeCodes(s);
    AnsiWrite(s);
    EXPECT_EQ(con::TextAttr(), expected) << "|" << n;
  }
}

// Every @X code from 00 to 9F: the first digit is the background (8 blinks
// the foreground on black), the second the foreground.
TEST_F(Codes, ColorCodesColourTheLocalScreen) {
  DoorState.AnsiOn = 1;
  const char hex[] = "0123456789ABCDEF";
  for (int h = 0; h <= 9; ++h) {
    for (int l = 0; l <= 15; ++l) {
      // For example, @X1F gives 1 << 4 | 15 = 0x1F, and @X8F gives 0x80 | 15 = 0x8F, blinking
      // white on black.
      int expected;
      if (h <= 7) expected = h << 4 | l;
      else if (h == 8) expected = 0x80 | l;
      else if (l >= 1 && l <= 4) expected = kPipeColorAttrs[l - 1];
      else expected = 0x07;  // 90 resets; 95..9F change nothing
      AnsiEmulatorReset();
      con::SetTextAttr(0x07);
      pc::String s("@X");
      s += hex[h];
      s += hex[l];
      ExpandColorCodes(s);
      AnsiWrite(s);
      EXPECT_EQ(con::TextAttr(), expected) << "@X" << hex[h] << hex[l];
      // An expansion that ended inside an escape sequence would make the emulator take the text
      // after it as part of that sequence.
      EXPECT_EQ(AnsiState, kAnsiGround);
    }
  }
}

// Codes 51..54 and @X91..94 insert what the board configuration holds,
// byte for byte, whatever it is.
TEST_F(Codes, BoardColoursComeFromTheConfigurationAsStored) {
  // Besides an ordinary colour, these cover an empty entry, text with no escape sequence, and text
  // that itself looks like codes.
  const char* const stored[4] = {"\033[1;35m", "", "<ten-chars", "\033[5m|07@X"};
  for (int n = 0; n < 4; ++n) BoardConfig.SetStr(*kPipeColorFields[n], stored[n]);
  CheckTable(ExpandPipeCodes, {
      {"a|51b", "a\033[1;35mb", "ab"},
      {"|52|53", "<ten-chars", ""},
      {"|54", "\033[5m|07@X", ""},  // inserted, not expanded again
  });
  CheckTable(ExpandColorCodes, {
      {"a@X91b", "a\033[1;35mb", "ab"},
      {"@X92@X93", "<ten-chars", ""},
      {"@X94.", "\033[5m|07@X.", "."},
  });
}

TEST_F(Codes, ExpansionCutsAt255) {
  DoorState.AnsiOn = 1;
  // 250 letters and "|07b" make 254 characters, which fit. The code grows from 3 to 7 bytes,
  // making 258, so the cut leaves only the first five bytes of the sequence and drops the "b".
  std::string text(250, 'a');
  text += "|07b";
  pc::String s(text);
  ExpandPipeCodes(s);
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.view().substr(250), "\033[0;3");

  // Here the input is exactly 255 long. @X1F becomes 9 bytes, of which the four after the 251
  // letters survive.
  text = std::string(251, 'a') + "@X1F";
  s = pc::String(text);
  ExpandColorCodes(s);
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.view().substr(250), "a\033[0;");
}

// One digit gains a leading zero; longer numbers are not reduced to two digits but cut after four
// characters, so 65535 gives "6553".
TEST_F(Codes, TwoDigitCodes) {
  const std::pair<pc::u16, std::string_view> cases[] = {
      {0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {47, "47"}, {100, "100"}, {9999, "9999"}, {65535, "6553"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(TwoDigitCode(n).view(), text) << n;
}

std::string* captured = nullptr;
// The tap is a plain function with no state of its own, so it finds the running test's string
// through the global pointer, and drops the text when that is null.
void Capture(std::string_view text) {
  if (captured) *captured += text;
}

class SetColors : public Codes {
 protected:
  void SetUp() override {
    Codes::SetUp();
    // No port is open here, and a print with the carrier watched would then end the program.
    DoorState.CarrierCheck = 0;
    captured = &sent_;
    SetDoorEchoTap(Capture);
  }
  void TearDown() override {
    // The tap goes first, then the pointer, because sent_ dies with the fixture and must not be
    // reachable afterwards.
    SetDoorEchoTap(nullptr);
    captured = nullptr;
    Codes::TearDown();
  }
  // Collects across calls, so a test clears it before checking a second one.
  std::string sent_;
};

TEST_F(SetColors, SendsPipeCodesExpanded) {
  DoorState.AnsiOn = 1;
  DoorState.PipeCodesOn = 0;
  // Foreground 14 goes out as |14 and background 1 as |41, expanded even though the pipe switch is
  // off. Yellow on blue is 1 << 4 | 14 = 0x1E.
  DoorSetColors(14, 1);
  EXPECT_EQ(sent_, "\033[0;1;33m\033[44m");
  EXPECT_EQ(con::TextAttr(), 0x1E);
  EXPECT_EQ(DoorState.PipeCodesOn, 0);

  sent_.clear();
  DoorState.PipeCodesOn = 1;
  // 27 is 20 + 7, the blinking form of colour 7. Starting from 0x1E, the kept bright bit turns 7
  // into 15; with red (4 << 4) and blink (0x80) that makes 0xCF.
  DoorSetColors(27, 4);  // blinking white on red
  EXPECT_EQ(sent_, "\033[5;37m\033[41m");
  EXPECT_EQ(con::TextAttr(), 0xCF);  // the blinking form resets nothing: bright stays
  EXPECT_EQ(DoorState.PipeCodesOn, 1);
}

TEST_F(SetColors, NothingWithoutAnsi) {
  DoorState.AnsiOn = 0;
  // Differs from the 0x07 that colours 7 and 0 would give, so an unwanted change would show.
  con::SetTextAttr(0x1E);
  DoorSetColors(7, 0);
  EXPECT_EQ(sent_, "");
  EXPECT_EQ(con::TextAttr(), 0x1E);
}

}  // namespace
