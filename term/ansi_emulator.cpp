#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bios/bios.h"
#include "term/ansi.h"
#include "term/text_helpers.h"

namespace con = pc::LocalConsole;

pc::u8 AnsiState = kAnsiGround;
pc::PStr<10> AnsiRaw;
AnsiParam AnsiParams[kAnsiMaxParams];
pc::u8 AnsiParamCount = 1;
bool AnsiReverse = false;
bool AnsiBold = false;
bool AnsiBlink = false;
pc::u8 AnsiSavedX = 1;
pc::u8 AnsiSavedY = 1;
pc::u16 AnsiScreenWidth = 80;
pc::u16 AnsiScreenHeight = 25;

bool AnsiModeLock = true;
bool AnsiClearDefaultZero = false;
bool AnsiReverseNoBlink = false;
bool AnsiHoldRightMargin = false;

namespace {

constexpr pc::u8 kBel = 7;
constexpr pc::u8 kBs = 8;
constexpr pc::u8 kLf = 10;
constexpr pc::u8 kFf = 12;
constexpr pc::u8 kCr = 13;
constexpr pc::u8 kEsc = 27;

// The bytes that end a run of plain text: ESC, LF, FF and BEL, which the
// emulator acts on, and CR and BS, which the console acts on rather than
// showing. All are below 1Ch.
constexpr std::uint32_t kRunStops =
    1u << kBel | 1u << kBs | 1u << kLf | 1u << kFf | 1u << kCr | 1u << kEsc;
constexpr bool EndsRun(pc::u8 ch) { return ch < 0x1C && ((kRunStops >> ch) & 1); }

// The end of a run of plain text: the first byte that ends it, or end.
// Text is looked at sixteen bytes at a time (while sixteen are left) or
// eight at a time for a byte below 1Ch, which flags exactly the bytes that
// can end the run; only those are looked at one by one.
const pc::u8* TextRunEnd(const pc::u8* p, const pc::u8* end) {
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi8(0x1B);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    for (unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v))); m; m &= m - 1) {
      const pc::u8* at = p + std::countr_zero(m);
      if (EndsRun(*at)) return at;
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t below = (w - kOnes * 0x1C) & ~w & kHighs;
      if (below == 0) {
        p += 8;
        continue;
      }
      p += std::countr_zero(below) / 8;
      if (EndsRun(*p)) return p;
      ++p;  // TAB and the like are glyphs here
    }
  }
  while (p < end && !EndsRun(*p)) ++p;
  return p;
}

constexpr pc::u8 PcColorOfAnsi(int n) { return pc::u8(AnsiColorOrder[n] - '0'); }

pc::u8 SwapNibbles(pc::u8 a) { return pc::u8((a << 4) | (a >> 4)); }

int WindowHeight() { return con::WindowBottom() - con::WindowTop() + 1; }
int WindowWidth() { return con::WindowRight() - con::WindowLeft() + 1; }

// A malformed sequence: what came after the ESC is shown as it is, Write
// acting on BEL, BS, CR and LF as always.
void ShowRawAsText() {
  for (std::size_t i = 0; i < AnsiRaw.size(); ++i) con::Write(AnsiRaw[i]);
}

// An unhandled final character: as above, but FF and BEL get the
// emulator's own clear and beep.
void ShowRawUnhandled() {
  for (std::size_t i = 0; i < AnsiRaw.size(); ++i) {
    pc::u8 ch = AnsiRaw[i];
    if (ch == kFf) {
      LocalClrScr();
    } else if (ch == kBel) {
      LocalBeep();
    } else {
      con::Write(ch);
    }
  }
}

void Malformed() {
  ShowRawAsText();
  AnsiReset();
}

// State 0, any byte but ESC.
void GroundChar(pc::u8 ch) {
  switch (ch) {
    case kLf: {
      // A line scrolled in gets a black background, whatever is current.
      pc::u8 attr = con::TextAttr();
      con::SetTextAttr(attr & 0x0F);
      con::Write(kLf);
      con::SetTextAttr(attr);
      break;
    }
    case kFf:
      LocalClrScr();
      break;
    case kBel:
      LocalBeep();
      break;
    default:
      if (!AnsiHoldRightMargin) {
        con::Write(ch);
        break;
      }
      {
        bool in_last_column = con::WindowLeft() + con::WhereX() - 1 == con::WindowRight();
        con::Write(ch);
        // Only a glyph wraps; CR and BS move the cursor within its row.
        if (in_last_column && ch != kCr && ch != kBs) SafeGotoXY(WindowWidth(), con::WhereY() - 1);
      }
      break;
  }
  AnsiRaw.clear();
}

// States 2, 3 and 4: digits, ";" and the ignored markers, taken in one run
// with the counters held locally. Stops at the byte that ends the sequence,
// which is left for SequenceEnd.
const pc::u8* SequenceBytes(const pc::u8* p, const pc::u8* end) {
  pc::u8 state = AnsiState;
  std::size_t raw = AnsiRaw.size();
  int slot = AnsiParamCount - 1;
  std::size_t digits = AnsiParams[slot].Digits.size();
  for (; p < end; ++p) {
    const pc::u8 ch = *p;
    if (ch >= '0' && ch <= '9') {
      if (digits < AnsiParams[slot].Digits.kCapacity) AnsiParams[slot].Digits.data()[digits++] = char(ch);
      state = kAnsiNumber;
    } else if (ch == '=' || ch == '?') {
      // Private-mode markers: accepted and ignored.
    } else if (ch == ';' && state != kAnsiSemicolon && slot + 1 < kAnsiMaxParams) {
      AnsiParams[slot].Digits.Resize(digits);
      ++slot;
      digits = AnsiParams[slot].Digits.size();
      state = kAnsiSemicolon;
    } else {
      break;  // a final character, or a ";" that makes the sequence malformed
    }
    if (raw < AnsiRaw.kCapacity) AnsiRaw.data()[raw++] = char(ch);
  }
  AnsiRaw.Resize(raw);
  AnsiParams[slot].Digits.Resize(digits);
  AnsiParamCount = pc::u8(slot + 1);
  AnsiState = state;
  return p;
}

// The byte that ends a sequence: a second ";" in a row or a sixth parameter
// makes it malformed; anything else is its final character.
void SequenceEnd(pc::u8 ch) {
  AnsiRaw.Append(char(ch));
  if (ch == ';') {
    Malformed();
    return;
  }
  AnsiDispatch(ch);
  AnsiReset();
}

void ClearScreenPart(pc::i32 mode, int x, int y) {
  switch (mode) {
    case 0: ClearRegion(x, y, AnsiScreenWidth, AnsiScreenHeight); break;
    case 1: ClearRegion(1, 1, x, y); break;
    case 2: LocalClrScr(); break;
    default: break;
  }
}

void ClearLinePart(pc::i32 mode, int x, int y) {
  switch (mode) {
    case 0: con::ClrEol(); break;
    case 1: ClearRegion(1, y, x, y); break;
    case 2: ClearRegion(1, y, AnsiScreenWidth, y); break;
    default: break;
  }
}

void SetMode(pc::i32 mode) {
  if (AnsiModeLock || mode < 0 || mode > 3) return;
  con::SetVideoMode(int(mode));
  AnsiScreenWidth = mode <= 1 ? 40 : 80;
}

// The three SGR flags as bits, held locally while one sequence is applied.
constexpr pc::u8 kSgrReverse = 1;
constexpr pc::u8 kSgrBold = 2;
constexpr pc::u8 kSgrBlink = 4;

// What one SGR parameter does to the attribute (reverse already undone)
// and to the flags: the bits it keeps, then the bits it sets.
struct SgrStep {
  pc::u8 keep, set, keep_flags, set_flags;
};

// Parameters from this on change nothing; the table's last entry says so.
constexpr int kSgrKnown = 48;

constexpr std::array<SgrStep, kSgrKnown + 1> MakeSgrSteps() {
  std::array<SgrStep, kSgrKnown + 1> t{};
  for (SgrStep& step : t) step = {0xFF, 0x00, 0xFF, 0};
  t[0] = {0x00, 0x07, 0x00, 0};  // all off: light grey on black
  t[1] = t[4] = {0xFF, 0x00, 0xFF, kSgrBold};
  t[5] = t[6] = {0xFF, 0x00, 0xFF, kSgrBlink};
  t[7] = {0xFF, 0x00, 0xFF, kSgrReverse};
  t[8] = {0x00, 0x00, 0xFF, 0};  // concealed: black on black
  t[27] = {0xFF, 0x00, pc::u8(~kSgrReverse), 0};
  for (int c = 0; c < 8; ++c) {
    t[30 + c] = {0xF0, PcColorOfAnsi(c), 0xFF, 0};
    t[40 + c] = {0x0F, pc::u8(PcColorOfAnsi(c) << 4), 0xFF, 0};
  }
  return t;
}
constexpr auto kSgrSteps = MakeSgrSteps();

// The first parameter's own defaults: "J" and "K" without one, and a zero
// count for a cursor move.
pc::i32 FirstValue(pc::i32 value, bool defaulted, pc::u8 final_char) {
  if (defaulted && (final_char == 'J' || final_char == 'K')) value = AnsiClearDefaultZero ? 0 : 2;
  if (value == 0 && final_char >= 'A' && final_char <= 'D') value = 1;
  return value;
}

// The same, on the first slot as the states leave it.
void AdjustFirst(pc::u8 final_char) {
  AnsiParam& first = AnsiParams[0];
  first.Value = FirstValue(first.Value, first.Defaulted, final_char);
}

// A finished sequence acted on, its parameters taken.
void Act(pc::u8 final_char) {
  const pc::i32 p1 = AnsiParams[0].Value;
  const pc::i32 p2 = AnsiParams[1].Value;
  // x and y: the cursor when the sequence ends, read only where needed
  // (colour sequences, the most frequent, never move it).
  auto x = [] { return con::WhereX(); };
  auto y = [] { return con::WhereY(); };
  if (final_char == 'm') {  // most sequences set colours
    AnsiSgr();
    return;
  }
  switch (final_char) {
    case 'H': case 'f': SafeGotoXY(p2, p1); break;
    case 'A': SafeGotoXY(x(), y() - p1); break;
    case 'B': SafeGotoXY(x(), y() + p1); break;
    case 'C': SafeGotoXY(x() + p1, y()); break;
    case 'D': SafeGotoXY(x() - p1, y()); break;
    case 'J': ClearScreenPart(p1, x(), y()); break;
    case 'K': ClearLinePart(p1, x(), y()); break;
    case 'h': case 'l': SetMode(p1); break;
    case 'm': AnsiSgr(); break;
    case 's':
      AnsiSavedX = pc::u8(x());
      AnsiSavedY = pc::u8(y());
      break;
    case 'u': con::GotoXY(AnsiSavedX, AnsiSavedY); break;
    default: ShowRawUnhandled(); break;
  }
}

// Final characters a sequence taken whole may end in: those acted on
// without looking at the sequence's bytes.
constexpr bool WholeFinal(pc::u8 ch) {
  switch (ch) {
    case 'H': case 'f': case 'A': case 'B': case 'C': case 'D':
    case 'J': case 'K': case 'm': case 's': case 'u':
      return true;
    default:
      return false;
  }
}

// A parameter's digits, as many as are kept.
constexpr int kMaxDigits = int(decltype(AnsiParam::Digits)::kCapacity);

// The number at the start of a parameter: its value and how many digits it
// has (kMaxDigits + 1 standing for more than are kept).
struct Number {
  pc::i32 value;
  int digits;
};

constexpr bool IsDigit(pc::u8 ch) { return unsigned(ch) - '0' < 10u; }

// Eight bytes at q, whatever they hold, read as one little-endian word: the digits
// found with word arithmetic, the first kMaxDigits of them combined by
// multiplying, with no branch per digit (the lengths of a stream's numbers
// follow no pattern a branch could guess).
constexpr std::ptrdiff_t kNumberWindow = 8;
Number ReadNumber(const pc::u8* q) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = kOnes * 0x80;
  std::uint64_t w;
  std::memcpy(&w, q, 8);
  // A byte's high bit: set where the byte is a digit.
  const std::uint64_t low7 = w & ~kHighs;
  const std::uint64_t at_least_0 = ((low7 | kHighs) - kOnes * '0') & kHighs;
  const std::uint64_t at_most_9 = ((kOnes * '9' | kHighs) - low7) & kHighs;
  const std::uint64_t digit = at_least_0 & at_most_9 & ~w;
  const int digits = std::countr_zero(~digit & kHighs) / 8;
  // The kept digits as values 0-9, moved to the top so that the first digit
  // has the highest place of an eight-digit number.
  const int kept = digits < kMaxDigits ? digits : kMaxDigits;
  const std::uint64_t mask = kept ? ~0ull >> (64 - 8 * kept) : 0;
  std::uint64_t x = (w & mask) - (kOnes * '0' & mask);
  x = kept ? x << (64 - 8 * kept) : 0;
  x = x * 10 + (x >> 8);  // pairs of digits
  x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
       (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
  return {pc::i32(x), digits};
}

// The same, byte by byte, where fewer bytes than the window are left.
Number ReadNumberNearEnd(const pc::u8* q, const pc::u8* end) {
  Number n{0, 0};
  for (; q < end && IsDigit(*q) && n.digits <= kMaxDigits; ++q, ++n.digits) n.value = n.value * 10 + (*q - '0');
  return n;
}

// A sequence of the usual shape found in one piece: "[", up to five
// parameters of up to five digits each, no doubled ";" and no markers, and
// a final character from the list above.
struct Whole {
  pc::i32 values[kAnsiMaxParams];  // missing parameters are 1
  bool first_given;
  int count;
  pc::u8 final_char;
  const pc::u8* after;  // the byte after the final character
};

// The number at q where three bytes can be read: numbers of up to two
// digits, the usual ones, from the three bytes without a branch on their
// length; longer ones as above.
Number ReadParam(const pc::u8* q, const pc::u8* end) {
  if (end - q < 3) return ReadNumberNearEnd(q, end);
  const unsigned d0 = unsigned(q[0]) - '0', d1 = unsigned(q[1]) - '0', d2 = unsigned(q[2]) - '0';
  // 1 where the first, and the first two, are digits; as masks, so that
  // the compiler keeps it free of branches.
  const unsigned one = d0 < 10, two = one & unsigned(d1 < 10);
  if (two & unsigned(d2 < 10)) {
    const bool window = std::endian::native == std::endian::little && end - q >= kNumberWindow;
    return window ? ReadNumber(q) : ReadNumberNearEnd(q, end);
  }
  const unsigned value = (d0 & (0u - one)) + ((d0 * 9 + d1) & (0u - two));
  return {pc::i32(value), int(one + two)};
}

// Nothing of a sequence under way: what a sequence taken whole assumes.
bool CleanGround() {
  if (AnsiParamCount != 1) return false;
  for (const AnsiParam& a : AnsiParams) {
    if (!a.Digits.empty()) return false;
  }
  return true;
}

// As that, and no slot marked defaulted, as every sequence leaves them.
bool CleanGroundUndefaulted() {
  if (!CleanGround()) return false;
  for (const AnsiParam& a : AnsiParams) {
    if (a.Defaulted) return false;
  }
  return true;
}

// Reads one at p (its ESC) without acting on it. False for anything else
// (split across writes, too long, malformed, or ending otherwise), which
// the states then take.
bool ParseWhole(const pc::u8* p, const pc::u8* end, Whole& w) {
  if (end - p < 3 || p[1] != '[') return false;
  for (pc::i32& v : w.values) v = 1;
  int slot = 0;
  const pc::u8* q = p + 2;
  for (;; ++q) {
    const Number n = ReadParam(q, end);
    if (n.digits > kMaxDigits) return false;
    q += n.digits;
    if (q == end) return false;
    if (n.digits > 0) w.values[slot] = n.value;
    if (slot == 0) w.first_given = n.digits > 0;
    if (*q != ';') break;
    // An empty parameter after a ";" makes this one a second ";" in a row.
    if ((slot > 0 && n.digits == 0) || slot + 1 == kAnsiMaxParams) return false;
    ++slot;
  }
  w.final_char = *q;
  if (!WholeFinal(w.final_char)) return false;
  w.count = slot + 1;
  w.after = q + 1;
  return true;
}

// The parameters of one taken, as taking them and resetting would leave
// them: no slot marked defaulted once the sequence is done. The slot count
// stays that of the sequence until it has been acted on. Where no slot is
// marked defaulted already, only the values change.
void TakeWholeUndefaulted(const Whole& w) {
  AnsiParams[0].Value = FirstValue(w.values[0], !w.first_given, w.final_char);
  for (int i = 1; i < kAnsiMaxParams; ++i) AnsiParams[i].Value = w.values[i];
  AnsiRaw.clear();
  AnsiParamCount = pc::u8(w.count);
}

void TakeWhole(const Whole& w) {
  for (AnsiParam& a : AnsiParams) a.Defaulted = false;
  TakeWholeUndefaulted(w);
}

// One at p acted on at once, leaving the emulator as the byte-by-byte
// states would. Returns the byte after it, or null.
const pc::u8* WholeSequence(const pc::u8* p, const pc::u8* end) {
  Whole w;
  if (!CleanGround() || !ParseWhole(p, end, w)) return nullptr;
  TakeWhole(w);
  Act(w.final_char);
  AnsiParamCount = 1;
  return w.after;
}


bool InWindow(const con::HeldCursor& c) {
  return c.col >= c.left && c.col <= c.right && c.row >= c.top && c.row <= c.bottom;
}

// The sequences acted on with the cursor held: colour, cursor moves, save
// and restore, and erasing from the cursor or the whole line.
bool HeldFinal(const Whole& w, const con::HeldCursor& c) {
  if (w.final_char != 'K') return w.final_char != 'J';
  const pc::i32 mode = FirstValue(w.values[0], !w.first_given, 'K');
  // The whole line with the cursor outside the window puts the cursor on
  // the line's start; that, and the other modes, the states do.
  return mode == 0 || (mode == 2 && InWindow(c));
}

void HeldGoto(con::HeldCursor& c, pc::i32 x, pc::i32 y) {
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  con::HeldGotoXY(c, int(x), int(y));
}

// As Act, for a sequence HeldFinal accepts.
void HeldAct(con::HeldCursor& c, pc::u8 final_char) {
  const pc::i32 p1 = AnsiParams[0].Value;
  const pc::i32 p2 = AnsiParams[1].Value;
  const int x = c.col - c.left + 1;
  const int y = c.row - c.top + 1;
  switch (final_char) {
    case 'm': AnsiSgr(); break;
    case 'H': case 'f': HeldGoto(c, p2, p1); break;
    case 'A': HeldGoto(c, x, y - p1); break;
    case 'B': HeldGoto(c, x, y + p1); break;
    case 'C': HeldGoto(c, x + p1, y); break;
    case 'D': HeldGoto(c, x - p1, y); break;
    case 's':
      AnsiSavedX = pc::u8(x);
      AnsiSavedY = pc::u8(y);
      break;
    case 'u': con::HeldGotoXY(c, AnsiSavedX, AnsiSavedY); break;
    case 'K':
      if (p1 == 0) {
        con::HeldClrEol(c);
      } else {
        con::HeldCursor line = c;
        line.col = line.left;
        con::HeldClrEol(line);
      }
      break;
    default: break;
  }
}

// Ground state, writing straight into video memory with no right-margin
// hold: text, CR, LF, BS and the usual sequences in one piece, taken with
// the cursor held rather than read and written through the BIOS data area
// at every step. Stops at the first byte it leaves to the states (FF, BEL,
// any other sequence); the cursor is back in the data area by then.
const pc::u8* HeldRun(const pc::u8* p, const pc::u8* end) {
  const bool clean = CleanGroundUndefaulted();  // no step here changes it
  con::HeldCursor c = con::HoldCursor();
  while (p < end) {
    const pc::u8 ch = *p;
    if (!EndsRun(ch)) {
      p = con::HeldText(c, p, end, kRunStops);
      continue;
    }
    if (ch == kEsc) {
      Whole w;
      if (!clean || !ParseWhole(p, end, w) || !HeldFinal(w, c)) break;
      TakeWholeUndefaulted(w);
      HeldAct(c, w.final_char);
      AnsiParamCount = 1;
      p = w.after;
      continue;
    }
    if (ch == kCr) {
      c.col = c.left;
    } else if (ch == kLf) {
      // A line scrolled in gets a black background, whatever is current.
      const pc::u8 attr = con::TextAttr();
      con::SetTextAttr(attr & 0x0F);
      con::HeldLineFeed(c);
      con::SetTextAttr(attr);
    } else if (ch == kBs) {
      if (c.col > c.left) --c.col;
    } else {
      break;  // FF and BEL
    }
    AnsiRaw.clear();
    ++p;
  }
  con::ReleaseCursor(c);
  return p;
}

}  // namespace

void AnsiReset() {
  AnsiRaw.clear();
  AnsiParamCount = 1;
  for (AnsiParam& p : AnsiParams) {
    p.Digits.clear();
    p.Defaulted = false;
  }
  AnsiState = kAnsiGround;
}

void AnsiEmulatorReset() {
  AnsiReset();
  for (AnsiParam& p : AnsiParams) p.Value = 0;
  AnsiReverse = AnsiBold = AnsiBlink = false;
  AnsiSavedX = AnsiSavedY = 1;
  AnsiScreenWidth = 80;
  AnsiScreenHeight = 25;
  AnsiModeLock = true;
  AnsiClearDefaultZero = false;
  AnsiReverseNoBlink = false;
  AnsiHoldRightMargin = false;
  CursorShape = 'U';
}

void AnsiWriteChar(pc::u8 ch) { AnsiWrite(std::string_view(reinterpret_cast<const char*>(&ch), 1)); }

void AnsiWrite(std::string_view text) {
  const pc::u8* p = reinterpret_cast<const pc::u8*>(text.data());
  const pc::u8* end = p + text.size();
  while (p < end) {
    if (AnsiState == kAnsiGround && !AnsiHoldRightMargin && con::DirectScreenWrites) {
      p = HeldRun(p, end);
      if (p == end) break;
    }
    switch (AnsiState) {
      case kAnsiGround:
        if (!AnsiHoldRightMargin && !EndsRun(*p)) {
          // A run of plain text goes to the console in one call; byte by
          // byte it would do the same (the raw buffer stays empty here).
          const pc::u8* run = p;
          p = TextRunEnd(p, end);
          con::WriteGlyphs(std::string_view(reinterpret_cast<const char*>(run), std::size_t(p - run)));
          break;
        }
        if (*p != kEsc) {
          GroundChar(*p++);
          break;
        }
        if (const pc::u8* after = WholeSequence(p, end)) {
          p = after;
          break;
        }
        AnsiRaw.clear();  // the ESC itself is not kept
        AnsiState = kAnsiEscape;
        if (++p == end) break;
        [[fallthrough]];
      case kAnsiEscape:
        AnsiRaw.Append(char(*p));
        if (*p++ != '[') {
          Malformed();
          break;
        }
        AnsiState = kAnsiBracket;
        if (p == end) break;
        [[fallthrough]];
      default:
        p = SequenceBytes(p, end);
        if (p < end) SequenceEnd(*p++);
        break;
    }
  }
}

void AnsiTakeParams(pc::u8 final_char) {
  for (AnsiParam& p : AnsiParams) {
    if (p.Digits.empty()) {
      p.Value = 1;
      p.Defaulted = true;
    } else {
      pc::i32 v = 0;
      for (std::size_t i = 0; i < p.Digits.size(); ++i) v = v * 10 + (p.Digits[i] - '0');
      p.Value = v;
    }
  }
  AdjustFirst(final_char);
}

void AnsiDispatch(pc::u8 final_char) {
  AnsiTakeParams(final_char);
  Act(final_char);
}

void AnsiSgr() {
  pc::u8 flags = pc::u8((AnsiReverse ? kSgrReverse : 0) | (AnsiBold ? kSgrBold : 0) | (AnsiBlink ? kSgrBlink : 0));
  const pc::u8 reverse_keep = AnsiReverseNoBlink ? 0x7F : 0xFF;
  pc::u8 attr = con::TextAttr();
  // Each step in selects rather than branches: the parameters of a colour
  // sequence follow no pattern a branch could guess.
  for (int i = 0; i < AnsiParamCount; ++i) {
    const pc::i32 v = AnsiParams[i].Value;
    const SgrStep& step = kSgrSteps[v >= 0 && v < kSgrKnown ? v : kSgrKnown];
    if (flags & kSgrReverse) attr = SwapNibbles(attr);  // undo the previous step's reverse
    attr = pc::u8((attr & step.keep) | step.set);
    flags = pc::u8((flags & step.keep_flags) | step.set_flags);
    const pc::u8 reversed = pc::u8(SwapNibbles(attr) & reverse_keep);
    attr = (flags & kSgrReverse) ? reversed : attr;
    attr |= (flags & kSgrBold) ? 0x08 : 0x00;
    attr |= (flags & kSgrBlink) ? 0x80 : 0x00;
  }
  AnsiReverse = flags & kSgrReverse;
  AnsiBold = flags & kSgrBold;
  AnsiBlink = flags & kSgrBlink;
  con::SetTextAttr(attr);
}

void SafeGotoXY(pc::i32 x, pc::i32 y) {
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  // The console ignores a target outside the window, so a huge count moves
  // nowhere rather than to the edge.
  con::GotoXY(int(x), int(y));
}

void ClearColumns(int a, int b) {
  con::GotoXY(a, con::WhereY());
  if (b == AnsiScreenWidth) {
    con::ClrEol();
    return;
  }
  // One space per column, handed over as runs of blanks.
  static constexpr char kBlanks[] = "                                                                                ";
  constexpr int kRun = int(sizeof kBlanks) - 1;
  for (int n = b - a + 1; n > 0; n -= kRun) con::WriteGlyphs(std::string_view(kBlanks, std::size_t(n < kRun ? n : kRun)));
}

void ClearRegion(int x1, int y1, int x2, int y2) {
  const int save_x = con::WhereX();
  const int save_y = con::WhereY();
  con::GotoXY(x1, y1);
  if (y1 == y2) {
    ClearColumns(x1, x2);
  } else {
    const int last_row = WindowHeight();
    ClearColumns(x1, AnsiScreenWidth);
    for (int r = y1 + 1; r <= y2 - 1 && r <= last_row; ++r) {
      con::GotoXY(1, r);
      ClearColumns(1, AnsiScreenWidth);
    }
    // An end row above the start (the cursor below row 25 of a tall
    // window) is no part of the region.
    if (y2 > y1 && y2 <= last_row) {
      con::GotoXY(1, y2);
      ClearColumns(1, x2);
    }
  }
  con::GotoXY(save_x, save_y);
}

void LocalClrScr() { con::ClrScr(); }
