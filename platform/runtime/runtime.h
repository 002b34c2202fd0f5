// What the program's runtime gave it: the exit-procedure chain, Halt, runtime
// errors with an address, the I/O result and I/O checks, typed record files,
// a text-file layer with driver hooks, and a heap error handler.
#pragma once
#include <errno.h>
#include <signal.h>

#include <functional>
#include <string_view>

#include "platform/core/hangup.h"
#include "platform/core/types.h"

namespace pc::rt {

// ---- exit chain and halting ------------------------------------------------

// The exit procedure in force. Halt runs it after clearing it; a procedure
// re-chains by putting its saved predecessor back. The last registered
// runs first.
using ExitProcPtr = void (*)();
extern ExitProcPtr ExitProc;
// The error level Halt will end with; a runtime error's number.
extern int ExitCode;
// Where a runtime error happened; nil after a normal Halt.
extern FarPtr ErrorAddr;

// Runs the exit chain once, then ends the process through the exit hook.
[[noreturn]] void Halt(int level);
// Raises runtime error `code` at `addr` (a code location it can name, or a
// made-up one): ExitCode = code, ErrorAddr = addr, then the exit chain.
[[noreturn]] void RunError(int code, FarPtr addr = FarPtr{0, 0});
// The address RunError uses when none is given: a per-call-site address
// derived from the return address, in segment:offset form.
FarPtr CallerAddress();
// The segment:offset form of a code address: the offset into the program
// image as segment 1000h + bits 16-27 and offset bits 0-15, the same on
// every run of one binary (so addr2line finds it).
FarPtr CodeAddress(const void* code);

// How the process ends once the chain has run. Default: the host's exit
// with the level (after "Runtime error N at SSSS:OOOO." when ErrorAddr is
// set, as the runtime printed it). Tests replace it with one that throws.
using ExitHook = std::function<void(int level)>;
void SetExitHook(ExitHook hook);
void ResetRuntime();  // chain empty, codes cleared, default hook

// ---- I/O result -----------------------------------------------------------

extern int InOutRes;
// Returns the pending I/O error and clears it.
int IOResult();
// The I/O check the compiler put after each I/O call with {$I+}: a pending
// error becomes runtime error InOutRes.
void IOCheck();

// ---- typed record files ---------------------------------------------------

// File modes as the runtime keeps them.
enum : u16 { fmClosed = 0xD7B0, fmInput = 0xD7B1, fmOutput = 0xD7B2, fmInOut = 0xD7B3 };

// The open mode for Reset of a record file (the DOS open mode byte).
extern u8 FileMode;

struct FileRec {
  u16 handle = 0;
  u16 mode = fmClosed;
  u16 rec_size = 128;
  char name[80] = {};
};

void Assign(FileRec& f, std::string_view name);
void Reset(FileRec& f, u16 rec_size);    // open with FileMode; sets InOutRes
void Rewrite(FileRec& f, u16 rec_size);  // create
void Seek(FileRec& f, u32 record);
void BlockRead(FileRec& f, void* buf, u16 records);   // short read: InOutRes 100
void BlockWrite(FileRec& f, const void* buf, u16 records);  // short write: 101
void Close(FileRec& f);

// ---- text files -------------------------------------------------------------

struct TextRec;
// A driver operation: returns 0 or an I/O error code.
using TextFunc = int (*)(TextRec&);

struct TextRec {
  u16 handle = 0xFFFF;
  u16 mode = fmClosed;
  u16 buf_size = 128;
  u16 private_ = 0;
  u16 buf_pos = 0;
  u16 buf_end = 0;
  u8* buf_ptr = nullptr;
  TextFunc open_func = nullptr;
  TextFunc inout_func = nullptr;
  TextFunc flush_func = nullptr;
  TextFunc close_func = nullptr;
  u8 user_data[16] = {};
  char name[80] = {};
  u8 buffer[128] = {};
};

// Assign with the runtime's own DOS driver.
void AssignText(TextRec& t, std::string_view name);
// Between Assign and opening: the file's bytes go through `buf` (the
// caller's, kept as long as the file is open), `size` bytes a DOS call
// instead of the record's own 128.
void SetTextBuf(TextRec& t, u8* buf, u16 size);
// Opening calls open_func with mode set to fmInput (Reset), fmOutput
// (Rewrite) or fmInOut (Append, which the driver turns into fmOutput).
void ResetText(TextRec& t);
void RewriteText(TextRec& t);
void AppendText(TextRec& t);
void CloseText(TextRec& t);
void FlushText(TextRec& t);

bool EofText(TextRec& t);  // no byte left (Ctrl-Z counts as the end)
int PeekChar(TextRec& t);  // next byte without taking it, or -1 at the end
int ReadChar(TextRec& t);  // next byte, or -1 at the end
// Takes up to `limit` bytes of the line's text into `out`, stopping before
// a CR, LF or Ctrl-Z and at the end of what the buffer holds (the next
// byte comes through PeekChar or ReadChar, which refill it). Answers how
// many were taken.
std::size_t ReadLineText(TextRec& t, char* out, std::size_t limit);
void WriteText(TextRec& t, std::string_view s);
void WriteLnText(TextRec& t, std::string_view s);  // s, then CR LF

// Standard output (the runtime's Output file, DOS handle 1).
TextRec& Output();
void WriteOutput(std::string_view s);

// ---- heap -------------------------------------------------------------------

// The heap error handler: called when an allocation fails; returning 1 makes
// the allocation yield nil, 0 makes it runtime error 203.
using HeapErrorFunc = int (*)(u16 size);
extern HeapErrorFunc HeapError;
void* GetMem(u16 size);
void FreeMem(void* p, u16 size);
// Tests: make the next `n` allocations fail as if the heap were full.
void SimulateHeapFull(int n);

// ---- host signals -------------------------------------------------------------

// SIGSEGV/SIGBUS -> runtime error 216, SIGFPE -> 200; SIGHUP, SIGTERM and
// SIGINT make the hang-up request (platform/core/hangup.h), which ends the
// door through the exit chain at the next service point (Halt(0); a SIGHUP
// with the level SetLineHangupLevel set).
void InstallSignalHandlers();
// Puts the runtime's answers into the floors below: a hang-up request
// taken at a point halts the door, and a DOS program's end ends it.
void InstallRuntimeHooks();
// The level a SIGHUP ends the door with (SIGTERM and SIGINT: always 0). 0
// until set: a board that carries the caller on the door's own streams
// sends SIGHUP when he drops, and then it is his carrier lost.
void SetLineHangupLevel(int level);
// While held, a request waits instead of ending the door at the next
// service point (the DOS shell's swap must read the door back in and
// remove its file first); the last release lets a waiting one end it.
void HoldSignals();
void ReleaseSignals();

}  // namespace pc::rt
