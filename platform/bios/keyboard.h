// The BIOS keyboard: a 16-word ring at 40:1E with head and tail words at
// 40:1A/40:1C, the shift-flag byte at 40:17, and int 16h 00h/01h/02h. Keys
// come from the sysop's terminal (or a stdin byte stream) through the key
// decoder, or from tests.
#pragma once
#include <string_view>

#include "platform/core/types.h"

namespace pc {

// A keystroke as int 16h gives it: character in the low byte, scan code in
// the high byte; the shift flags that go with it.
struct KeyStroke {
  u8 ch = 0;
  u8 scan = 0;
  u8 shift = 0;  // 40:17 bits: 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

void KeyboardInit();

// Puts a keystroke at the tail of the BIOS buffer; false when it is full.
bool BiosKeyPut(const KeyStroke& k);
bool BiosKeyAvailable();   // int 16h AH=01h
KeyStroke BiosReadKey();   // int 16h AH=00h (waits, idling)
// int 16h AH=01h: the next keystroke without taking it; false when none.
bool BiosPeekKey(KeyStroke& k);
u8 BiosShiftFlags();       // int 16h AH=02h

// The keyboard's side of the key source (the sysop's terminal, a byte
// stream on stdin): a short queue of decoded keystrokes that wait to enter
// the BIOS buffer, and the word that the source has reached its end and
// nothing more will be queued.
void KeyboardQueueKey(const KeyStroke& k);
bool KeyboardHoldsKeys();
void KeyboardNoteSourceEnded();

// True once the local keys came from a stream that has ended (a script's
// pipe, /dev/null, a terminal that went away) and every keystroke it gave
// has been read: no local key will ever come again.
bool KeyboardInputEnded();
// Says so on the host's standard error: the last word of a scripted run
// that ends for want of keys.
void KeyboardReportEnded();

// True when the keys come from a byte stream on stdin (a pipe, a file): a
// script's keys, each one an answer.
bool KeysFromStream();

// Tests: host terminal bytes as the sysop would type them; decoded like
// terminal input and queued, entering the BIOS buffer one at a time as the
// program asks for keys.
void InjectKeys(std::string_view host_bytes);
// Tests: a keystroke queued directly.
void InjectKeyStroke(const KeyStroke& k);

}  // namespace pc
