// The screen view: video memory mirrored onto the sysop's terminal. The
// renderer turns a frame of PC cells into the terminal bytes that bring the
// terminal from the previous frame to this one; the view (screen_view.cpp)
// takes frames at service points and writes those bytes to stdout.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/types.h"

namespace pc::host {

// One picture of the PC screen: glyph and attribute per cell, the cursor.
struct ScreenFrame {
  int rows = 25;
  int cols = 80;
  std::vector<u16> cells;  // rows * cols; glyph in the low byte, attribute high
  int cursor_col = 0;      // 0-based
  int cursor_row = 0;
  bool cursor_hidden = false;
  bool cursor_underline = true;  // a thin cursor; false: a block
  bool mono = false;             // mode 7: attributes as a monochrome display shows them

  u8 Glyph(int col, int row) const { return u8(cells[row * cols + col]); }
  u8 Attr(int col, int row) const { return u8(cells[row * cols + col] >> 8); }
};

// The screen as it is in video memory now.
ScreenFrame CaptureScreen();

// While a child program has the terminal: the view brings it up to date,
// leaves the cursor below the screen area and draws nothing more; Resume
// draws the whole screen afresh over whatever the child left.
void ScreenViewPause();
void ScreenViewResume();
// Whether the screen is shown on the sysop's terminal (it then rings the
// bell for the speaker's tones).
bool ScreenViewShowing();

// The SGR sequence ("\x1b[0;...m") that shows a PC attribute.
std::string AttrSgr(u8 attr, bool mono);

class ScreenRenderer {
 public:
  // Bytes that bring a terminal of term_rows x term_cols up to `f`: only
  // cells that changed, unless this is the first frame or the screen or
  // terminal changed size (then the terminal is cleared and drawn whole).
  // Empty when nothing changed.
  std::string Render(const ScreenFrame& f, int term_rows, int term_cols);
  // After the last frame: attributes reset, the cursor shown in its normal
  // shape on the line below the screen area.
  std::string Finish(int term_rows);
  // Terminal rows the screen area takes (a notice line included).
  int AreaRows() const { return area_rows_; }

  // Bytes that show a line for the sysop (a message on stderr) where it
  // covers nothing of the screen: the terminal's rows below the screen
  // area show the latest lines. A terminal with no free row shows it on
  // its last row until the next frame, which draws the screen whole
  // again. The terminal's cursor is put back by the next frame.
  std::string Notice(std::string_view line, int term_rows, int term_cols);
  // Every line Notice was given and Finish has not written yet, each on a
  // row of its own below the last frame, so the sysop can read them all
  // once the screen is left standing.
  std::string FinishNotices();
  // Draws the next frame whole, as the first one, keeping the lines.
  void Restart();

 private:
  void MoveTo(std::string& out, int row, int col);
  // The latest lines, on the rows below the screen area.
  void NoticeRows(std::string& out, int term_cols);

  std::vector<std::string> notices_;
  std::size_t notices_finished_ = 0;  // lines FinishNotices has written
  bool whole_next_ = false;           // a line was drawn over the screen
  bool cursor_lost_ = false;          // a line moved the terminal's cursor

  ScreenFrame last_;
  bool have_last_ = false;
  int term_rows_ = 0, term_cols_ = 0;
  int area_rows_ = 0;
  // What the terminal is known to show: the attribute in force, the cursor
  // (-1: unknown), the cursor's visibility and shape.
  int sgr_attr_ = -1;
  int host_row_ = -1, host_col_ = -1;
  bool host_cursor_hidden_ = false;
  int host_shape_ = -1;  // 0 block, 1 underline
};

}  // namespace pc::host

namespace pc {

// Boot, when not headless and stdout is a terminal: mirror the screen onto
// it until shutdown.
void ScreenViewAttach();
// Boot, always: when QUILLON_SCREEN_DUMP names a file, write ScreenDump()
// there at shutdown.
void ScreenDumpAtExitFromEnv();

}  // namespace pc
