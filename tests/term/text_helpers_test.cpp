// The colour-text builders and the number and layout helpers, as tables.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "term/text_helpers.h"

namespace {

// Checks the text helpers one by one, mostly as tables of inputs with the exact result expected.
// The tests share no state, so rows can be added or moved freely. The two colour builders leave
// off the closing m, which lets a foreground and a background be joined into one escape sequence.
// The layout helpers and NumToStr work to a field width that fits in a byte.
TEST(TextHelpers, AnsiForeground) {
  // Bit 8 adds ;1 and bit 128 puts 5 in place of 0. The low three bits pick the colour, with bits
  // 1 and 4 changing places for ANSI: 140 = 128 + 8 + 4 gives 5;1;31.
  const std::pair<pc::u8, std::string_view> cases[] = {
      {0, "\033[0;30"},    {1, "\033[0;34"},    {3, "\033[0;36"},     {4, "\033[0;31"},
      {6, "\033[0;33"},    {7, "\033[0;37"},    {8, "\033[0;1;30"},   {9, "\033[0;1;34"},
      {14, "\033[0;1;33"}, {15, "\033[0;1;37"}, {128, "\033[5;30"},   {135, "\033[5;37"},
      {140, "\033[5;1;31"}, {143, "\033[5;1;37"},
  };
  for (const auto& [colour, text] : cases) EXPECT_EQ(AnsiForeground(colour).view(), text) << int(colour);
}

TEST(TextHelpers, AnsiBackground) {
  const char* const plain[8] = {"\033[40", "\033[44", "\033[42", "\033[46",
                                "\033[41", "\033[45", "\033[43", "\033[47"};
  for (pc::u8 c = 0; c < 8; ++c) {
    EXPECT_EQ(AnsiBackground(c, false).view(), plain[c]) << int(c);
    // The joined form starts with ; in place of the escape and bracket, which the + 2 skips.
    EXPECT_EQ(AnsiBackground(c, true).view(), std::string(";") + (plain[c] + 2)) << int(c);
  }
}

TEST(TextHelpers, NumToStr) {
  struct Case {
    pc::i32 value;
    pc::u8 width;
    std::string_view text;
  };
  // The width is a minimum: short numbers are padded on the left and longer ones kept whole, so
  // 123 in a width of 2 stays 123.
  const Case cases[] = {
      {0, 0, "0"},
      {42, 0, "42"},
      {-5, 3, " -5"},
      {-5, 1, "-5"},
      {123, 2, "123"},
      {7, 5, "    7"},
      {65535, 0, "65535"},
      {2147483647, 0, "2147483647"},
      {-2147483647 - 1, 12, " -2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumToStr(c.value, c.width).view(), c.text) << c.value;

  pc::String widest = NumToStr(-1, 255);
  EXPECT_EQ(widest.view(), std::string(253, ' ') + "-1");
}

TEST(TextHelpers, StrToNum) {
  // Leading blanks, a sign and then $ for hex are accepted; any other stray character gives 0, so
  // the result cannot tell "12x" from "0". A number that fits in 32 bits keeps its low 16:
  // -2147483647 is 0x80000001 and gives 1.
  const std::pair<std::string_view, pc::u16> cases[] = {
      {"", 0},
      {"0", 0},
      {"123", 123},
      {"  42", 42},
      {"+7", 7},
      {"-1", 0xFFFF},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", 0xFFF0},
      {"65536", 0},        // low 16 bits
      {"65537", 1},
      {"2147483647", 0xFFFF},
      {"2147483648", 0},   // does not fit in 32 bits
      {"-2147483648", 0},  // fits, low bits are zero
      {"-2147483647", 1},
      {"$FFFFFFFF", 0xFFFF},
      {"$100000000", 0},
      {"00000000000000000012", 12},
      {"12x", 0},
      {"12 ", 0},
      {"1 2", 0},
      {" ", 0},
      {"-", 0},
      {"$", 0},
      {"$G", 0},
      {"x12", 0},
      {"1F", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(StrToNum(text), value) << "'" << text << "'";
}

TEST(TextHelpers, PadString) {
  struct Case {
    std::string_view text;
    pc::u8 width;
    char fill;
    std::string_view result;
  };
  // Fill goes on the right, and text that is too long loses its right end.
  const Case cases[] = {
      {"ABC", 5, '.', "ABC.."}, {"ABCDEF", 4, '.', "ABCD"}, {"ABC", 3, '.', "ABC"},
      {"", 3, '*', "***"},      {"ABC", 0, '.', ""},       {"", 0, '.', ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PadString(c.text, c.width, c.fill).view(), c.result) << c.text;
}

TEST(TextHelpers, CenterString) {
  struct Case {
    std::string_view text;
    pc::u8 width;
    char fill;
    std::string_view result;
  };
  // An odd fill character goes to the right: ABC in 8 has 5 to spare, 2 before and 3 after. Text
  // that is too long loses (length - width) / 2 characters on the left, rounded down: ABCDEFG in 3
  // drops 2 and keeps CDE.
  const Case cases[] = {
      {"ABC", 8, '*', "**ABC***"}, {"ABC", 7, '*', "**ABC**"}, {"ABC", 3, '*', "ABC"},
      {"ABCDEFG", 3, '*', "CDE"},  {"ABCDEF", 3, '*', "BCD"},  {"ABCD", 1, '*', "B"},
      {"", 4, '-', "----"},        {"AB", 0, '-', ""},         {"A", 2, '-', "A-"},
  };
  for (const Case& c : cases) EXPECT_EQ(CenterString(c.text, c.width, c.fill).view(), c.result) << c.text;
}

TEST(TextHelpers, CenterStringOfTheTypeFilePrompt) {
  // 53 characters in a field of 80: 13 fill characters before, 14 after.
  const std::string_view prompt = "[ ^Enter path + filename to display or Esc to quit^ ]";
  ASSERT_EQ(prompt.size(), 53u);
  pc::String s = CenterString(prompt, 80, char(196));
  EXPECT_EQ(s.view(), std::string(13, char(196)) + std::string(prompt) + std::string(14, char(196)));
}

}  // namespace
