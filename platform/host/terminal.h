// The sysop's terminal, or a byte stream on stdin, as the source of keys.
#pragma once
#include "platform/bios/keyboard.h"

namespace pc {

// Connects the sysop's terminal (raw mode) or, when stdin is not a tty, the
// stdin byte stream as the source of keys. Called by Boot when not headless.
void KeyboardAttachHost();

// Async-signal-safe: puts the sysop's terminal back into the mode it had
// before boot (called from fatal signal handlers; a no-op when headless).
void RestoreHostTerminalNow();

}  // namespace pc

namespace pc::host {

// How long a terminal must stay silent after ESC (or an unfinished
// sequence) for it to count as a key of its own.
constexpr int kKeyPauseMicros = 50000;

// Connects descriptor fd as the key source of the booted machine: a
// terminal is put into raw mode (given back at shutdown and by
// RestoreHostTerminalNow) and read as the sysop types; anything else is
// read as a byte stream, no further than the next keystroke. Either way
// the keys enter the BIOS buffer one at a time as the program takes them.
// KeyboardAttachHost does this for stdin.
void AttachHostKeys(int fd, int pause_micros = kKeyPauseMicros);
bool HostKeysAttached();

// While a child program owns the terminal (a DOS shell): the terminal's own
// mode is given back and nothing is read; Resume takes it again.
void HostKeysSuspend();
void HostKeysResume();

}  // namespace pc::host
