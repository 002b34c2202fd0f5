// What a finished sequence does: one row per final character, naming how
// its first parameter defaults and the action it takes on the local
// screen; colour (SGR), cursor moves, erasing and the mode switch.
#include <array>

#include "platform/bios/bios.h"
#include "term/ansi.h"
#include "term/ansi_finals.h"
#include "term/text_helpers.h"

namespace con = pc::LocalConsole;

namespace {

// How the first parameter is read for a final character.
enum class First : pc::u8 {
  kAsGiven,
  kEraseMode,  // missing: the whole screen or line (or from the cursor, by setting)
  kCount,      // 0 moves one, as a missing count does
};

struct FinalRow {
  pc::u8 ch;
  First first;
  void (*act)(pc::i32 p1, pc::i32 p2);
};

int WindowHeight() { return con::WindowBottom() - con::WindowTop() + 1; }

void Goto(pc::i32 p1, pc::i32 p2) { SafeGotoXY(p2, p1); }
void Up(pc::i32 n, pc::i32) { SafeGotoXY(con::WhereX(), con::WhereY() - n); }
void Down(pc::i32 n, pc::i32) { SafeGotoXY(con::WhereX(), con::WhereY() + n); }
void Right(pc::i32 n, pc::i32) { SafeGotoXY(con::WhereX() + n, con::WhereY()); }
void Left(pc::i32 n, pc::i32) { SafeGotoXY(con::WhereX() - n, con::WhereY()); }

void EraseScreen(pc::i32 mode, pc::i32) {
  const int x = con::WhereX(), y = con::WhereY();
  switch (mode) {
    case 0: ClearRegion(x, y, AnsiScreenWidth, AnsiScreenHeight); break;
    case 1: ClearRegion(1, 1, x, y); break;
    case 2: LocalClrScr(); break;
    default: break;
  }
}

void EraseLine(pc::i32 mode, pc::i32) {
  const int x = con::WhereX(), y = con::WhereY();
  switch (mode) {
    case 0: con::ClrEol(); break;
    case 1: ClearRegion(1, y, x, y); break;
    case 2: ClearRegion(1, y, AnsiScreenWidth, y); break;
    default: break;
  }
}

// "h" and "l" alike: a text mode 0-3, unless the modes are locked.
void SetMode(pc::i32 mode, pc::i32) {
  if (AnsiModeLock || mode < 0 || mode > 3) return;
  con::SetVideoMode(int(mode));
  AnsiScreenWidth = mode <= 1 ? 40 : 80;
}

void Colour(pc::i32, pc::i32) { AnsiSgr(); }

void Save(pc::i32, pc::i32) {
  AnsiSavedX = pc::u8(con::WhereX());
  AnsiSavedY = pc::u8(con::WhereY());
}

void Restore(pc::i32, pc::i32) { con::GotoXY(AnsiSavedX, AnsiSavedY); }

constexpr FinalRow kFinals[] = {
    {'H', First::kAsGiven, Goto},        {'f', First::kAsGiven, Goto},
    {'A', First::kCount, Up},            {'B', First::kCount, Down},
    {'C', First::kCount, Right},         {'D', First::kCount, Left},
    {'J', First::kEraseMode, EraseScreen}, {'K', First::kEraseMode, EraseLine},
    {'h', First::kAsGiven, SetMode},     {'l', First::kAsGiven, SetMode},
    {'m', First::kAsGiven, Colour},      {'s', First::kAsGiven, Save},
    {'u', First::kAsGiven, Restore},
};

// Each byte's row in kFinals, plus one; 0 for a byte no row names.
constexpr std::array<pc::u8, 256> MakeFinalIndex() {
  std::array<pc::u8, 256> index{};
  for (std::size_t i = 0; i < std::size(kFinals); ++i) index[kFinals[i].ch] = pc::u8(i + 1);
  return index;
}
constexpr auto kFinalIndex = MakeFinalIndex();

const FinalRow* FindFinal(pc::u8 ch) { return kFinalIndex[ch] ? &kFinals[kFinalIndex[ch] - 1] : nullptr; }

// A final no row names: the bytes after the ESC go to the screen, FF and
// BEL acting as the emulator's own clear and beep.
void ShowUnhandled() {
  for (std::size_t i = 0; i < AnsiRaw.size(); ++i) {
    const pc::u8 ch = AnsiRaw[i];
    if (ch == 12) {
      LocalClrScr();
    } else if (ch == 7) {
      LocalBeep();
    } else {
      con::Write(ch);
    }
  }
}

// ---- SGR: each parameter's step as the bits of the attribute it keeps and
// sets, and of the three flags; reverse is undone before each step and
// done again after it.
constexpr pc::u8 kSgrReverse = 1;
constexpr pc::u8 kSgrBold = 2;
constexpr pc::u8 kSgrBlink = 4;

struct SgrStep {
  pc::u8 keep, set, keep_flags, set_flags;
};

constexpr int kSgrKnown = 48;  // parameters from this on change nothing

constexpr pc::u8 PcColorOfAnsi(int n) { return pc::u8(AnsiColorOrder[n] - '0'); }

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

pc::u8 SwapNibbles(pc::u8 a) { return pc::u8((a << 4) | (a >> 4)); }

}  // namespace

pc::i32 AnsiFirstParam(pc::u8 final_char, pc::i32 value, bool defaulted) {
  const FinalRow* row = FindFinal(final_char);
  const First first = row ? row->first : First::kAsGiven;
  if (first == First::kEraseMode && defaulted) return AnsiClearDefaultZero ? 0 : 2;
  if (first == First::kCount && value == 0) return 1;
  return value;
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
  AnsiParams[0].Value = AnsiFirstParam(final_char, AnsiParams[0].Value, AnsiParams[0].Defaulted);
}

void AnsiDispatch(pc::u8 final_char) {
  AnsiTakeParams(final_char);
  const FinalRow* row = FindFinal(final_char);
  if (row) {
    row->act(AnsiParams[0].Value, AnsiParams[1].Value);
  } else {
    ShowUnhandled();
  }
}

void AnsiSgr() {
  pc::u8 flags = pc::u8((AnsiReverse ? kSgrReverse : 0) | (AnsiBold ? kSgrBold : 0) | (AnsiBlink ? kSgrBlink : 0));
  const pc::u8 reverse_keep = AnsiReverseNoBlink ? 0x7F : 0xFF;
  pc::u8 attr = con::TextAttr();
  // Selects rather than branches: a colour sequence's parameters follow no
  // pattern a branch could guess.
  for (int i = 0; i < AnsiParamCount; ++i) {
    const pc::i32 v = AnsiParams[i].Value;
    const SgrStep& step = kSgrSteps[v >= 0 && v < kSgrKnown ? v : kSgrKnown];
    if (flags & kSgrReverse) attr = SwapNibbles(attr);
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
