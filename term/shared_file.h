// The kit's own text-file driver: files opened with a DOS sharing mode, so
// a screen another node has open can still be read. It plugs into the
// runtime's text-file layer through the record's operation pointers.
#pragma once
#include <string_view>

#include "platform/core/core.h"
#include "platform/runtime/runtime.h"

// The DOS open mode of every record-file open, and the sharing bits of the
// shared driver: bits 0-2 access, bits 4-6 sharing. 02h at start and exit.
extern pc::u8 FileOpenMode;

// Sets FileOpenMode to 02h (read/write) plus 40h deny none, 20h deny
// write, 30h deny read or 10h deny both.
void SetFileSharing(bool allow_read, bool allow_write);

// Sets the sharing mode and prepares the file closed, with SharedOpen as
// its open operation. The name is cut to 79 characters.
void AssignShared(pc::rt::TextRec& file, std::string_view name, bool allow_read, bool allow_write);

// The driver operations the text-file layer calls.
int SharedOpen(pc::rt::TextRec& file);
int SharedRead(pc::rt::TextRec& file);
int SharedWrite(pc::rt::TextRec& file);
int SharedClose(pc::rt::TextRec& file);

// 1 closed, 2 input, 3 output, 4 input and output, 0 anything else.
pc::u8 SharedFileState(const pc::rt::TextRec& file);

// The DOS open mode SharedOpen computed (kept in the record's user data).
pc::u16 SharedOpenMode(const pc::rt::TextRec& file);
