// From PC cells to terminal bytes: CP437 glyphs as UTF-8, attributes as SGR,
// and only what changed since the last frame.
#include <string>

#include "platform/bios/video.h"
#include "platform/host/screen_view.h"

namespace pc::host {
namespace {

// The PC's colour numbers in the ANSI order: blue is 1 on the PC, 4 in SGR.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Terminals may draw the pictographs of 01h-1Fh and 7Fh two cells wide;
// after one of those the terminal's cursor is not trusted.
bool MayBeWide(u8 ch) { return (ch >= 1 && ch < 0x20) || ch == 0x7F; }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

}  // namespace

std::string AttrSgr(u8 attr, bool mono) {
  std::string s = "\x1b[0;";
  if (mono) {
    // A monochrome display: 00h blank, 70h reverse, foreground 1 underlined,
    // bit 3 bright; no colours.
    if ((attr & 0x77) == 0x70) {
      s += "30;47";
    } else if ((attr & 0x77) == 0x00) {
      s += "30;40";
    } else {
      s += (attr & 0x08) ? "97;40" : "37;40";
      if ((attr & 0x07) == 0x01) s += ";4";
    }
  } else {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    AppendNumber(s, fg < 8 ? 30 + kAnsiOfPc[fg] : 90 + kAnsiOfPc[fg - 8]);
    s += ';';
    AppendNumber(s, 40 + kAnsiOfPc[bg]);
  }
  if (attr & 0x80) s += ";5";
  s += 'm';
  return s;
}

void ScreenRenderer::MoveTo(std::string& out, int row, int col) {
  if (row == host_row_ && col == host_col_) return;
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out += ';';
  AppendNumber(out, col + 1);
  out += 'H';
  host_row_ = row;
  host_col_ = col;
}

std::string ScreenRenderer::Render(const ScreenFrame& f, int term_rows, int term_cols) {
  std::string out;
  bool full = !have_last_ || f.rows != last_.rows || f.cols != last_.cols || f.mono != last_.mono ||
              term_rows != term_rows_ || term_cols != term_cols_ || whole_next_;
  whole_next_ = false;
  int vis_cols = f.cols <= term_cols ? f.cols : term_cols;
  // A note of what is not shown takes a row of its own.
  int room = vis_cols < f.cols ? term_rows - 1 : term_rows;
  int vis_rows = f.rows <= room ? f.rows : term_rows - 1;
  if (vis_rows < 0) vis_rows = 0;

  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    sgr_attr_ = -1;
    host_row_ = 0;
    host_col_ = 0;
    term_rows_ = term_rows;
    term_cols_ = term_cols;
    area_rows_ = vis_rows;
    if ((vis_rows < f.rows || vis_cols < f.cols) && term_rows > 0) {
      // A screen larger than the terminal: say what is missing, on the
      // terminal's last row, or below the screen when all its rows fit.
      const std::string cols = "columns " + std::to_string(vis_cols + 1) + "-" + std::to_string(f.cols);
      std::string note;
      if (vis_rows < f.rows) {
        note = "-- " + std::to_string(f.rows) + "-line screen: rows " + std::to_string(vis_rows + 1) + "-" +
               std::to_string(f.rows) + (vis_cols < f.cols ? " and " + cols : "") + " not shown --";
      } else {
        note = "-- " + std::to_string(f.cols) + "-column screen: " + cols + " not shown --";
      }
      if (int(note.size()) > term_cols) note.resize(term_cols > 0 ? term_cols : 0);
      const int note_row = vis_rows < f.rows ? term_rows - 1 : vis_rows;
      MoveTo(out, note_row, 0);
      out += "\x1b[7m" + note + "\x1b[0m";
      host_col_ = int(note.size()) < term_cols ? int(note.size()) : -1;
      area_rows_ = note_row + 1;
    }
  }

  for (int r = 0; r < vis_rows; ++r) {
    for (int c = 0; c < vis_cols; ++c) {
      u16 cell = f.cells[r * f.cols + c];
      if (!full && cell == last_.cells[r * f.cols + c]) continue;
      MoveTo(out, r, c);
      u8 attr = u8(cell >> 8);
      if (attr != sgr_attr_) {
        out += AttrSgr(attr, f.mono);
        sgr_attr_ = attr;
      }
      u8 ch = u8(cell);
      out += Cp437ToUtf8(ch);
      host_col_ = MayBeWide(ch) ? -1 : c + 1;
    }
  }

  // A clear screen took the sysop's lines below the area too.
  if (full && area_rows_ < term_rows) NoticeRows(out, term_cols);

  bool want_hidden = f.cursor_hidden || f.cursor_row >= vis_rows || f.cursor_col >= vis_cols ||
                     f.cursor_row < 0 || f.cursor_col < 0;
  bool cursor_moved = !have_last_ || f.cursor_row != last_.cursor_row || f.cursor_col != last_.cursor_col ||
                      cursor_lost_;
  cursor_lost_ = false;
  if (want_hidden) {
    if (!host_cursor_hidden_ || full) out += "\x1b[?25l";
    host_cursor_hidden_ = true;
  } else {
    if (!out.empty() || cursor_moved) MoveTo(out, f.cursor_row, f.cursor_col);
    int shape = f.cursor_underline ? 1 : 0;
    if (shape != host_shape_) {
      // DECSCUSR: 1 blinking block, 3 blinking underline, as the PC's
      // hardware cursor blinks.
      out += shape ? "\x1b[3 q" : "\x1b[1 q";
      host_shape_ = shape;
    }
    if (host_cursor_hidden_ || full) out += "\x1b[?25h";
    host_cursor_hidden_ = false;
  }

  last_ = f;
  have_last_ = true;
  return out;
}

std::string ScreenRenderer::Finish(int term_rows) {
  std::string out = "\x1b[0m";
  sgr_attr_ = -1;
  if (area_rows_ < term_rows) {
    host_row_ = -1;
    MoveTo(out, area_rows_, 0);
  } else {
    // The screen fills the terminal: scroll one line up for the prompt.
    host_row_ = -1;
    MoveTo(out, term_rows - 1, 0);
    out += "\r\n";
  }
  host_row_ = host_col_ = -1;
  if (host_shape_ >= 0) out += "\x1b[0 q";
  host_shape_ = -1;
  out += "\x1b[?25h";
  host_cursor_hidden_ = false;
  return out;
}

void ScreenRenderer::NoticeRows(std::string& out, int term_cols) {
  const std::size_t room = std::size_t(term_rows_ - area_rows_);
  const std::size_t first = notices_.size() > room ? notices_.size() - room : 0;
  if (first == notices_.size()) return;
  out += "\x1b[0m";
  sgr_attr_ = -1;
  for (std::size_t i = first; i < notices_.size(); ++i) {
    MoveTo(out, area_rows_ + int(i - first), 0);
    out += "\x1b[K";
    out.append(notices_[i], 0, std::size_t(term_cols > 0 ? term_cols : 0));
    host_col_ = -1;
  }
}

std::string ScreenRenderer::Notice(std::string_view line, int term_rows, int term_cols) {
  notices_.emplace_back(line);
  std::string out;
  if (!have_last_) {
    // Nothing drawn yet: the line goes where the terminal is; the first
    // frame clears it away and puts it below the screen.
    out.append(line);
    out += "\r\n";
    return out;
  }
  if (term_rows != term_rows_ || term_cols != term_cols_ || area_rows_ >= term_rows) {
    // No free row (or a terminal that changed size): the last row shows
    // the line until the next frame draws everything again.
    host_row_ = -1;
    MoveTo(out, term_rows - 1, 0);
    out += "\x1b[0m\x1b[K";
    sgr_attr_ = -1;
    out.append(line, 0, std::size_t(term_cols > 0 ? term_cols : 0));
    whole_next_ = true;
  } else {
    NoticeRows(out, term_cols);
  }
  host_col_ = -1;
  cursor_lost_ = true;
  return out;
}

std::string ScreenRenderer::FinishNotices() {
  std::string out;
  for (; notices_finished_ < notices_.size(); ++notices_finished_) {
    out += "\x1b[K";
    out += notices_[notices_finished_];
    out += "\r\n";
  }
  host_row_ = host_col_ = -1;
  return out;
}

void ScreenRenderer::Restart() {
  std::vector<std::string> notices;
  notices.swap(notices_);
  const std::size_t finished = notices_finished_;
  *this = ScreenRenderer();
  notices_.swap(notices);
  notices_finished_ = finished;
}

}  // namespace pc::host
