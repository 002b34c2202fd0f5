// The screen view's renderer, checked by playing its bytes into a small
// model of a terminal: whatever it sends, the terminal must end up showing
// the PC screen, and a frame that changed little must cost little.
#include <string>
#include <vector>

#include "platform/host/screen_view.h"
#include "support/vpc.h"

namespace {

using pc::host::AttrSgr;
using pc::host::ScreenFrame;
using pc::host::ScreenRenderer;
using pc::u16;
using pc::u8;

// Just enough of a VT100-style terminal for what the renderer sends: CUP,
// ED 2, SGR, DECTCEM, DECSCUSR, BEL, CR, LF, UTF-8 glyphs with the usual
// deferred wrap at the last column.
class TermModel {
 public:
  // Cells start with an empty SGR, which differs from what AttrSgr gives for a blank 0x07 cell
  // ("\x1b[0;37;40m"). A blank cell the renderer forgets to paint therefore fails ExpectShows,
  // though its glyph already matches.
  TermModel(int rows, int cols) : rows_(rows), cols_(cols), glyph_(rows * cols, " "), sgr_(rows * cols, "") {}

  // Some terminals draw arrows, geometric shapes and the symbols block (the
  // PC's smileys, suits, arrows) two cells wide.
  bool wide_symbols = false;

  // Cursor, attribute and pending wrap carry over from one call to the next, but an escape
  // sequence must be whole within one string: one cut off at the end fails the asserts.
  void Play(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
      unsigned char b = s[i];
      if (b == 0x1B) {
        ASSERT_LT(i + 1, s.size());
        ASSERT_EQ(s[i + 1], '[');
        // Parameters run up to the first byte in 0x40..0x7E. "\x1b[6;11H" gives Csi the parameters
        // "6;11", the final 'H' and the whole sequence.
        std::size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
        ASSERT_LT(j, s.size());
        Csi(s.substr(i + 2, j - i - 2), s[j], s.substr(i, j - i + 1));
        i = j + 1;
      } else if (b == '\a') {
        ++bells;
        ++i;
      } else if (b == '\r') {
        col = 0;
        wrap_ = false;
        ++i;
      } else if (b == '\n') {
        LineFeed();
        ++i;
      } else {
        // The lead byte gives the length of the UTF-8 glyph, so 0xE2 takes three bytes. ESC, BEL,
        // CR and LF were handled above; another control byte here means a PC character code went
        // out untranslated.
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        ASSERT_GE(b, 0x20) << "control byte " << int(b);
        Glyph(s.substr(i, n));
        i += n;
      }
    }
  }

  const std::string& GlyphAt(int r, int c) const { return glyph_[r * cols_ + c]; }
  const std::string& SgrAt(int r, int c) const { return sgr_[r * cols_ + c]; }

  int row = 0, col = 0;
  bool cursor_visible = true;
  std::string cursor_style;  // the last DECSCUSR parameter
  std::string sgr;           // in force now; "" is the terminal's default
  int bells = 0;
  int glyphs_written = 0;

 private:
  void Csi(const std::string& params, char final, const std::string& whole) {
    if (final == 'H') {
      int r = 1, c = 1;
      if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &r, &c);
      ASSERT_TRUE(r >= 1 && r <= rows_ && c >= 1 && c <= cols_) << params;
      row = r - 1;
      col = c - 1;
      wrap_ = false;
    } else if (final == 'J') {
      ASSERT_EQ(params, "2");
      for (auto& g : glyph_) g = " ";
      for (auto& a : sgr_) a = sgr;
    } else if (final == 'K') {
      ASSERT_TRUE(params.empty()) << params;
      for (int c = col; c < cols_; ++c) {
        glyph_[row * cols_ + c] = " ";
        sgr_[row * cols_ + c] = sgr;
      }
    } else if (final == 'm') {
      sgr = (params == "0" || params.empty()) ? "" : whole;
    } else if (final == 'l' || final == 'h') {
      ASSERT_EQ(params, "?25");
      cursor_visible = final == 'h';
    } else if (final == 'q') {
      ASSERT_EQ(params.back(), ' ');
      cursor_style = params.substr(0, params.size() - 1);
    } else {
      FAIL() << "unexpected sequence " << params << final;
    }
  }

  // On the last row the contents scroll instead: the top row is lost, a blank one in the current
  // attribute comes in below, and the cursor keeps its row. The column is kept in both cases.
  void LineFeed() {
    wrap_ = false;
    if (row + 1 < rows_) {
      ++row;
      return;
    }
    glyph_.erase(glyph_.begin(), glyph_.begin() + cols_);
    sgr_.erase(sgr_.begin(), sgr_.begin() + cols_);
    glyph_.insert(glyph_.end(), cols_, " ");
    sgr_.insert(sgr_.end(), cols_, sgr);
  }

  // A glyph in the last column leaves the cursor there and only marks the wrap; the next glyph
  // carries it out. So the bottom right cell can be filled without scrolling, but one more glyph
  // without a move in between scrolls the screen.
  void Glyph(const std::string& g) {
    if (wrap_) {
      col = 0;
      LineFeed();
    }
    glyph_[row * cols_ + col] = g;
    sgr_[row * cols_ + col] = sgr;
    ++glyphs_written;
    // Only three-byte glyphs are decoded; others count as narrow. E2 98 BA gives 0x2000 | 0x600 |
    // 0x3A = U+263A, a smiley inside the second wide range.
    unsigned cp = g.size() == 3 ? ((g[0] & 0x0F) << 12) | ((g[1] & 0x3F) << 6) | (g[2] & 0x3F) : 0;
    bool wide = (cp >= 0x2190 && cp < 0x2200) || (cp >= 0x25A0 && cp < 0x2700);
    // The extra step stays inside the row: on 80 columns a wide glyph at 77 ends with the cursor
    // at 79, while one at 78 moves a single column.
    if (wide_symbols && wide && col + 2 < cols_) ++col;
    if (col + 1 < cols_)
      ++col;
    else
      wrap_ = true;
  }

  int rows_, cols_;
  std::vector<std::string> glyph_, sgr_;
  bool wrap_ = false;
};

ScreenFrame BlankFrame(int rows = 25, int cols = 80) {
  ScreenFrame f;
  f.rows = rows;
  f.cols = cols;
  // A cell holds the character in its low byte and the attribute in its high byte: 0x0720 is a
  // space in 0x07.
  f.cells.assign(std::size_t(rows) * cols, 0x0720);
  return f;
}

void Put(ScreenFrame& f, int col, int row, std::string_view text, u8 attr) {
  // The u8 cast keeps a character such as 0xC9 from sign-extending over the attribute bits.
  // Nothing clips at the right edge: text too long for its row runs on into the next one.
  for (std::size_t i = 0; i < text.size(); ++i) f.cells[row * f.cols + col + int(i)] = u16(u8(text[i]) | attr << 8);
}

// The terminal shows the visible part of the frame, cell by cell.
void ExpectShows(const TermModel& t, const ScreenFrame& f, int rows, int cols) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      ASSERT_EQ(t.GlyphAt(r, c), pc::Cp437ToUtf8(f.Glyph(c, r))) << "cell " << c << "," << r;
      ASSERT_EQ(t.SgrAt(r, c), AttrSgr(f.Attr(c, r), f.mono)) << "cell " << c << "," << r;
    }
}

TEST(ScreenViewTest, AttributesAsSgr) {
  struct Case {
    u8 attr;
    bool mono;
    const char* sgr;
  };
  // The PC and ANSI swap red and blue, so 0x1F (white on PC blue 1) becomes 97 on 44, and 0x4E
  // becomes 93 on 41. Bit 7 adds blink (5). In mono, 0x01 means underline (4), not blue.
  const Case cases[] = {
      {0x07, false, "\x1b[0;37;40m"},   {0x00, false, "\x1b[0;30;40m"},  {0x1F, false, "\x1b[0;97;44m"},
      {0x4E, false, "\x1b[0;93;41m"},   {0x8C, false, "\x1b[0;91;40;5m"}, {0x71, false, "\x1b[0;34;47m"},
      {0x2B, false, "\x1b[0;96;42m"},   {0x58, false, "\x1b[0;90;45m"},   {0x36, false, "\x1b[0;33;46m"},
      {0x07, true, "\x1b[0;37;40m"},    {0x0F, true, "\x1b[0;97;40m"},    {0x01, true, "\x1b[0;37;40;4m"},
      {0x70, true, "\x1b[0;30;47m"},    {0x00, true, "\x1b[0;30;40m"},    {0x87, true, "\x1b[0;37;40;5m"},
  };
  for (const Case& c : cases) EXPECT_EQ(AttrSgr(c.attr, c.mono), c.sgr) << int(c.attr) << " mono " << c.mono;
}

TEST(ScreenViewTest, TerminalFollowsEveryFrame) {
  TermModel term(30, 100);
  ScreenRenderer view;
  std::vector<ScreenFrame> frames;
  ScreenFrame f = BlankFrame();
  frames.push_back(f);
  Put(f, 10, 3, "\xC9\xCD\xCD\xBB", 0x1E);
  Put(f, 10, 4, "\xBA\x01\xFA\xBA", 0x4F);
  Put(f, 76, 24, "end!", 0x8A);
  f.cursor_col = 12;
  f.cursor_row = 4;
  frames.push_back(f);
  Put(f, 11, 4, "AB", 0x4F);  // same attribute, new glyphs
  Put(f, 0, 0, " ", 0x70);    // same glyph, new attribute
  f.cursor_hidden = true;
  frames.push_back(f);
  f.cursor_hidden = false;
  f.cursor_underline = false;
  f.cursor_col = 79;
  f.cursor_row = 24;
  frames.push_back(f);
  // Fifty rows on a 30-row terminal: 29 are shown and the last line is kept for the note, so
  // "bottom row" itself is never visible. The mono frame after it must bring back a full 25 rows.
  ScreenFrame tall = BlankFrame(50, 80);
  Put(tall, 0, 49, "bottom row", 0x2F);
  frames.push_back(tall);
  ScreenFrame mono = BlankFrame();
  mono.mono = true;
  Put(mono, 0, 0, "mono", 0x70);
  frames.push_back(mono);

  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const ScreenFrame& fr = frames[i];
    term.Play(view.Render(fr, 30, 100));
    ExpectShows(term, fr, fr.rows <= 30 ? fr.rows : 29, 80);
    EXPECT_EQ(term.cursor_visible, !fr.cursor_hidden);
    if (!fr.cursor_hidden) {
      EXPECT_EQ(term.row, fr.cursor_row);
      EXPECT_EQ(term.col, fr.cursor_col);
      // DECSCUSR 3 is a blinking underline, 1 a blinking block.
      EXPECT_EQ(term.cursor_style, fr.cursor_underline ? "3" : "1");
    }
  }
}

TEST(ScreenViewTest, OnlyChangedCellsAreSent) {
  TermModel term(25, 80);
  ScreenRenderer view;
  ScreenFrame f = BlankFrame();
  Put(f, 0, 0, "Hello", 0x1F);
  term.Play(view.Render(f, 25, 80));
  EXPECT_EQ(view.Render(f, 25, 80), "");  // nothing changed: nothing sent

  Put(f, 10, 5, "X", 0x07);
  // Cell (10,5) is addressed as 6;11. No SGR is expected because 0x07 is still in force, and the
  // closing move returns the cursor to the frame's own position. The renderer compares with what
  // it last returned, whether or not that was played.
  EXPECT_EQ(view.Render(f, 25, 80), "\x1b[6;11HX\x1b[1;1H");

  // A run of changes in one row is one move and one attribute.
  Put(f, 20, 7, "abcdef", 0x4E);
  std::string out = view.Render(f, 25, 80);
  EXPECT_EQ(out, "\x1b[8;21H\x1b[0;93;41mabcdef\x1b[1;1H");
  term.Play(out);

  // The cursor alone moves.
  f.cursor_col = 3;
  f.cursor_row = 2;
  EXPECT_EQ(view.Render(f, 25, 80), "\x1b[3;4H");
}

TEST(ScreenViewTest, WideSymbolsDoNotShiftTheRestOfTheRow) {
  TermModel term(25, 80);
  term.wide_symbols = true;
  ScreenRenderer view;
  ScreenFrame f = BlankFrame();
  // Here \x1B is the character code of an arrow, not an escape byte. Each wide symbol leaves the
  // model's cursor a column too far, so the text after it lands right only if the renderer
  // positions it anew.
  Put(f, 0, 2, "\x01\x02\x03\x04\x05\x06 smile \x18\x19\x1A\x1B|", 0x0E);
  term.Play(view.Render(f, 25, 80));
  ExpectShows(term, f, 25, 80);
}

TEST(ScreenViewTest, SmallerTerminalShowsWhatFitsAndSaysSo) {
  TermModel term(24, 60);
  ScreenRenderer view;
  ScreenFrame f = BlankFrame(50, 80);
  // Rows 26 apart share a letter but not an attribute (row 0 has 0x10, row 26 has 0x15), so a row
  // drawn in the wrong place shows up.
  for (int r = 0; r < 50; ++r) Put(f, 0, r, std::string(80, char('A' + r % 26)), u8(0x10 + r % 7));
  f.cursor_col = 5;
  f.cursor_row = 40;  // below what is shown
  term.Play(view.Render(f, 24, 60));
  ExpectShows(term, f, 23, 60);
  std::string note;
  for (int c = 0; c < 60; ++c) note += term.GlyphAt(23, c);
  EXPECT_NE(note.find("50-line screen: rows 24-50 and columns 61-80 not shown"), std::string::npos) << note;
  EXPECT_FALSE(term.cursor_visible);
  EXPECT_EQ(view.AreaRows(), 24);

  // The terminal grows: everything is drawn again at its new size; the
  // columns it still lacks are named below the screen.
  TermModel big(60, 60);
  // The same renderer now plays into a fresh model, which matches only if the size change makes it
  // forget what it sent before.
  big.Play(view.Render(f, 60, 60));
  ExpectShows(big, f, 50, 60);
  note.clear();
  for (int c = 0; c < 60; ++c) note += big.GlyphAt(50, c);
  EXPECT_EQ(note.find("-- 80-column screen: columns 61-80 not shown --"), 0u) << note;
  // Fifty screen rows and the note below them.
  EXPECT_EQ(view.AreaRows(), 51);
}

// What a terminal smaller than the screen is told it lacks, on which row.
TEST(ScreenViewTest, SmallerTerminalNamesTheRowsAndColumnsItCannotShow) {
  struct Case {
    int term_rows, term_cols, screen_rows;
    int note_row;  // -1: no note
    std::string note;
  };
  // The note costs a row when the terminal has none to spare. At 25 rows by 70 columns all 25
  // lines would fit, but the note about the columns takes the last one, so row 25 is reported
  // missing too. At 30 by 60 it goes below the screen and no row is lost.
  const Case cases[] = {
      {25, 80, 25, -1, ""},
      {30, 100, 25, -1, ""},
      {24, 80, 25, 23, "-- 25-line screen: rows 24-25 not shown --"},
      {30, 60, 25, 25, "-- 80-column screen: columns 61-80 not shown --"},
      {25, 70, 25, 24, "-- 25-line screen: rows 25-25 and columns 71-80 not shown --"},
      {20, 40, 50, 19, "-- 50-line screen: rows 20-50 and column"},  // cut to the width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.term_cols << "x" << c.term_rows << " for " << c.screen_rows << " rows");
    TermModel term(c.term_rows, c.term_cols);
    ScreenRenderer view;
    ScreenFrame f = BlankFrame(c.screen_rows, 80);
    term.Play(view.Render(f, c.term_rows, c.term_cols));
    for (int r = 0; r < c.term_rows; ++r) {
      std::string row;
      for (int col = 0; col < c.term_cols; ++col) row += term.GlyphAt(r, col);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      if (r == c.note_row) {
        EXPECT_EQ(row, c.note);
      } else {
        EXPECT_EQ(row, "") << "row " << r;
      }
    }
  }
}

TEST(ScreenViewTest, FinishLeavesTheFrameAndPutsTheCursorBelowIt) {
  struct Case {
    int term_rows;
    int cursor_row;  // where the terminal's cursor ends
    int area_top_glyph_row;  // where the screen's first row ends up
  };
  // With 40 rows there is room under the screen, and the cursor goes to row 25. With 25 rows the
  // terminal must scroll by one: "top" is gone and "last" moves from row 24 to 23.
  for (Case c : {Case{40, 25, 0}, Case{25, 24, -1}}) {
    SCOPED_TRACE(c.term_rows);
    TermModel term(c.term_rows, 80);
    ScreenRenderer view;
    ScreenFrame f = BlankFrame();
    Put(f, 0, 0, "top", 0x1F);
    Put(f, 0, 24, "last", 0x1F);
    term.Play(view.Render(f, c.term_rows, 80));
    // The cursor is hidden first so that Finish has something to restore.
    f.cursor_hidden = true;
    term.Play(view.Render(f, c.term_rows, 80));
    ASSERT_FALSE(term.cursor_visible);
    term.Play(view.Finish(c.term_rows));
    EXPECT_EQ(term.row, c.cursor_row);
    EXPECT_EQ(term.col, 0);
    EXPECT_TRUE(term.cursor_visible);
    EXPECT_EQ(term.sgr, "");
    EXPECT_EQ(term.cursor_style, "0");
    // The last frame stands; on a terminal just as tall it moved up a line.
    int last_row = 24 + c.area_top_glyph_row;
    EXPECT_EQ(term.GlyphAt(last_row, 0) + term.GlyphAt(last_row, 1), "la");
  }
}

std::string RowText(const TermModel& t, int row, int cols) {
  std::string text;
  for (int c = 0; c < cols; ++c) text += t.GlyphAt(row, c);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A line for the sysop (a message on stderr) never stays over the screen
// or its status bar: on a taller terminal the rows below the screen show
// the latest lines, through later frames and a whole redraw; on a terminal
// with no free row the next frame draws the screen whole again. The
// cursor goes back where the screen has it, and at the end every line is
// written again below the screen.
TEST(ScreenViewTest, SysopLinesNeverStayOverTheScreen) {
  ScreenFrame f = BlankFrame();
  Put(f, 0, 24, " bar: KELDA  time 60 ", 0x70);
  Put(f, 2, 3, "title", 0x0F);
  f.cursor_col = 9;
  f.cursor_row = 11;
  const std::vector<std::string> lines = {"quillon: waiting for a caller on 127.0.0.1:2323", "quillon: second",
                                          "quillon: third", "quillon: fourth"};

  struct Case {
    int term_rows;
    std::vector<std::string> below;  // the rows under the screen, once all lines are said
  };
  const Case cases[] = {
      {30, {lines[0], lines[1], lines[2], lines[3], ""}},
      {27, {lines[2], lines[3]}},
      {25, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term_rows);
    TermModel term(c.term_rows, 80);
    ScreenRenderer view;
    term.Play(view.Render(f, c.term_rows, 80));
    for (const std::string& line : lines) {
      term.Play(view.Notice(line, c.term_rows, 80));
      if (c.term_rows == 25) {
        EXPECT_EQ(RowText(term, 24, 80), line) << "shown until the next frame";
      }
      term.Play(view.Render(f, c.term_rows, 80));
      ExpectShows(term, f, 25, 80);
      EXPECT_EQ(term.row, f.cursor_row);
      EXPECT_EQ(term.col, f.cursor_col);
    }
    for (std::size_t i = 0; i < c.below.size(); ++i) EXPECT_EQ(RowText(term, 25 + int(i), 80), c.below[i]);
    // A frame that changes a cell keeps them; a whole redraw (the terminal
    // grew) draws them again.
    Put(f, 2, 3, "TITLE", 0x0F);
    term.Play(view.Render(f, c.term_rows, 80));
    for (std::size_t i = 0; i < c.below.size(); ++i) EXPECT_EQ(RowText(term, 25 + int(i), 80), c.below[i]);
    TermModel grown(c.term_rows + 1, 80);
    grown.Play(view.Render(f, c.term_rows + 1, 80));
    ExpectShows(grown, f, 25, 80);
    const std::size_t room = std::size_t(c.term_rows + 1 - 25);
    for (std::size_t i = 0; i < room && i < lines.size(); ++i) {
      EXPECT_EQ(RowText(grown, 25 + int(i), 80), lines[lines.size() > room ? lines.size() - room + i : i]);
    }
    // At the end all of them, in order, below the screen.
    grown.Play(view.Finish(c.term_rows + 1) + view.FinishNotices());
    std::vector<std::string> shown;
    for (int r = 0; r < c.term_rows + 1; ++r) shown.push_back(RowText(grown, r, 80));
    std::string all;
    for (const std::string& row : shown) all += row + "\n";
    std::string want;
    for (const std::string& line : lines) want += line + "\n";
    EXPECT_NE(all.find(want), std::string::npos) << all;
    EXPECT_EQ(view.FinishNotices(), "") << "each line is written at the end once";
    Put(f, 2, 3, "title", 0x0F);
  }
}

class ScreenCaptureTest : public testing_vpc::VpcTest {};

TEST_F(ScreenCaptureTest, CursorShapeAndModeFromTheDataArea) {
  struct Case {
    u16 shape;  // int 10h 01h CX
    bool hidden, underline;
  };
  // CH is the cursor's first scan line, CL its last. 0x0607 and 0x0B0C are thin lines at the
  // bottom, 0x0407 is tall enough to count as a block, and bit 5 of CH (0x2000) hides the cursor.
  for (Case c : {Case{0x0607, false, true}, Case{0x0007, false, false}, Case{0x0407, false, false},
                 Case{0x2000, true, true}, Case{0x0B0C, false, true}}) {
    pc::Registers r;
    r.ax = 0x0100;
    r.cx = c.shape;
    pc::Intr(0x10, r);
    ScreenFrame f = pc::host::CaptureScreen();
    EXPECT_EQ(f.cursor_hidden, c.hidden) << std::hex << c.shape;
    if (!c.hidden) {
      EXPECT_EQ(f.cursor_underline, c.underline) << std::hex << c.shape;
    }
  }
  // Mode 7 is the monochrome text mode. After "ok" the cursor stands at column 2, counted from 0.
  pc::LocalConsole::SetVideoMode(7);
  pc::LocalConsole::Write("ok");
  ScreenFrame f = pc::host::CaptureScreen();
  EXPECT_TRUE(f.mono);
  EXPECT_EQ(f.Glyph(1, 0), 'k');
  EXPECT_EQ(f.cursor_col, 2);
  EXPECT_EQ(f.rows * f.cols, int(f.cells.size()));
}

}  // namespace
