// Interrupt 10h: the video BIOS services the door and DOS use, working on
// page 0 of the text screen.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "speaker.h"
#include "video.h"
#include "video_ops.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"

namespace pc::video {

// Sixteen bytes at a time, the last store overlapping the one before
// rather than running past the cells.
void BlankCells(u8* p, std::size_t n, u8 attr) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 8) {
    // The attribute is the high byte of each word and x86 stores the low byte first, so attribute
    // 07h gives 0720h and lands as 20h 07h, glyph before attribute.
    const __m128i blank = _mm_set1_epi16(short(' ' | attr << 8));
    for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), blank);
    // With 11 cells the loop fills 0 to 7 and this store fills 3 to 10. It starts at n - 8, so
    // without the n >= 8 test above it could begin before p.
    if (i < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * (n - 8)), blank);
    return;
  }
#endif
  for (; i < n; ++i) {
    p[2 * i] = ' ';
    p[2 * i + 1] = attr;
  }
}

namespace {

// Does no range check: callers must keep col and row on the screen.
u8* Cell(int col, int row) { return MemAt(VideoCell(col, row)); }

void BlankRow(int row, int left, int right, u8 attr) { BlankCells(Cell(left, row), std::size_t(right - left + 1), attr); }

void CopyRow(int from, int to, int left, int right) {
  std::memmove(Cell(left, to), Cell(left, from), std::size_t(right - left + 1) * 2);
}

// Clamps the corners to the screen; false when nothing is left.
bool ClampWindow(int& top, int& left, int& bottom, int& right) {
  // Only the far corners are pulled in: on 25 rows a bottom of 255 becomes 24, while a top of 30
  // then lies below it and the window counts as empty.
  if (bottom > VideoRows() - 1) bottom = VideoRows() - 1;
  if (right > VideoColumns() - 1) right = VideoColumns() - 1;
  return top >= 0 && left >= 0 && top <= bottom && left <= right;
}

// 533h is 1331, and the PC timer's 1193182 Hz divided by that is about 896.
constexpr unsigned kBeepHz = 896;  // the BIOS beep: timer divisor 533h
constexpr unsigned kBeepMs = 125;

}  // namespace

void ScrollUp(int lines, u8 attr, int top, int left, int bottom, int right) {
  if (!ClampWindow(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  // The height is that of the clamped window: 0 lines in 25 rows becomes 25, which leaves no row
  // to move and blanks them all.
  if (lines <= 0 || lines > height) lines = height;
  if (left == 0 && right == VideoColumns() - 1) {
    // Full-width rows are contiguous: one move for the whole block and
    // one fill for the rows blanked.
    const std::size_t width = std::size_t(right + 1);
    int keep = height - lines;
    if (keep > 0) std::memmove(Cell(0, top), Cell(0, top + lines), std::size_t(keep) * width * 2);
    BlankCells(Cell(0, bottom - lines + 1), std::size_t(lines) * width, attr);
    return;
  }
  // Top row first: each source row lies below its target and is read before the loop overwrites
  // it.
  for (int r = top; r + lines <= bottom; ++r) CopyRow(r + lines, r, left, right);
  for (int r = bottom - lines + 1; r <= bottom; ++r) BlankRow(r, left, right, attr);
}

void ScrollDown(int lines, u8 attr, int top, int left, int bottom, int right) {
  if (!ClampWindow(top, left, bottom, right)) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  // Bottom row first, the reverse of ScrollUp; starting at the top would copy rows already
  // overwritten.
  for (int r = bottom; r - lines >= top; --r) CopyRow(r - lines, r, left, right);
  for (int r = top; r < top + lines; ++r) BlankRow(r, left, right, attr);
}

void WriteAtCursor(u8 ch, u8 attr, u16 count, bool keep_attr) {
  int cols = VideoColumns();
  int cells = VideoRows() * cols;
  // Cells are counted across rows: at 80 columns, column 78 of row 2 is cell 238, so four copies
  // fill columns 78 and 79, then 0 and 1 of row 3.
  int at = CursorRow() * cols + CursorCol();
  // Past the screen's last cell the copies would fall outside the page.
  for (int i = 0; i < count && at + i < cells; ++i) {
    u8* p = Cell((at + i) % cols, (at + i) / cols);
    p[0] = ch;
    if (!keep_attr) p[1] = attr;
  }
}

void Teletype(u8 ch) {
  int col = CursorCol(), row = CursorRow();
  int cols = VideoColumns(), last = VideoRows() - 1;
  switch (ch) {
    case 7:
      Beep();
      return;
    case 8:
      if (col > 0) --col;
      break;
    case 13:
      col = 0;
      break;
    case 10:
      ++row;
      break;
    default:
      // Function 02h stores any cursor position unchecked, so an off-screen one must not write
      // here. Only the glyph changes; the cell keeps its attribute.
      if (row <= last && col < cols) Cell(col, row)[0] = ch;
      if (++col >= cols) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row > last) {
    // The row is brought back first, so that the attribute below is read from a cell on the
    // screen. Even a cursor far below the last row scrolls just one line.
    row = last;
    // The new line takes the attribute of the cell the cursor is on.
    ScrollUp(1, Cell(col < cols ? col : 0, row)[1], 0, 0, last, cols - 1);
  }
  SetCursor(col, row);
}

void Beep() {
  SpeakerOn(kBeepHz);
  WaitMillis(kBeepMs);
  SpeakerOff();
}

void WaitMillis(unsigned ms) {
  // The deadline is fixed once, so when IdleUntil returns early the loop waits only for the
  // remainder.
  LocalMicros until = Pc().clock().Now() + std::int64_t(ms) * 1000;
  while (Pc().clock().Now() < until) Pc().IdleUntil(until);
}

void Int10(Registers& r) {
  switch (r.ah()) {
    case 0x00:
      SetMode(r.al());
      break;
    case 0x01:
      *MemAt(kBdaCursorShape) = r.cl();
      *MemAt(kBdaCursorShape.Plus(1)) = r.ch();
      break;
    case 0x02:
      // There are eight two-byte cursor slots, one for each page; a higher page number would write
      // past them.
      if (r.bh() < 8) {
        u8* p = MemAt(kBdaCursorPos.Plus(u16(r.bh() * 2)));
        p[0] = r.dl();
        p[1] = r.dh();
      }
      break;
    case 0x03:
      if (r.bh() < 8) {
        u8* p = MemAt(kBdaCursorPos.Plus(u16(r.bh() * 2)));
        r.set_dl(p[0]);
        r.set_dh(p[1]);
      }
      r.set_ch(CursorStartLine());
      r.set_cl(CursorEndLine());
      break;
    case 0x06:
    case 0x07: {
      int top = r.ch(), left = r.cl(), bottom = r.dh(), right = r.dl();
      if (r.ah() == 0x06)
        ScrollUp(r.al(), r.bh(), top, left, bottom, right);
      else
        ScrollDown(r.al(), r.bh(), top, left, bottom, right);
      break;
    }
    case 0x08:
      // With the cursor off the screen there is no cell to read, and AX stays as the caller left
      // it.
      if (CursorCol() < VideoColumns() && CursorRow() < VideoRows()) {
        const u8* p = Cell(CursorCol(), CursorRow());
        r.ax = u16(p[0] | (p[1] << 8));
      }
      break;
    case 0x09:
    case 0x0A:
      WriteAtCursor(r.al(), r.bl(), r.cx, r.ah() == 0x0A);
      break;
    case 0x0E:
      Teletype(r.al());
      break;
    case 0x0F:
      // Bit 7: the last mode set kept video memory (40:87 bit 7).
      r.set_al(u8(VideoMode() | (*MemAt(FarPtr{0x40, 0x87}) & 0x80)));
      r.set_ah(u8(VideoColumns()));
      r.set_bh(*MemAt(kBdaActivePage));
      break;
    case 0x11:
      if (r.al() == 0x12) {
        LoadFont8x8();
      } else if (r.al() == 0x30 && CurrentVideoAdapter() != VideoAdapter::kCga) {
        r.cx = *MemAt(kBdaCharHeight);
        r.set_dl(u8(VideoRows() - 1));
      }
      break;
    case 0x12:
      if (CurrentVideoAdapter() == VideoAdapter::kCga) break;
      if (r.bl() == 0x10) {
        // Colour or monochrome display, 256K, feature bits 0, switches 9.
        r.set_bh(VideoMode() == 7 ? 1 : 0);
        r.set_bl(3);
        r.cx = 0x0009;
      } else if (r.bl() == 0x30 && SelectScanLines(r.al())) {
        // AL = 12h tells the caller that the choice was accepted; a refused one leaves AL
        // unchanged.
        r.set_al(0x12);
      }
      break;
    case 0x1A:
      if (r.al() == 0x00 && CurrentVideoAdapter() == VideoAdapter::kVga) {
        r.set_al(0x1A);
        r.bx = VideoMode() == 7 ? 0x0007 : 0x0008;
      }
      break;
    default:
      break;
  }
}

}  // namespace pc::video
