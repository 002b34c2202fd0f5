// The door's program runtime: the exit-procedure chain, Halt, runtime
// errors and the I/O result.
#include "runtime.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/machine.h"
#include "platform/dos/dos.h"

namespace pc::rt {

ExitProcPtr ExitProc = nullptr;
int ExitCode = 0;
FarPtr ErrorAddr = kNil;
int InOutRes = 0;

void ResetTextRuntime();
void ResetHeapRuntime();

namespace {

// Set while Halt runs the chain, so a hang-up signal arriving then does not
// cut an exit procedure short.
bool g_halting = false;

ExitHook& Hook() {
  static ExitHook hook;
  return hook;
}

void DefaultExit(int level) {
  ShutdownMachine();
  std::exit(level & 0xFF);
}

std::string Hex4(u16 v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, v = u16(v >> 4)) s[std::size_t(i)] = kDigits[v & 0xF];
  return s;
}

// The runtime's own last words when an error address is still set.
void ReportRuntimeError() {
  TextRec& out = Output();
  if (out.mode != fmOutput) RewriteText(out);
  int saved = InOutRes;
  WriteLnText(out, "Runtime error " + std::to_string(ExitCode) + " at " + Hex4(ErrorAddr.seg) + ":" +
                       Hex4(ErrorAddr.ofs) + ".");
  InOutRes = saved;
}

// Runs whatever is left of the chain, then ends the process. A Halt or
// RunError from inside an exit procedure lands here again and simply goes
// on with the rest of the chain (the procedure that halted never resumes).
[[noreturn]] void Terminate() {
  g_halting = true;
  while (ExitProc != nullptr) {
    ExitProcPtr p = ExitProc;
    ExitProc = nullptr;
    p();
  }
  if (!ErrorAddr.IsNil()) ReportRuntimeError();
  g_halting = false;
  int level = ExitCode;
  if (Hook()) {
    Hook()(level);
  } else {
    DefaultExit(level);
  }
  // A hook that returns has not ended anything; end for it.
  DefaultExit(level);
  std::abort();
}

}  // namespace

// Code addresses are named relative to the start of the program image, so
// they are the same on every run of the same binary: the offset into the
// image is split as segment 1000h + bits 16-27 and offset bits 0-15.
// `addr2line -e quillon 0x<(SSSS-1000h)*10000h + OOOO>` finds the line.
extern "C" const char __ehdr_start[] __attribute__((weak));

FarPtr CodeAddress(const void* code) {
  std::uintptr_t base = reinterpret_cast<std::uintptr_t>(__ehdr_start);
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(code);
  std::uintptr_t rel = base != 0 && at >= base ? at - base : at;
  return FarPtr{u16(0x1000 + ((rel >> 16) & 0xFFF)), u16(rel & 0xFFFF)};
}

__attribute__((noinline)) FarPtr CallerAddress() { return CodeAddress(__builtin_return_address(0)); }

void SetExitHook(ExitHook hook) { Hook() = std::move(hook); }

[[noreturn]] void Halt(int level) {
  ExitCode = level;
  Terminate();
}

[[noreturn]] __attribute__((noinline)) void RunError(int code, FarPtr addr) {
  if (addr.IsNil()) addr = CodeAddress(__builtin_return_address(0));
  ExitCode = code;
  ErrorAddr = addr;
  Terminate();
}

int IOResult() {
  int r = InOutRes;
  InOutRes = 0;
  return r;
}

__attribute__((noinline)) void IOCheck() {
  if (InOutRes == 0) return;
  // The error is taken, not left pending: exit procedures that do file I/O
  // of their own must not trip over it again.
  int code = InOutRes;
  InOutRes = 0;
  RunError(code, CodeAddress(__builtin_return_address(0)));
}

namespace {
int g_signal_holds = 0;
int g_line_hangup_level = 0;
}  // namespace

void SetLineHangupLevel(int level) { g_line_hangup_level = level; }

void HoldSignals() { ++g_signal_holds; }

void ReleaseSignals() {
  if (g_signal_holds > 0 && --g_signal_holds == 0) PollSignals();
}

namespace {

// A hang-up request taken at a point: the door halts, unless the request
// is held or the door is already halting.
void EndOnHangup() {
  if (g_signal_holds > 0) return;
  bool line_hung_up = false;
  if (!TakeHangupRequest(&line_hung_up)) return;
  if (g_halting) return;
  Halt(line_hung_up ? g_line_hangup_level : 0);
}

// A DOS program's end (int 21h AH=4Ch runs the exit chain; a program
// ending through DOS's own terminate does not).
void HaltWithChain(u8 level) { Halt(level); }
void HaltWithoutChain(u8 level) {
  ExitProc = nullptr;
  ErrorAddr = kNil;
  Halt(level);
}

}  // namespace

void InstallRuntimeHooks() {
  SetHangupAction(EndOnHangup);
  dos::SetProgramEnd(dos::ProgramEnd{HaltWithChain, HaltWithoutChain});
}

void ResetRuntime() {
  ExitProc = nullptr;
  ExitCode = 0;
  ErrorAddr = kNil;
  InOutRes = 0;
  FileMode = 2;
  g_halting = false;
  g_signal_holds = 0;
  g_line_hangup_level = 0;
  Hook() = nullptr;
  ResetTextRuntime();
  ResetHeapRuntime();
  ResetSignalRuntime();
}

}  // namespace pc::rt
