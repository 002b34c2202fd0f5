// The video adapter: boot state in the BIOS data area, the int 10h
// services, tall modes on each adapter, code page 437 and the screen dump.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/vpc.h"

namespace {

using pc::FarPtr;
using pc::Registers;
using pc::u16;
using pc::u8;

// The tests name fields by their standard offsets in segment 40h, for example 49h for the mode and
// 84h for the last row, so they check what a program peeking at low memory would find.
u8 Bda8(u16 ofs) { return pc::Peek8(FarPtr{0x40, ofs}); }
u16 Bda16(u16 ofs) { return pc::Peek16(FarPtr{0x40, ofs}); }

// Goes through the interrupt vector, so a hooked handler sees the call too. The returned block
// starts out as the arguments, which lets a test spot a service that did not answer: the register
// it would have filled still holds what was passed in.
Registers Int10(u16 ax, u16 bx = 0, u16 cx = 0, u16 dx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  pc::Intr(0x10, r);
  return r;
}

// Each row r of the screen filled with the digit r % 10, attribute 07h.
void FillRowsWithDigits() {
  for (int r = 0; r < pc::VideoRows(); ++r)
    for (int c = 0; c < pc::VideoColumns(); ++c) {
      // VideoCell takes the column first, then the row, both from 0. Writing straight to video
      // memory leaves the cursor alone and does not depend on the services under test.
      u8* p = pc::MemAt(pc::VideoCell(c, r));
      p[0] = u8('0' + r % 10);
      p[1] = 0x07;
    }
}

std::string RowPrefix(int row, std::size_t n) { return pc::ScreenRowText(row).substr(0, n); }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// getline drops the newline and yields nothing after a final one, so the size of the result is the
// exact number of lines in a dump.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// ---- boot state ----------------------------------------------------------

struct BootCase {
  int mode, rows;
  u8 cols;
  // The page size is the screen's bytes rounded up: 80 * 25 * 2 = 4000 becomes 1000h, 50 rows take
  // 8000 and become 2000h, 43 rows take 6880 and become 1B00h.
  u16 page_size, crtc;
  u8 rows_minus_1;
  // cursor_shape holds the start line in the high byte and the end line in the low one.
  // equipment_video is the pair of bits 4 and 5 alone: 20h for 80-column colour, 30h for
  // monochrome.
  u16 char_height, cursor_shape, segment, equipment_video;
};

class VideoBootTest : public ::testing::TestWithParam<BootCase> {
 protected:
  // There is no SetUp to match: each test body boots the machine itself, because the boot options
  // come from the case.
  void TearDown() override { pc::ShutdownMachine(); }
};

TEST_P(VideoBootTest, DataAreaHoldsTheModeAsTheBiosWouldLeaveIt) {
  const BootCase& c = GetParam();
  pc::BootOptions opts;
  opts.video_mode = c.mode;
  opts.rows = c.rows;
  testing_vpc::BootFresh(opts);
  EXPECT_EQ(Bda8(0x49), c.mode);
  EXPECT_EQ(Bda16(0x4A), c.cols);
  EXPECT_EQ(Bda16(0x4C), c.page_size);
  EXPECT_EQ(Bda16(0x50), 0);  // cursor of page 0 home
  EXPECT_EQ(Bda16(0x60), c.cursor_shape);
  EXPECT_EQ(Bda16(0x63), c.crtc);
  EXPECT_EQ(Bda8(0x84), c.rows_minus_1);
  EXPECT_EQ(Bda16(0x85), c.char_height);
  // The other bits of the equipment word describe drives, ports and the like, so the mask keeps
  // them out of the comparison.
  EXPECT_EQ(Bda16(0x10) & 0x30, c.equipment_video);
  EXPECT_EQ(pc::VideoSegment(), c.segment);
  EXPECT_EQ(pc::VideoRows(), c.rows);
  // Cleared: blanks on light grey, up to the last cell.
  EXPECT_EQ(pc::Peek16(FarPtr{c.segment, 0}), 0x0720);
  // The last cell depends on the row count, so a clear that covered just 25 rows would fail here
  // in the 43 and 50 row cases.
  EXPECT_EQ(pc::Peek16(pc::VideoCell(79, c.rows - 1)), 0x0720);
}

// The tall cases differ from plain mode 3 by the 8-line font, which also changes the page size and
// the last row. Monochrome has its own CRTC port, segment and cursor shape.
INSTANTIATE_TEST_SUITE_P(Modes, VideoBootTest,
                         ::testing::Values(BootCase{3, 25, 80, 0x1000, 0x3D4, 24, 16, 0x0607, 0xB800, 0x20},
                                           BootCase{7, 25, 80, 0x1000, 0x3B4, 24, 16, 0x0B0C, 0xB000, 0x30},
                                           BootCase{3, 50, 80, 0x2000, 0x3D4, 49, 8, 0x0607, 0xB800, 0x20},
                                           BootCase{3, 43, 80, 0x1B00, 0x3D4, 42, 8, 0x0607, 0xB800, 0x20}));

// ---- int 10h -------------------------------------------------------------

class Int10Test : public testing_vpc::VpcTest {};

TEST_F(Int10Test, SetModeChoosesGeometryAndClearsUnlessBit7) {
  struct Case {
    u8 mode;
    int cols;
    u16 segment;
  };
  // Mode 7 has to stay last, because the refused graphics mode after the loop is expected to leave
  // it in place.
  for (Case c : {Case{0, 40, 0xB800}, Case{1, 40, 0xB800}, Case{2, 80, 0xB800}, Case{3, 80, 0xB800},
                 Case{7, 80, 0xB000}}) {
    SCOPED_TRACE(int(c.mode));
    // Offset 2 is the second cell of the top row. The marker goes into the segment of the mode
    // about to be set, so it is in place before the switch and shows whether the switch cleared
    // memory.
    pc::Poke16(FarPtr{c.segment, 2}, 0x1E41);
    Int10(u16(0x0080 | c.mode));  // keep memory
    EXPECT_EQ(pc::VideoMode(), c.mode);
    EXPECT_EQ(pc::VideoColumns(), c.cols);
    EXPECT_EQ(pc::VideoRows(), 25);
    EXPECT_EQ(pc::Peek16(FarPtr{c.segment, 2}), 0x1E41);
    // Service 0Fh returns the mode in AL, the columns in AH and the active page in BH. Bit 7 of AL
    // repeats the keep-memory flag of the last mode set.
    Registers r = Int10(0x0F00);
    EXPECT_EQ(r.al(), 0x80 | c.mode);  // the last set kept memory
    EXPECT_EQ(r.ah(), c.cols);
    EXPECT_EQ(r.bh(), 0);
    Int10(c.mode);
    EXPECT_EQ(pc::Peek16(FarPtr{c.segment, 2}), 0x0720);
    EXPECT_EQ(Int10(0x0F00).al(), c.mode);
  }
  // A graphics mode is not offered: nothing changes.
  Int10(0x0013);
  EXPECT_EQ(pc::VideoMode(), 7);
}

TEST_F(Int10Test, CursorShapeAndPositionPerPage) {
  // Bit 5 of CH, the 20h here, turns the cursor off. A normal shape such as 0607h turns it on
  // again.
  Int10(0x0100, 0, 0x2000);
  EXPECT_TRUE(pc::CursorHidden());
  Int10(0x0100, 0, 0x0607);
  EXPECT_FALSE(pc::CursorHidden());
  EXPECT_EQ(pc::CursorStartLine(), 6);
  EXPECT_EQ(pc::CursorEndLine(), 7);

  Int10(0x0200, 0x0000, 0, 0x1746);  // page 0: row 23, column 70
  Int10(0x0200, 0x0100, 0, 0x0203);  // page 1 leaves page 0 alone
  EXPECT_EQ(pc::CursorCol(), 70);
  EXPECT_EQ(pc::CursorRow(), 23);
  Registers r = Int10(0x0300, 0x0000);
  EXPECT_EQ(r.dx, 0x1746);
  EXPECT_EQ(r.cx, 0x0607);
  EXPECT_EQ(Int10(0x0300, 0x0100).dx, 0x0203);
}

TEST_F(Int10Test, ScrollWindowUpAndDown) {
  struct Case {
    const char* name;
    u16 ax;
    // 0102h to 0305h is rows 1 to 3, columns 2 to 5, both corners included. In "up one" row 1
    // therefore becomes 11222211: columns 2 to 5 take row 2's digits and the rest stays.
    u16 cx, dx;  // upper left, lower right (row << 8 | column)
    std::vector<std::string> rows;  // first 8 columns of rows 0..4
  };
  const Case cases[] = {
      {"up one", 0x0601, 0x0102, 0x0305, {"00000000", "11222211", "22333322", "33    33", "44444444"}},
      {"down one", 0x0701, 0x0102, 0x0305, {"00000000", "11    11", "22111122", "33222233", "44444444"}},
      {"up two", 0x0602, 0x0102, 0x0305, {"00000000", "11333311", "22    22", "33    33", "44444444"}},
      {"zero clears", 0x0600, 0x0102, 0x0305, {"00000000", "11    11", "22    22", "33    33", "44444444"}},
      {"more than the height clears", 0x0705, 0x0102, 0x0305, {"00000000", "11    11", "22    22", "33    33", "44444444"}},
      {"inverted window does nothing", 0x0601, 0x0305, 0x0102, {"00000000", "11111111", "22222222", "33333333", "44444444"}},
      {"corners past the screen are clamped", 0x0601, 0x0300, 0x63FF, {"00000000", "11111111", "22222222", "44444444", "55555555"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh pattern, as the scroll before it has moved digits and left
    // blanks.
    FillRowsWithDigits();
    Int10(c.ax, 0x1E00, c.cx, c.dx);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(RowPrefix(r, 8), c.rows[r]) << "row " << r;
  }
  // The blank rows take BH; the clamped scroll blanked the last row whole.
  EXPECT_EQ(pc::ScreenAttr(0, 24), 0x1E);
  // These checks read what the last case in the table left behind. Its corner 63FFh, row 99 and
  // column 255, is cut to row 24 and column 79, so rows 3 to 24 moved up at full width. Row 23
  // then holds the old row 24 with its 07h.
  EXPECT_EQ(pc::ScreenAttr(79, 24), 0x1E);
  EXPECT_EQ(pc::ScreenAttr(0, 23), 0x07);
}

TEST_F(Int10Test, WriteCharactersAtTheCursorRunOnWithoutMovingIt) {
  pc::SetCursor(78, 0);
  // The count of 3 from column 78 fills columns 78 and 79, then column 0 of the next row. The cell
  // after that must stay blank.
  Int10(0x0941, 0x001F, 3);  // 09h: glyph and attribute
  EXPECT_EQ(pc::Peek16(pc::VideoCell(78, 0)), 0x1F41);
  EXPECT_EQ(pc::Peek16(pc::VideoCell(79, 0)), 0x1F41);
  EXPECT_EQ(pc::Peek16(pc::VideoCell(0, 1)), 0x1F41);
  EXPECT_EQ(pc::Peek16(pc::VideoCell(1, 1)), 0x0720);
  EXPECT_EQ(pc::CursorCol(), 78);
  EXPECT_EQ(pc::CursorRow(), 0);

  // BL carries 4Eh, but this service leaves attributes alone, so the cells keep the 1Fh of the
  // call before.
  Int10(0x0A42, 0x004E, 2);  // 0Ah: glyph only
  EXPECT_EQ(pc::Peek16(pc::VideoCell(78, 0)), 0x1F42);
  EXPECT_EQ(pc::Peek16(pc::VideoCell(79, 0)), 0x1F42);
  Registers r = Int10(0x0800);
  EXPECT_EQ(r.ax, 0x1F42);

  // At the last cell a large count stops at the end of the screen.
  pc::Poke16(FarPtr{0xB800, 4000}, 0xABCD);
  // Just one cell is left for the count of 500. Offset 4000 is 80 * 25 * 2, the first word past
  // the visible screen, and the marker there shows an overrun.
  pc::SetCursor(79, 24);
  Int10(0x0943, 0x0070, 500);
  EXPECT_EQ(pc::Peek16(pc::VideoCell(79, 24)), 0x7043);
  EXPECT_EQ(pc::Peek16(FarPtr{0xB800, 4000}), 0xABCD);
}

TEST_F(Int10Test, TeletypeControlsWrapScrollAndKeepsCellAttributes) {
  struct Case {
    const char* name;
    int col, row;  // start
    std::string text;
    int end_col, end_row;
    std::string row_text;  // first columns of the row the case checks
    int check_row;
  };
  const Case cases[] = {
      {"CR returns to column 0", 0, 3, "AB\rC", 1, 3, "CB333", 3},
      {"BS stops at column 0 and erases nothing", 1, 3, "\b\b\bX", 1, 3, "X333", 3},
      {"LF keeps the column", 2, 3, "\nD", 3, 4, "44D4", 4},
      {"wrap at the last column", 79, 3, "EF", 1, 4, "F444", 4},
      {"LF on the last row scrolls the whole screen", 5, 24, "\nG", 6, 24, "     G ", 24},
      {"wrap on the last row scrolls too", 79, 24, "HI", 1, 24, "I ", 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillRowsWithDigits();
    // Plus(1) steps from the glyph to the attribute byte. Both scrolling cases need this: after
    // "H" wraps, the cursor is in column 0, while the line feed case stays in column 5.
    pc::Poke8(pc::VideoCell(0, 24).Plus(1), 0x4E);  // the cell LF on the last row reads
    pc::Poke8(pc::VideoCell(5, 24).Plus(1), 0x4E);
    pc::SetCursor(c.col, c.row);
    // For "AB\rC" the C lands on the A, giving CB333 with the cursor in column 1. For "\nD" from
    // column 2 the D lands in column 2 of row 4, giving 44D4.
    for (char ch : c.text) Int10(u16(0x0E00 | u8(ch)), 0x0000);
    EXPECT_EQ(pc::CursorCol(), c.end_col);
    EXPECT_EQ(pc::CursorRow(), c.end_row);
    EXPECT_EQ(RowPrefix(c.check_row, c.row_text.size()), c.row_text);
    if (c.end_row == 24 && c.row == 24) {
      EXPECT_EQ(RowPrefix(0, 3), "111");  // everything moved up one row
      // Column 40 was filled with 07h, so 4Eh here can come only from the attribute given to the
      // new row.
      EXPECT_EQ(pc::ScreenAttr(40, 24), 0x4E);  // new row in the cursor cell's attribute
    }
  }
  // The glyph keeps the cell's attribute.
  pc::Poke16(pc::VideoCell(0, 10), 0x1E20);
  pc::SetCursor(0, 10);
  Int10(0x0E5A, 0x0070);
  EXPECT_EQ(pc::Peek16(pc::VideoCell(0, 10)), 0x1E5A);
}

TEST_F(Int10Test, TeletypeBellBeepsWithoutWriting) {
  pc::SetCursor(4, 4);
  pc::LocalMicros before = clock().Now();
  Int10(0x0E07);
  EXPECT_EQ(pc::SpeakerToneCount(), 1u);
  EXPECT_FALSE(pc::SpeakerSounding());
  EXPECT_GT(clock().Now(), before);  // the beep lasted on the machine clock
  EXPECT_EQ(pc::CursorCol(), 4);
  EXPECT_EQ(pc::Peek16(pc::VideoCell(4, 4)), 0x0720);
}

TEST_F(Int10Test, HookedVectorSeesTheCalls) {
  // The handler is reached through the vector table like any other.
  FarPtr old = pc::GetIntVec(0x10);
  int calls = 0;
  // The hook counts the call and passes it on to the saved handler. The letter on the screen then
  // proves that the chain still does the work.
  pc::SetIntVec(0x10, pc::RegisterFarHandler("test hook", [&](Registers& r) {
                  ++calls;
                  pc::CallFar(old, r);
                }));
  Int10(0x0E41);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pc::ScreenChar(0, 0), 'A');
}

// ---- tall modes and adapters ---------------------------------------------

TEST_F(Int10Test, EightByEightFontAndEgaInformationByAdapter) {
  struct Case {
    const char* name;
    pc::VideoAdapter adapter;
    // The 8-line font divides the scan lines: 400 / 8 = 50 rows on VGA, 350 / 8 = 43 on EGA with
    // the remainder dropped. CGA takes no such font and stays at 25.
    int tall_rows;             // mode 3 + 1112h
    int tall_rows_after_350;   // 12h BL=30h AL=1, mode 3, 1112h
    bool answers_ega_info;
  };
  const Case cases[] = {
      {"VGA", pc::VideoAdapter::kVga, 50, 43, true},
      {"EGA", pc::VideoAdapter::kEga, 43, 43, true},
      {"CGA", pc::VideoAdapter::kCga, 25, 25, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_vpc::BootFresh();
    // The adapter is chosen after booting, so the mode set that follows runs under it before the
    // font is loaded.
    pc::SetVideoAdapter(c.adapter);
    Int10(0x0003);
    Int10(0x1112);
    EXPECT_EQ(pc::VideoRows(), c.tall_rows);
    EXPECT_EQ(Bda16(0x85), c.tall_rows == 25 ? Bda16(0x85) : 8);
    // The mode set goes back to the mode's own font.
    Int10(0x0003);
    EXPECT_EQ(pc::VideoRows(), 25);

    // This asks for 350 scan lines. AL comes back as 12h where the call is supported and otherwise
    // keeps the 01h passed in. The choice shows after the next mode set, hence the mode 3 call
    // before the font is loaded again.
    Registers r = Int10(0x1201, 0x0030);
    EXPECT_EQ(r.al(), c.adapter == pc::VideoAdapter::kVga ? 0x12 : 0x01);
    Int10(0x0003);
    Int10(0x1112);
    EXPECT_EQ(pc::VideoRows(), c.tall_rows_after_350);

    // CX goes in as FFFFh, a value the EGA information would overwrite. On CGA both CX and the 10h
    // in BL must come back untouched.
    r = Int10(0x1200, 0x0010, 0xFFFF);
    if (c.answers_ega_info) {
      EXPECT_NE(r.cx, 0xFFFF);
      EXPECT_EQ(r.bh(), 0);  // colour
      EXPECT_EQ(r.bl(), 3);  // 256K
    } else {
      EXPECT_EQ(r.cx, 0xFFFF);
      EXPECT_EQ(r.bl(), 0x10);
    }
    pc::ShutdownMachine();
  }
  // The loop shut its last machine down, so another is booted for the fixture's TearDown to end.
  testing_vpc::BootFresh();
}

TEST_F(Int10Test, EgaInformationReportsMonochrome) {
  Int10(0x0007);
  Registers r = Int10(0x1200, 0x0010, 0xFFFF);
  EXPECT_EQ(r.bh(), 1);
  Int10(0x1112);
  // Monochrome also gets 50 rows from the 8-line font, and its text memory stays at B000h.
  EXPECT_EQ(pc::VideoRows(), 50);
  EXPECT_EQ(pc::VideoSegment(), 0xB000);
}

TEST_F(Int10Test, TallScreenScrollsAndWrapsOnItsOwnLastRow) {
  Int10(0x1112);
  ASSERT_EQ(pc::VideoRows(), 50);
  FillRowsWithDigits();
  pc::SetCursor(0, 49);
  // A line feed on row 49 must scroll all 50 rows: row 48 takes row 49's nines and the new last
  // row is blank.
  Int10(0x0E0A);
  EXPECT_EQ(RowPrefix(48, 2), "99");
  EXPECT_EQ(RowPrefix(49, 2), "  ");
  EXPECT_EQ(RowPrefix(0, 2), "11");
  EXPECT_EQ(Lines(pc::ScreenDump()).size(), 1u + 50 + 50);
  // The dump counts the cursor from 1 and gives the column first, so column 0 of row 49 reads as 1
  // 50.
  EXPECT_EQ(Lines(pc::ScreenDump())[0], "rows 50 cols 80 cursor 1 50");
}

// ---- code page 437 and the dump --------------------------------------------

TEST(Cp437Test, GlyphsAsUtf8) {
  struct Case {
    u8 byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},     {0x01, "\u263A"}, {0x04, "\u2666"}, {0x07, "\u2022"}, {0x0D, "\u266A"},
      {0x18, "\u2191"}, {0x19, "\u2193"}, {0x1A, "\u2192"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"},
      {'A', "A"},      {'~', "~"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"},
      {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xBA, "\u2551"}, {0xBB, "\u2557"}, {0xC4, "\u2500"},
      {0xC8, "\u255A"}, {0xC9, "\u2554"}, {0xBC, "\u255D"}, {0xCD, "\u2550"}, {0xDB, "\u2588"},
      {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xF9, "\u2219"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"},
      {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_STREQ(pc::Cp437ToUtf8(c.byte), c.utf8) << int(c.byte);
}

TEST(Cp437Test, EveryByteHasItsOwnGlyphExceptTheTwoBlanks) {
  std::set<std::string> seen;
  for (int b = 0; b < 256; ++b) {
    std::string s = pc::Cp437ToUtf8(u8(b));
    ASSERT_FALSE(s.empty()) << b;
    // Three bytes are enough for a UTF-8 character up to U+FFFF.
    ASSERT_LE(s.size(), 3u) << b;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 255u);  // 00h and 20h are both a space
}

class ScreenDumpTest : public testing_vpc::VpcTest {};

TEST_F(ScreenDumpTest, HeaderGlyphRowsThenAttributeRows) {
  Int10(0x0001);  // 40 columns keep the lines short
  const u8 cells[][2] = {{'H', 0x1F}, {'i', 0x1F}, {0xC4, 0x4E}, {0xFA, 0x07}, {0x01, 0x8A}};
  // The glyph is the low byte and the attribute the high one, so H with 1Fh is stored as 1F48h.
  for (int i = 0; i < 5; ++i) pc::Poke16(pc::VideoCell(i, 1), u16(cells[i][0] | cells[i][1] << 8));
  pc::SetCursor(5, 1);
  std::string dump = pc::ScreenDump();
  ASSERT_EQ(dump.back(), '\n');
  std::vector<std::string> lines = Lines(dump);
  ASSERT_EQ(lines.size(), 1u + 25 + 25);
  EXPECT_EQ(lines[0], "rows 25 cols 40 cursor 6 2");
  EXPECT_EQ(lines[1], std::string(40, ' '));
  EXPECT_EQ(lines[2], "Hi\u2500\u00B7\u263A" + std::string(35, ' '));
  EXPECT_EQ(lines[26], Repeat("07", 40));
  EXPECT_EQ(lines[27], "1F1F4E078A" + Repeat("07", 35));
}

}  // namespace
