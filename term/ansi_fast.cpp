// The emulator's fast path, beside the parser's table: text, line ends and
// the sequences a board's screens are mostly made of, written straight
// into video memory with the cursor held. Anything else is left to the
// table, from its first byte.
#include <array>

#include "platform/bios/bios.h"
#include "term/ansi.h"
#include "term/ansi_controls.h"
#include "term/ansi_fast.h"
#include "term/ansi_finals.h"

namespace con = pc::LocalConsole;

namespace {

// The bytes that end a run of text: those the emulator acts on (ESC, LF,
// FF, BEL) and those the console moves for (CR, BS).
constexpr pc::u32 kRunStops = 1u << kBel | 1u << kBs | 1u << kLf | 1u << kFf | 1u << kCr | 1u << kEsc;
constexpr bool EndsRun(pc::u8 ch) { return ch < 0x20 && ((kRunStops >> ch) & 1); }

constexpr bool IsDigit(pc::u8 ch) { return unsigned(ch) - '0' < 10u; }

// A sequence of the usual shape, whole in the write: "[", up to five
// parameters of up to five digits, no markers, no ";" twice in a row.
struct Sequence {
  pc::i32 values[kAnsiMaxParams];  // a missing one is 1
  bool first_given;
  int count;
  pc::u8 final_char;
  const pc::u8* after;
};

// From its ESC at p; false for anything else, which the table then takes.
bool ReadSequence(const pc::u8* p, const pc::u8* end, Sequence& s) {
  const pc::u8* q = p + 1;
  if (q == end || *q++ != '[') return false;
  for (int slot = 0;; ++slot, ++q) {
    pc::i32 value = 0;
    int digits = 0;
    for (; q < end && IsDigit(*q); ++q) {
      if (++digits > 5) return false;  // the table keeps the first five
      value = value * 10 + (*q - '0');
    }
    if (q == end || *q == '=' || *q == '?') return false;
    s.values[slot] = digits ? value : 1;
    if (slot == 0) s.first_given = digits > 0;
    if (*q != ';') {
      for (int i = slot + 1; i < kAnsiMaxParams; ++i) s.values[i] = 1;
      s.count = slot + 1;
      s.final_char = *q;
      s.after = q + 1;
      return true;
    }
    if ((slot > 0 && digits == 0) || slot + 1 == kAnsiMaxParams) return false;
  }
}

// ---- The finals taken here, as their actions are with the cursor held.

int HeldX(const con::HeldCursor& c) { return c.col - c.left + 1; }
int HeldY(const con::HeldCursor& c) { return c.row - c.top + 1; }

void Goto(con::HeldCursor& c, pc::i32 x, pc::i32 y) {
  con::HeldGotoXY(c, x < 1 ? 1 : int(x), y < 1 ? 1 : int(y));
}

void Place(con::HeldCursor& c, pc::i32 p1, pc::i32 p2) { Goto(c, p2, p1); }
void Up(con::HeldCursor& c, pc::i32 n, pc::i32) { Goto(c, HeldX(c), HeldY(c) - n); }
void Down(con::HeldCursor& c, pc::i32 n, pc::i32) { Goto(c, HeldX(c), HeldY(c) + n); }
void Right(con::HeldCursor& c, pc::i32 n, pc::i32) { Goto(c, HeldX(c) + n, HeldY(c)); }
void Left(con::HeldCursor& c, pc::i32 n, pc::i32) { Goto(c, HeldX(c) - n, HeldY(c)); }
void Colour(con::HeldCursor&, pc::i32, pc::i32) { AnsiSgr(); }

void Save(con::HeldCursor& c, pc::i32, pc::i32) {
  AnsiSavedX = pc::u8(HeldX(c));
  AnsiSavedY = pc::u8(HeldY(c));
}

void Restore(con::HeldCursor& c, pc::i32, pc::i32) { con::HeldGotoXY(c, AnsiSavedX, AnsiSavedY); }

// Erasing to the end of the line, or the whole line from inside the window.
bool EraseLineHeld(const con::HeldCursor& c, pc::i32 mode) {
  const bool in_window = c.col >= c.left && c.col <= c.right && c.row >= c.top && c.row <= c.bottom;
  return mode == 0 || (mode == 2 && in_window);
}

void EraseLine(con::HeldCursor& c, pc::i32 mode, pc::i32) {
  con::HeldCursor line = c;
  if (mode == 2) line.col = line.left;
  con::HeldClrEol(line);
}

struct HeldRow {
  pc::u8 ch;
  void (*act)(con::HeldCursor& c, pc::i32 p1, pc::i32 p2);
  bool (*takes)(const con::HeldCursor& c, pc::i32 p1);  // null: always
};

constexpr HeldRow kHeld[] = {
    {'m', Colour, nullptr}, {'H', Place, nullptr},  {'f', Place, nullptr},   {'A', Up, nullptr},
    {'B', Down, nullptr},   {'C', Right, nullptr},  {'D', Left, nullptr},    {'s', Save, nullptr},
    {'u', Restore, nullptr}, {'K', EraseLine, EraseLineHeld},
};

constexpr std::array<pc::u8, 256> MakeHeldIndex() {
  std::array<pc::u8, 256> index{};
  for (std::size_t i = 0; i < std::size(kHeld); ++i) index[kHeld[i].ch] = pc::u8(i + 1);
  return index;
}
constexpr auto kHeldIndex = MakeHeldIndex();

// The sequence at p acted on, its parameters left as the table leaves
// them; the byte after it, or null when it is left to the table.
const pc::u8* TakeSequence(con::HeldCursor& c, const pc::u8* p, const pc::u8* end) {
  Sequence s;
  if (!ReadSequence(p, end, s) || kHeldIndex[s.final_char] == 0) return nullptr;
  const HeldRow& row = kHeld[kHeldIndex[s.final_char] - 1];
  const pc::i32 p1 = AnsiFirstParam(s.final_char, s.values[0], !s.first_given);
  if (row.takes && !row.takes(c, p1)) return nullptr;
  AnsiParams[0].Value = p1;
  for (int i = 1; i < kAnsiMaxParams; ++i) AnsiParams[i].Value = s.values[i];
  AnsiParamCount = pc::u8(s.count);
  row.act(c, p1, s.values[1]);
  AnsiParamCount = 1;
  return s.after;
}

// A line scrolled in gets a black background, whatever is current.
void LineFeed(con::HeldCursor& c) {
  const pc::u8 attr = con::TextAttr();
  con::SetTextAttr(attr & 0x0F);
  con::HeldLineFeed(c);
  con::SetTextAttr(attr);
}

}  // namespace

bool AnsiFastApplies() {
  if (AnsiState != kAnsiGround || AnsiHoldRightMargin || !con::DirectScreenWrites || AnsiParamCount != 1) return false;
  for (const AnsiParam& a : AnsiParams) {
    if (!a.Digits.empty() || a.Defaulted) return false;
  }
  return true;
}

const pc::u8* AnsiFastRun(const pc::u8* p, const pc::u8* end) {
  const pc::u8* const start = p;
  con::HeldCursor c = con::HoldCursor();
  while (p < end) {
    const pc::u8 ch = *p;
    if (!EndsRun(ch)) {
      p = con::HeldText(c, p, end, kRunStops);
    } else if (ch == kEsc) {
      const pc::u8* after = TakeSequence(c, p, end);
      if (!after) break;
      p = after;
    } else if (ch == kCr) {
      c.col = c.left;
      ++p;
    } else if (ch == kLf) {
      LineFeed(c);
      ++p;
    } else if (ch == kBs) {
      if (c.col > c.left) --c.col;
      ++p;
    } else {
      break;  // FF and BEL
    }
  }
  con::ReleaseCursor(c);
  if (p != start) AnsiRaw.clear();  // as every ground byte leaves it
  return p;
}
