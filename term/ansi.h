// The local ANSI emulator: renders the door's output on the local console,
// acting on cursor, erase and colour sequences and showing everything else
// as text; and the small local-console routines around it (cursor shape,
// absolute cursor position, Shift test, beep).
#pragma once
#include <string_view>

#include "platform/core/core.h"

// Parser states.
enum : pc::u8 {
  kAnsiGround = 0,     // plain text
  kAnsiEscape = 1,     // after ESC
  kAnsiBracket = 2,    // after ESC "["
  kAnsiSemicolon = 3,  // after ";"
  kAnsiNumber = 4,     // inside a number
};

struct AnsiParam {
  pc::PStr<5> Digits;  // further digits are dropped
  pc::i32 Value = 0;
  bool Defaulted = false;
};

constexpr int kAnsiMaxParams = 5;

// Emulator state: one instance, fixed size.
extern pc::u8 AnsiState;
extern pc::PStr<10> AnsiRaw;  // bytes since the ESC; the eleventh on are lost
extern AnsiParam AnsiParams[kAnsiMaxParams];
extern pc::u8 AnsiParamCount;  // slots in use, 1..5
extern bool AnsiReverse;
extern bool AnsiBold;
extern bool AnsiBlink;
extern pc::u8 AnsiSavedX;
extern pc::u8 AnsiSavedY;
extern pc::u16 AnsiScreenWidth;
extern pc::u16 AnsiScreenHeight;

// Settings.
extern bool AnsiModeLock;          // "h"/"l" ignored rather than switching modes
extern bool AnsiClearDefaultZero;  // missing "J"/"K" parameter: 0 instead of 2
extern bool AnsiReverseNoBlink;    // reverse video clears the blink bit
extern bool AnsiHoldRightMargin;   // the last column does not advance the cursor

// The last shape letter other than "N" given to SetCursorShape.
extern char CursorShape;

// The door's output on the local screen. Straight into video memory, the
// usual bytes take the fast path beside the parser's table.
void AnsiWrite(std::string_view text);
// The same through the table alone, a byte at a time: what AnsiWrite must
// leave on the screen and in the emulator, byte for byte.
void AnsiWritePlain(std::string_view text);
void AnsiWriteChar(pc::u8 ch);
// Empties the sequence buffer and the parameter slots; back to ground state.
void AnsiReset();
// Every emulator field and setting, and CursorShape, to its initial value
// (start-up and tests).
void AnsiEmulatorReset();

// The steps of a finished sequence, exposed for the status bar and tests.
void AnsiTakeParams(pc::u8 final_char);
void AnsiDispatch(pc::u8 final_char);
void AnsiSgr();

// Window-relative cursor moves and clears as the emulator does them.
void SafeGotoXY(pc::i32 x, pc::i32 y);
void ClearColumns(int a, int b);
void ClearRegion(int x1, int y1, int x2, int y2);
void LocalClrScr();

// Hardware cursor shape by letter: "B" block, "U" underline, "H" half
// block, "N" hidden; other letters do nothing.
void SetCursorShape(char letter);
void HideCursor();
void ShowCursor();
// 1-based absolute screen position through the video BIOS, page 0; ignores
// the console window.
void BiosGotoXY(pc::u8 column, pc::u8 row);
bool ShiftKeyDown();
void LocalBeep();
