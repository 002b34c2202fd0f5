// The local ANSI emulator's parser: one table of states, each a list of
// byte ranges with the handler that takes the byte and the state that
// follows. Every byte is recorded first (the first ten after an ESC), then
// handled by the first row of its state that holds it.
#include "platform/bios/bios.h"
#include "term/ansi.h"
#include "term/ansi_controls.h"
#include "term/ansi_fast.h"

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

// ---- Ground: text and the control bytes the emulator acts on. Each
// leaves the record empty.

bool InLastColumn() { return con::WindowLeft() + con::WhereX() - 1 == con::WindowRight(); }

void Print(pc::u8 ch) {
  // Held on the last column, a glyph's cursor goes back onto it; CR and BS
  // move within the row.
  const bool hold = AnsiHoldRightMargin && ch != kCr && ch != kBs && InLastColumn();
  // As a string, so that a glyph goes where the fast path's text goes, a
  // cursor right of the window included (the next row's start).
  const char c = char(ch);
  con::Write(std::string_view(&c, 1));
  if (hold) SafeGotoXY(con::WindowRight() - con::WindowLeft() + 1, con::WhereY() - 1);
  AnsiRaw.clear();
}

// A line scrolled in gets a black background, whatever is current.
void LineFeed(pc::u8) {
  const pc::u8 attr = con::TextAttr();
  con::SetTextAttr(attr & 0x0F);
  con::Write(kLf);
  con::SetTextAttr(attr);
  AnsiRaw.clear();
}

void FormFeed(pc::u8) {
  LocalClrScr();
  AnsiRaw.clear();
}

void Bell(pc::u8) {
  LocalBeep();
  AnsiRaw.clear();
}

void Forget(pc::u8) { AnsiRaw.clear(); }  // the ESC itself is not kept

// ---- Inside a sequence.

void Keep(pc::u8) {}

// Not a sequence after all: what came after the ESC is shown as it is,
// Write acting on BEL, BS, CR and LF as always.
void Malformed(pc::u8) {
  for (std::size_t i = 0; i < AnsiRaw.size(); ++i) con::Write(AnsiRaw[i]);
  AnsiReset();
}

void Digit(pc::u8 ch) { AnsiParams[AnsiParamCount - 1].Digits.Append(char(ch)); }

// A sixth parameter makes the sequence malformed.
void NextParam(pc::u8 ch) {
  if (AnsiParamCount == kAnsiMaxParams) {
    Malformed(ch);
    return;
  }
  ++AnsiParamCount;
}

void Final(pc::u8 ch) {
  AnsiDispatch(ch);
  AnsiReset();
}

// ---- The table.

constexpr pc::u8 kStay = 0xFF;  // the state does not change

struct Transition {
  pc::u8 first, last;
  void (*handler)(pc::u8);
  pc::u8 next;
};

constexpr Transition kGround[] = {
    {kEsc, kEsc, Forget, kAnsiEscape},
    {kLf, kLf, LineFeed, kAnsiGround},
    {kFf, kFf, FormFeed, kAnsiGround},
    {kBel, kBel, Bell, kAnsiGround},
    {0x00, 0xFF, Print, kAnsiGround},
};

constexpr Transition kEscape[] = {
    {'[', '[', Keep, kAnsiBracket},
    {0x00, 0xFF, Malformed, kAnsiGround},
};

// After "[" and inside a number.
constexpr Transition kParams[] = {
    {'0', '9', Digit, kAnsiNumber},
    {'=', '=', Keep, kStay},  // private-mode markers: accepted, ignored
    {'?', '?', Keep, kStay},
    {';', ';', NextParam, kAnsiSemicolon},
    {0x00, 0xFF, Final, kAnsiGround},
};

// After ";": a second one in a row is malformed.
constexpr Transition kSemicolon[] = {
    {'0', '9', Digit, kAnsiNumber},
    {'=', '=', Keep, kStay},
    {'?', '?', Keep, kStay},
    {';', ';', Malformed, kAnsiGround},
    {0x00, 0xFF, Final, kAnsiGround},
};

struct State {
  const Transition* rows;
};

// Indexed by AnsiState.
constexpr State kStates[] = {
    {kGround},     // kAnsiGround
    {kEscape},     // kAnsiEscape
    {kParams},     // kAnsiBracket
    {kSemicolon},  // kAnsiSemicolon
    {kParams},     // kAnsiNumber
};

// Every state's last row holds every byte, so the search ends there.
const Transition& RowFor(const Transition* rows, pc::u8 ch) {
  while (ch < rows->first || ch > rows->last) ++rows;
  return *rows;
}

void Step(pc::u8 ch) {
  AnsiRaw.Append(char(ch));  // the eleventh on are lost
  const Transition& t = RowFor(kStates[AnsiState].rows, ch);
  if (t.next != kStay) AnsiState = t.next;
  t.handler(ch);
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

void AnsiWriteChar(pc::u8 ch) { Step(ch); }

void AnsiWritePlain(std::string_view text) {
  for (char c : text) Step(pc::u8(c));
}

void AnsiWrite(std::string_view text) {
  const pc::u8* p = reinterpret_cast<const pc::u8*>(text.data());
  const pc::u8* const end = p + text.size();
  while (p < end) {
    if (AnsiFastApplies()) {
      p = AnsiFastRun(p, end);
      if (p == end) break;
    }
    Step(*p++);  // what the fast path leaves, and every byte inside a sequence
  }
}
