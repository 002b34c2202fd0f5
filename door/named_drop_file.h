// QUILLON_DROPFILE=PATH: the door started by a board of today, which writes
// a DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF in place of PC-Express's binary
// records. The door builds its UserRecord and BoardConfig from that file in
// memory, so everything after start-up works as with the board's own.
#pragma once

// When QUILLON_DROPFILE names a file: reads it, fills the UserRecord, the
// BoardConfig and DoorState as reading the board's records does, puts the
// caller's line behind its COM port, and answers true. A file that cannot
// be read or used ends the door (level 2) with a message naming it and
// what is wrong; nothing is guessed. False when the variable is not set.
bool ReadNamedDropFile();
// Whether QUILLON_DROPFILE was set (the PC-Express files are then neither
// read nor written), and whether the file it names serves the call.
bool NamedDropFileGiven();
bool NamedDropFileInUse();
// At exit: the time left, and a security level the sysop changed, go back
// where the file's format carries them (DOOR.SYS lines 15, 18 and 19),
// every other byte as it was. False when the file could not be written
// (reported).
bool WriteBackNamedDropFile();
