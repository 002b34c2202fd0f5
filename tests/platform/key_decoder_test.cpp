/*
 * Feeds terminal byte strings to a KeyDecoder and compares the keystrokes it hands out with tables
 * of expected character, scan code and shift flags. Most tests go through RunTable and Decode,
 * which take a new decoder for each row, feed it the whole string in one call and close with a
 * pause, so no row depends on another. The last two tests drive the decoder by hand, because they
 * look at what happens between bytes: when a key may appear, when the decoder says it is waiting,
 * and what a pause settles.
 */
#include "platform/bios/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/keystroke_print.h"

namespace {

using pc::KeyDecoder;
using pc::KeyStroke;
using pc::u8;
using Keys = std::vector<KeyStroke>;

// The flags are bits of one shift byte, so a row that expects two of them joins them: A | S is Alt
// and Shift held together.
constexpr u8 S = pc::kShiftLeftFlag;
constexpr u8 C = pc::kCtrlFlag;
constexpr u8 A = pc::kAltFlag;

KeyStroke K(u8 ch, u8 scan, u8 shift = 0) { return KeyStroke{ch, scan, shift}; }
// Character 0 marks a key that has no character, so its scan code alone names it: Ext(0x48, S)
// stands for {0x00, 0x48, S}, Shift-Up.
KeyStroke Ext(u8 scan, u8 shift = 0) { return KeyStroke{0x00, scan, shift}; }
const KeyStroke kEsc = K(0x1B, 0x01);
// Enter carries 0Dh even where a row feeds 0Ah, since both bytes stand for the same key.
const KeyStroke kEnter = K(0x0D, 0x1C);

// The bytes, then a pause, as the terminal would deliver them.
Keys Decode(const std::string& bytes) {
  // A decoder of its own for each call: a CR that ends one string cannot swallow an LF that starts
  // the next.
  KeyDecoder d;
  d.Feed(bytes);
  // Without the pause a string that ends half open, such as a lone ESC, would give no key yet,
  // because more bytes could still turn it into something else.
  d.Pause();
  // Drains the decoder completely, so a surplus key fails a row just as a missing one does. An
  // empty list in a table therefore says that the bytes give no key at all.
  Keys out;
  while (d.HasKey()) out.push_back(d.TakeKey());
  return out;
}

struct Case {
  const char* what;
  // A std::string knows its length and can hold a zero byte. The Ctrl-@ row needs that and builds
  // its string by count, since a literal would end at the zero.
  std::string bytes;
  Keys keys;
};

std::string Printable(const std::string& s) {
  std::string r;
  // Taken as unsigned so that bytes from 80h up stay positive: where char is signed, C3h would
  // reach %02X as a negative int and print as FFFFFFC3.
  for (unsigned char c : s) {
    char buf[8];
    // Starts at 21h, not 20h, so a space shows as <20> and can be seen in the failure message.
    if (c >= 0x21 && c < 0x7F) {
      r += char(c);
    } else {
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      r += buf;
    }
  }
  return r;
}

void RunTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT: a failing row is reported with its bytes and the rows after it
    // still run.
    EXPECT_EQ(Decode(c.bytes), c.keys) << c.what << ": " << Printable(c.bytes);
  }
}

// A shifted character has the scan code of the key it sits on and differs by the flag: '1' and '!'
// are both 02h, the second with S.
TEST(KeyDecoderTest, TypedCharactersCarryTheirUsScanCodes) {
  RunTable({
      {"a", "a", {K('a', 0x1E)}},
      {"A is Shift-a", "A", {K('A', 0x1E, S)}},
      {"z", "z", {K('z', 0x2C)}},
      {"M", "M", {K('M', 0x32, S)}},
      {"1", "1", {K('1', 0x02)}},
      {"! is Shift-1", "!", {K('!', 0x02, S)}},
      {"=", "=", {K('=', 0x0D)}},
      {"+", "+", {K('+', 0x0D, S)}},
      {"space", " ", {K(' ', 0x39)}},
      {"backslash", "\\", {K('\\', 0x2B)}},
      {"bar", "|", {K('|', 0x2B, S)}},
      {"tilde", "~", {K('~', 0x29, S)}},
      {"slash", "/", {K('/', 0x35)}},
      {"question mark", "?", {K('?', 0x35, S)}},
      {"quote", "\"", {K('"', 0x28, S)}},
      {"a word", "Hi!", {K('H', 0x23, S), K('i', 0x17), K('!', 0x02, S)}},
  });
}

// An LF is dropped only directly after a CR. So CR LF LF gives two Enters, the first LF belonging
// to the CR, and LF CR gives two as well. The bytes 08h, 09h and 0Dh are also Ctrl-H, Ctrl-I and
// Ctrl-M, but count as Backspace, Tab and Enter without the Ctrl flag.
TEST(KeyDecoderTest, ControlKeys) {
  RunTable({
      {"Ctrl-A", "\x01", {K(0x01, 0x1E, C)}},
      {"Ctrl-C", "\x03", {K(0x03, 0x2E, C)}},
      {"Ctrl-Z", "\x1A", {K(0x1A, 0x2C, C)}},
      {"Ctrl-@", std::string(1, '\0'), {K(0x00, 0x03, C)}},
      {"Ctrl-backslash", "\x1C", {K(0x1C, 0x2B, C)}},
      {"Ctrl-]", "\x1D", {K(0x1D, 0x1B, C)}},
      {"Ctrl-6", "\x1E", {K(0x1E, 0x07, C)}},
      {"Ctrl-minus", "\x1F", {K(0x1F, 0x0C, C)}},
      {"Enter as CR", "\r", {kEnter}},
      {"Enter as LF", "\n", {kEnter}},
      {"CR LF is one Enter", "\r\n", {kEnter}},
      {"two LF", "\n\n", {kEnter, kEnter}},
      {"two CR", "\r\r", {kEnter, kEnter}},
      {"LF CR", "\n\r", {kEnter, kEnter}},
      {"CR LF LF", "\r\n\n", {kEnter, kEnter}},
      {"Tab", "\t", {K(0x09, 0x0F)}},
      {"Shift-Tab", "\x1b[Z", {Ext(0x0F, S)}},
      {"Backspace as BS", "\b", {K(0x08, 0x0E)}},
      {"Backspace as DEL", "\x7F", {K(0x08, 0x0E)}},
      {"lone ESC", "\x1b", {kEsc}},
      {"ESC ESC", "\x1b\x1b", {kEsc, kEsc}},
      {"three ESC", "\x1b\x1b\x1b", {kEsc, kEsc, kEsc}},
  });
}

TEST(KeyDecoderTest, AltKeys) {
  // Some literals are split because a hex escape takes every hex digit after it: "\x1ba" would be
  // one escape, 1BAh. A q is no hex digit, so "\x1bq" can stay whole.
  RunTable({
      {"Alt-A", "\x1b" "a", {Ext(0x1E, A)}},
      {"Alt-Q", "\x1bq", {Ext(0x10, A)}},
      {"Alt-Shift-Q", "\x1bQ", {Ext(0x10, A | S)}},
      {"Alt-L", "\x1bl", {Ext(0x26, A)}},
      {"Alt-M", "\x1bm", {Ext(0x32, A)}},
      {"Alt-1", "\x1b" "1", {Ext(0x78, A)}},
      {"Alt-9", "\x1b" "9", {Ext(0x80, A)}},
      {"Alt-0", "\x1b" "0", {Ext(0x81, A)}},
      {"Alt-minus", "\x1b-", {Ext(0x82, A)}},
      {"Alt-=", "\x1b=", {Ext(0x83, A)}},
      {"Alt-Shift-1", "\x1b!", {Ext(0x78, A | S)}},
      {"Alt-space", "\x1b ", {K(' ', 0x39, A)}},
      {"ESC O alone is Alt-Shift-O", "\x1bO", {Ext(0x18, A | S)}},
      {"ESC, then Alt-X", "\x1b\x1bx", {kEsc, Ext(0x2D, A)}},
      // Combinations the BIOS call 00h does not report.
      {"Alt-semicolon", "\x1b;", {}},
      {"Alt-[ alone", "\x1b[", {}},
      {"Alt-Enter", "\x1b\r", {}},
      {"Alt-Backspace", "\x1b\x7F", {}},
      {"Alt-Ctrl-A", "\x1b\x01", {}},
      {"Alt with a character beyond ASCII", "\x1b\xC3\xA9", {}},
  });
}

// The number after the semicolon is one more than a sum of bits, Shift 1, Alt 2 and Ctrl 4: 2 is
// Shift, 5 is Ctrl, 6 is Ctrl with Shift. Shift leaves the scan code alone, Ctrl changes it: Left
// is 4Bh, Shift-Left 4Bh, Ctrl-Left 73h. The rxvt rows tell the modifier by the last byte instead,
// $ for Shift and ^ for Ctrl.
TEST(KeyDecoderTest, CursorBlock) {
  RunTable({
      {"Up", "\x1b[A", {Ext(0x48)}},
      {"Up, application mode", "\x1bOA", {Ext(0x48)}},
      {"Down", "\x1b[B", {Ext(0x50)}},
      {"Right", "\x1b[C", {Ext(0x4D)}},
      {"Left", "\x1bOD", {Ext(0x4B)}},
      {"Home CSI H", "\x1b[H", {Ext(0x47)}},
      {"Home SS3 H", "\x1bOH", {Ext(0x47)}},
      {"Home 1~", "\x1b[1~", {Ext(0x47)}},
      {"Home 7~", "\x1b[7~", {Ext(0x47)}},
      {"End CSI F", "\x1b[F", {Ext(0x4F)}},
      {"End SS3 F", "\x1bOF", {Ext(0x4F)}},
      {"End 4~", "\x1b[4~", {Ext(0x4F)}},
      {"End 8~", "\x1b[8~", {Ext(0x4F)}},
      {"Ins", "\x1b[2~", {Ext(0x52)}},
      {"Del", "\x1b[3~", {Ext(0x53)}},
      {"PgUp", "\x1b[5~", {Ext(0x49)}},
      {"PgDn", "\x1b[6~", {Ext(0x51)}},
      {"Shift-Up", "\x1b[1;2A", {Ext(0x48, S)}},
      {"Shift-Down", "\x1b[1;2B", {Ext(0x50, S)}},
      {"Shift-Right", "\x1b[1;2C", {Ext(0x4D, S)}},
      {"Shift-Left", "\x1b[1;2D", {Ext(0x4B, S)}},
      {"Shift-Home", "\x1b[1;2H", {Ext(0x47, S)}},
      {"Shift-End", "\x1b[1;2F", {Ext(0x4F, S)}},
      {"Shift-Ins", "\x1b[2;2~", {Ext(0x52, S)}},
      {"Shift-Del", "\x1b[3;2~", {Ext(0x53, S)}},
      {"Shift-PgUp", "\x1b[5;2~", {Ext(0x49, S)}},
      {"Shift-PgDn", "\x1b[6;2~", {Ext(0x51, S)}},
      {"rxvt Shift-Up", "\x1b[a", {Ext(0x48, S)}},
      {"rxvt Shift-Left", "\x1b[d", {Ext(0x4B, S)}},
      {"rxvt Shift-Ins", "\x1b[2$", {Ext(0x52, S)}},
      {"rxvt Shift-Del", "\x1b[3$", {Ext(0x53, S)}},
      {"rxvt Shift-Home", "\x1b[7$", {Ext(0x47, S)}},
      {"rxvt Shift-PgDn", "\x1b[6$", {Ext(0x51, S)}},
      {"Ctrl-Left", "\x1b[1;5D", {Ext(0x73, C)}},
      {"Ctrl-Right", "\x1b[1;5C", {Ext(0x74, C)}},
      {"Ctrl-Home", "\x1b[1;5H", {Ext(0x77, C)}},
      {"Ctrl-End", "\x1b[1;5F", {Ext(0x75, C)}},
      {"Ctrl-PgUp", "\x1b[5;5~", {Ext(0x84, C)}},
      {"Ctrl-PgDn", "\x1b[6;5~", {Ext(0x76, C)}},
      {"Ctrl-Shift-Right", "\x1b[1;6C", {Ext(0x74, C | S)}},
      {"rxvt Ctrl-Left", "\x1bOd", {Ext(0x73, C)}},
      {"rxvt Ctrl-End", "\x1b[8^", {Ext(0x75, C)}},
      {"rxvt Ctrl-PgUp", "\x1b[5^", {Ext(0x84, C)}},
      // Enhanced-keyboard combinations without a code for the BIOS call 00h.
      {"Ctrl-Up", "\x1b[1;5A", {}},
      {"Alt-Up", "\x1b[1;3A", {}},
      {"rxvt Alt-Up", "\x1b\x1b[A", {}},
      {"Ctrl-Del", "\x1b[3;5~", {}},
  });
}

// F1 to F10 run in blocks of ten scan codes: plain from 3Bh, Shift from 54h, Ctrl from 5Eh, Alt
// from 68h, so Ctrl-F10 is 5Eh + 9 = 67h. F11 and F12 lie outside the blocks, in pairs from 85h
// on. The numbers before the tilde have gaps, F5 being 15 and F6 17, so they cannot be turned into
// a key by one subtraction.
TEST(KeyDecoderTest, FunctionKeys) {
  RunTable({
      {"F1 SS3", "\x1bOP", {Ext(0x3B)}},
      {"F4 SS3", "\x1bOS", {Ext(0x3E)}},
      {"F1 11~", "\x1b[11~", {Ext(0x3B)}},
      {"F5", "\x1b[15~", {Ext(0x3F)}},
      {"F6", "\x1b[17~", {Ext(0x40)}},
      {"F10", "\x1b[21~", {Ext(0x44)}},
      {"F11", "\x1b[23~", {Ext(0x85)}},
      {"F12", "\x1b[24~", {Ext(0x86)}},
      {"Linux console F1", "\x1b[[A", {Ext(0x3B)}},
      {"Linux console F5", "\x1b[[E", {Ext(0x3F)}},
      {"Shift-F1", "\x1b[1;2P", {Ext(0x54, S)}},
      {"Shift-F1, older xterm", "\x1bO2P", {Ext(0x54, S)}},
      {"Shift-F10", "\x1b[21;2~", {Ext(0x5D, S)}},
      {"Shift-F3 as F13", "\x1b[25~", {Ext(0x56, S)}},
      {"Shift-F10 as F20", "\x1b[34~", {Ext(0x5D, S)}},
      {"Ctrl-F1", "\x1b[1;5P", {Ext(0x5E, C)}},
      {"Ctrl-F10", "\x1b[21;5~", {Ext(0x67, C)}},
      {"rxvt Ctrl-F1", "\x1b[11^", {Ext(0x5E, C)}},
      {"Alt-F1", "\x1b[1;3P", {Ext(0x68, A)}},
      {"Alt-F10", "\x1b[21;3~", {Ext(0x71, A)}},
      {"Meta-F1 as Alt", "\x1b[1;9P", {Ext(0x68, A)}},
      {"Alt-Shift-F1", "\x1b[1;4P", {Ext(0x68, A | S)}},
      {"rxvt Alt-F1", "\x1b\x1b[11~", {Ext(0x68, A)}},
      {"Linux console Alt-F2", "\x1b\x1b[[B", {Ext(0x69, A)}},
      {"Shift-F11", "\x1b[23;2~", {Ext(0x87, S)}},
      {"Shift-F12", "\x1b[24;2~", {Ext(0x88, S)}},
      {"rxvt Shift-F11", "\x1b[23$", {Ext(0x87, S)}},
      {"Ctrl-F11", "\x1b[23;5~", {Ext(0x89, C)}},
      {"Ctrl-F12", "\x1b[24;5~", {Ext(0x8A, C)}},
      {"Alt-F11", "\x1b[23;3~", {Ext(0x8B, A)}},
      {"Alt-F12", "\x1b[24;3~", {Ext(0x8C, A)}},
      {"keypad Enter", "\x1bOM", {kEnter}},
      {"keypad 0", "\x1bOp", {K('0', 0x52)}},
      {"keypad minus", "\x1bOm", {K('-', 0x4A)}},
  });
}

// These characters come with scan code 0, as no key of the US layout types them. Broken UTF-8
// loses only its own bytes: in C3h followed by '(' the parenthesis still counts. The overlong E0
// 83 A9 would work out to E9h, e acute, if it were let through.
TEST(KeyDecoderTest, CharactersBeyondAsciiBecomeCodePage437) {
  RunTable({
      {"e acute", "\xC3\xA9", {K(0x82, 0x00)}},
      {"E acute", "\xC3\x89", {K(0x90, 0x00)}},
      {"n tilde", "\xC3\xB1", {K(0xA4, 0x00)}},
      {"middle dot", "\xC2\xB7", {K(0xFA, 0x00)}},
      {"medium shade", "\xE2\x96\x92", {K(0xB1, 0x00)}},
      {"between letters", "a\xC3\xBC" "b", {K('a', 0x1E), K(0x81, 0x00), K('b', 0x30)}},
      {"euro sign has no byte", "\xE2\x82\xAC", {}},
      {"emoji has no byte", "\xF0\x9F\x98\x80", {}},
      {"byte FF is not UTF-8", "\xFF", {}},
      {"lone continuation", "\xA9", {}},
      {"overlong slash", "\xC0\xAF", {}},
      {"overlong e acute", "\xE0\x83\xA9", {}},
      {"cut short by ASCII", "\xC3(", {K('(', 0x0A, S)}},
      {"cut short by ESC", "\xE2\x96\x1b[A", {Ext(0x48)}},
      {"cut short at the pause", "\xE2\x96", {}},
  });
}

// The x after a sequence is the witness: had the decoder given up early, the leftover bytes would
// show as keys before it. In the row with forty digits this means reading on to the tilde even
// after the sequence has become too long to be a key.
TEST(KeyDecoderTest, SequencesThatAreNoKeysAreDroppedWhole) {
  RunTable({
      {"unknown number", "\x1b[99~x", {K('x', 0x2D)}},
      {"three parameters", "\x1b[1;2;3Ax", {K('x', 0x2D)}},
      {"arrow with a count", "\x1b[2Ax", {K('x', 0x2D)}},
      {"modifier 0", "\x1b[1;0Ax", {K('x', 0x2D)}},
      {"device attributes answer", "\x1b[?1;2cx", {K('x', 0x2D)}},
      {"focus report", "\x1b[Ix", {K('x', 0x2D)}},
      {"SGR mouse report", "\x1b[<0;12;5Mx", {K('x', 0x2D)}},
      {"intermediate byte", "\x1b[1 ~x", {K('x', 0x2D)}},
      {"too long", "\x1b[" + std::string(40, '1') + "~x", {K('x', 0x2D)}},
      {"unknown SS3", "\x1bOzx", {K('x', 0x2D)}},
      {"unknown Linux console key", "\x1b[[Zx", {K('x', 0x2D)}},
      {"paste brackets", "\x1b[200~hi\x1b[201~", {K('h', 0x23), K('i', 0x17)}},
      {"open CSI at the pause", "\x1b[1;", {}},
      {"open SS3 at the pause", "\x1bO2", {}},
      // A control or a new ESC ends a sequence; the byte still counts.
      {"CR inside CSI", "\x1b[1\r", {kEnter}},
      {"ESC inside CSI", "\x1b[\x1b[A", {Ext(0x48)}},
      {"ESC inside SS3", "\x1bO\x1bOP", {Ext(0x3B)}},
      {"ESC inside the Linux console form", "\x1b[[\x1b[B", {Ext(0x50)}},
  });
}

// Sequences fed one byte per call give nothing until complete, and the
// decoder says it is waiting in between.
TEST(KeyDecoderTest, SplitSequencesWaitForTheirLastByte) {
  const std::vector<std::pair<std::string, KeyStroke>> cases = {
      {"\x1b[A", Ext(0x48)},
      {"\x1bOP", Ext(0x3B)},
      {"\x1b[1;2B", Ext(0x50, S)},
      {"\x1b[24;5~", Ext(0x8A, C)},
      {"\x1b[[C", Ext(0x3D)},
      {"\x1b[6$", Ext(0x51, S)},
      {"\x1b\x1b[11~", Ext(0x68, A)},
      {"\x1bq", Ext(0x10, A)},
      {"\xE2\x96\x92", K(0xB1, 0x00)},
  };
  for (const auto& [bytes, key] : cases) {
    KeyDecoder d;
    // Stops one byte short of the end: "\x1b[24;5~" has seven bytes, and after each of the first
    // six there must be no key. ESC O, though a key once a pause follows, has to wait here too.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      d.Feed(u8(bytes[i]));
      EXPECT_FALSE(d.HasKey()) << Printable(bytes) << " after byte " << i;
      EXPECT_TRUE(d.Waiting()) << Printable(bytes) << " after byte " << i;
    }
    d.Feed(u8(bytes.back()));
    ASSERT_EQ(d.KeyCount(), 1u) << Printable(bytes);
    EXPECT_EQ(d.TakeKey(), key) << Printable(bytes);
    // No pause was given, so the last byte alone must have completed the key.
    EXPECT_FALSE(d.Waiting()) << Printable(bytes);
  }
}

TEST(KeyDecoderTest, PauseSeparatesEscFromWhatFollows) {
  KeyDecoder d;
  d.Feed("\x1b");
  EXPECT_FALSE(d.HasKey());
  d.Pause();
  d.Feed("x");
  // Without the pause the same two bytes would be one key, Alt-X. The Esc that the pause released
  // is still queued when the x arrives, hence two.
  ASSERT_EQ(d.KeyCount(), 2u);
  EXPECT_EQ(d.TakeKey(), kEsc);
  EXPECT_EQ(d.TakeKey(), K('x', 0x2D));

  // A CR, a pause, then an LF: the LF is a key of its own.
  d.Feed("\r");
  // Waiting, because an LF may still follow as part of this Enter. The pause ends that chance.
  EXPECT_TRUE(d.Waiting());
  d.Pause();
  EXPECT_FALSE(d.Waiting());
  d.Feed("\n");
  ASSERT_EQ(d.KeyCount(), 2u);
  EXPECT_EQ(d.TakeKey(), kEnter);
  EXPECT_EQ(d.TakeKey(), kEnter);

  // A pause with nothing open changes nothing.
  d.Feed("a");
  EXPECT_FALSE(d.Waiting());
  d.Pause();
  EXPECT_EQ(d.KeyCount(), 1u);
}

}  // namespace
