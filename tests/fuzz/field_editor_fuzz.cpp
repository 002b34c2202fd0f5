// libFuzzer target: a remote caller types any bytes into a form field of a
// size, place, starting value and options the front bytes choose. Whatever
// he types, the answer stays within its field: no more characters than
// the field has cells, the cursor on both screens never leaves the field's
// cells, nothing outside them is drawn, and when he is done the field shows
// exactly the answer that was stored (or the value it had, after Esc).
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "term/ansi.h"
#include "term/door_io.h"

namespace {

namespace con = pc::LocalConsole;

constexpr pc::u8 kMark[2] = {0xB1, 0x5A};
int field_x = 1, field_y = 1, field_cells = 1;

pc::u8* Cell(int x, int y) { return pc::MemAt(pc::VideoCell(x - 1, y - 1)); }

// Bytes a caller can leave in an answer: his characters, 8-bit ones too,
// but no control key (DEL is his Backspace).
bool Storable(pc::u8 b) { return b >= 0x20 && b != 0x7F; }

// Every text the editor shows locally leaves the cursor in the field's row,
// no further right than just past its last cell; only the closing new line
// takes it away.
void WatchLocalCursor(std::string_view text) {
  if (text == "\r\n") return;
  FUZZ_CHECK(con::WhereY() == field_y);
  FUZZ_CHECK(con::WhereX() >= field_x && con::WhereX() <= field_x + field_cells);
}

// The caller's terminal as far as a field needs it: glyphs advance the
// cursor, ESC [ n D moves it back, colour sequences do nothing; any other
// sequence or control byte is something a field must never send him.
// The cursor is counted from the field's first cell.
void FollowCaller(const std::string& sent) {
  std::size_t i = 0;
  int col = 0;
  std::string tail = sent;
  FUZZ_CHECK(tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "\r\n") == 0);
  tail.resize(tail.size() - 2);
  while (i < tail.size()) {
    const pc::u8 b = pc::u8(tail[i]);
    if (b == 0x1B) {
      FUZZ_CHECK(i + 1 < tail.size() && tail[i + 1] == '[');
      std::size_t j = i + 2;
      int n = 0;
      bool digits = false;
      while (j < tail.size() && ((tail[j] >= '0' && tail[j] <= '9') || tail[j] == ';')) {
        if (tail[j] != ';') n = n * 10 + (tail[j] - '0'), digits = true;
        ++j;
      }
      FUZZ_CHECK(j < tail.size());
      if (tail[j] == 'D') {
        col -= digits ? n : 1;
      } else {
        FUZZ_CHECK(tail[j] == 'm');
      }
      i = j + 1;
    } else {
      FUZZ_CHECK(b >= 0x20);
      // A glyph lands in a cell of the field.
      FUZZ_CHECK(col >= 0 && col < field_cells);
      ++col;
      ++i;
    }
    FUZZ_CHECK(col >= 0 && col <= field_cells);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::BootFresh();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const pc::u8 max_length = pc::u8(in.Range(0, 70));
  field_cells = max_length == 0 ? 1 : max_length;
  // A field ends before the last column, as on every form: a cell written
  // there wraps the cursor to the next row on any terminal.
  field_x = in.Range(1, 80 - field_cells);
  field_y = in.Range(1, 24);
  const pc::u8 start_empty = in.Bit();
  const pc::u8 upper = in.Bit();
  static const pc::u8 kFills[] = {'.', ' ', 0xFA, 0xB0, '_'};
  const pc::u8 fill = kFills[in.Range(0, int(sizeof kFills) - 1)];
  const bool ansi = in.Bit();
  std::string start;
  for (char c : in.Take(std::size_t(in.Range(0, 80)))) {
    if (Storable(pc::u8(c))) start += c;
  }
  const std::string_view keys = in.Take(4096);

  DoorStateReset();
  AnsiEmulatorReset();
  DoorState.TimeCheckOn = 0;
  DoorState.AnsiOn = ansi;
  fuzz::CallerOnLine(keys);
  con::Init();
  pc::u8* cells = Cell(1, 1);
  const int n = pc::VideoRows() * pc::VideoColumns();
  for (int i = 0; i < n; ++i) std::memcpy(cells + 2 * i, kMark, 2);
  con::GotoXY(field_x, field_y);
  SetDoorEchoTap(WatchLocalCursor);

  pc::String value(start);
  DoorInputField(value, max_length, start_empty, upper, fill);
  SetDoorEchoTap(nullptr);

  // The answer: no longer than the field; after Esc the value it had.
  FUZZ_CHECK(int(value.size()) <= field_cells);
  std::string before = start_empty ? std::string() : start.substr(0, std::size_t(field_cells));
  if (DoorState.InputAborted) FUZZ_CHECK(value.str() == before);
  for (std::size_t i = 0; i < value.size(); ++i) FUZZ_CHECK(Storable(value[i]));

  // The field shows the answer and blanks; nothing else on the screen moved.
  std::string shown;
  for (int x = field_x; x < field_x + field_cells; ++x) shown += char(Cell(x, field_y)[0]);
  std::string want = value.str() + std::string(std::size_t(field_cells) - value.size(), ' ');
  FUZZ_CHECK(shown == want);
  for (int y = 1; y <= pc::VideoRows(); ++y) {
    for (int x = 1; x <= pc::VideoColumns(); ++x) {
      if (y == field_y && x >= field_x && x < field_x + field_cells) continue;
      FUZZ_CHECK(std::memcmp(Cell(x, y), kMark, 2) == 0);
    }
  }
  FUZZ_CHECK(con::WhereX() == 1 && con::WhereY() == field_y + 1);
  FollowCaller(fuzz::caller.received);
  return 0;
}
