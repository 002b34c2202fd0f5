// The door's terminal core: every character shown goes to the local screen
// and (remote mode) to the caller; every key comes from either side through
// one wait loop that keeps the monitor and the sysop keys running. On top
// sit the cursor and colour sequences and the bracketed field editor.
#pragma once
#include <string_view>

#include "platform/core/core.h"

// Key codes the kit acts on. Local extended keys are their scan code plus
// 80h; the caller's cursor and editing sequences map onto the same codes.
enum : pc::u8 {
  kKeyBackspace = 0x08,
  kKeyEnter = 0x0D,
  kKeyEsc = 0x1B,
  kKeyF1 = 0xBB,
  kKeyF10 = 0xC4,
  kKeyHome = 0xC7,
  kKeyUp = 0xC8,
  kKeyLeft = 0xCB,
  kKeyRight = 0xCD,
  kKeyEnd = 0xCF,
  kKeyDown = 0xD0,
  kKeyDel = 0xD3,
  kKeyPgUp = 0xC9,
  kKeyPgDn = 0xD1,
  kKeyIns = 0xD2,
};

// ---- output -----------------------------------------------------------------

// Tests carrier, expands pipe codes, macros and @X codes, then shows the
// text locally and sends it to the caller. The text is cut to 255.
void DoorPrint(std::string_view text);
// As DoorPrint, but the text is shown exactly as it is: no codes or macros
// expanded. For what a caller typed, which must never act on his screen,
// the sysop's or the board's.
void DoorPrintPlain(std::string_view text);
// As DoorPrint with CR LF appended after expansion (cut at 255, so a long
// text loses one or both line-end bytes).
void DoorPrintLn(std::string_view text);
void DoorNewLine();
// One byte to the caller only, waiting for room in the transmit buffer.
void DoorSendChar(pc::u8 b);
// The text to the local screen only; in quiet mode its bells are removed
// first (in place, so the caller does not get them either).
void LocalEcho(pc::String& text);

// The caller's window width as his terminal reported it, once his line has
// stopped waiting for what it asked at connect (half a second at most);
// 0 in local mode or when his terminal does not say.
int DoorCallerColumns();

void DoorGotoXY(pc::u8 column, pc::u8 row);
void DoorClrScr();
void DoorSaveCursor();
void DoorRestoreCursor();
// Colour sequences are sent only while AnsiOn; the cursor ones always.
void DoorTextColor(pc::u8 colour);
void DoorTextBackground(pc::u8 colour);

// True when carrier is watched and the caller's line has none. A port that
// was never opened has no carrier.
bool DoorNoCarrier();
// "No carrier..." on standard output, then error level 99.
[[noreturn]] void DoorCarrierLost();

// ---- input --------------------------------------------------------------------

bool DoorKeyPressed();
pc::u8 LocalReadKey();
// The local key LocalReadKey would give next, left in the buffer; false
// when none is waiting.
bool LocalKeyWaiting(pc::u8& key);
pc::u8 DoorWaitKey();
// The caller's keys decoded: cursor and editing sequences (Home, End, Ins,
// Del as the VT-type and ANSI-BBS terminals send them) become the local
// keys' codes and any other sequence is dropped whole, however its bytes
// were spaced, if no more than about 100 ms apart; DEL (7Fh) is Backspace
// and an LF that does not follow a CR is Enter (a CR right after such an
// LF is the other half of that Enter).
pc::u8 DoorReadKey();
// Whether the key last read is an extended key (a local key without a
// character, or a caller's decoded sequence) rather than a character: a
// caller's CP437 character and a local key may share a code (a box corner and
// PgUp are both C9h).
bool DoorKeyWasExtended();
void ReadCallerByte(pc::u8& key);
// Moves the BIOS keyboard buffer's head to its tail with interrupts off.
void DiscardLocalTypeAhead();
void DoorFlushInput();
void DoorFlushOutput();
void DoorFlushAll();
void DoorIdle();

// Edits one field of `max_length` cells at the cursor. Enter stores the
// edit; ESC keeps the value the field started with.
void DoorInputField(pc::String& text, pc::u8 max_length, pc::u8 start_empty, pc::u8 upper_case,
                    pc::u8 fill);

// ---- test hook ------------------------------------------------------------------

// Forgets what the caller's last byte was (a fresh session).
void DoorInputReset();

// Sees every text LocalEcho hands to the local screen, after quiet-mode
// processing. Nil by default.
using DoorEchoTap = void (*)(std::string_view text);
void SetDoorEchoTap(DoorEchoTap tap);
