// EXEC (4B00h) of host programs and the calls around it: the child's
// return code (4Dh), handle duplication (45h, 46h), the remote test of a
// handle (440Ah), file name parsing into an FCB (29h), and DOS's own
// COMMAND.COM, which is the host's shell.
#include <cstdlib>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dos.h"
#include "dos_internal.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/host/child_process.h"
#include "platform/host/descriptors.h"
#include "platform/host/host_files.h"
#include "platform/host/screen_view.h"
#include "platform/host/terminal.h"

namespace pc::dos {

namespace {

// Drives count from zero, so 2 is C:, just as Exec spells the letter with 'A' + res.drive.
constexpr u8 kDriveC = 2;
constexpr u8 kFreeSlot = 0xFF;
constexpr int kHandleSlots = 20;
// DOS keeps an environment under 32 KiB.
constexpr u32 kEnvironmentMax = 0x8000;
// A child gets at least its PSP and a paragraph.
constexpr u16 kChildMinimum = 0x11;
// These end up in the high byte of what 4Dh answers: a break with code 0 reads as 0100h.
constexpr u8 kHowBreak = 1;
constexpr u8 kHowCritical = 2;
constexpr u8 kHowResident = 3;
constexpr int kSigInt = 2;

// A program that lives inside this process. Exec compares `host` with the resolved host path and,
// on a match, calls `run` with the child's PSP segment instead of starting a host process.
struct InternalProgram {
  std::string host;
  std::function<ChildEnd(u16)> run;
};

// What the interrupt handler and Exec share. `return_code` holds the way the child ended in its
// high byte and its exit code in the low one; `programs` has at most one entry per host path.
struct ExecState {
  FarPtr previous_int21;
  u16 return_code = 0;
  std::vector<InternalProgram> programs;
};
constinit ExecState g_exec;

// Only ASCII letters change, whatever the locale; bytes from 80h up pass through as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Upper(x) == Upper(y);
         });
}

bool Exists(const std::string& host) {
  host::FileInfo info;
  return host::StatPath(host, info) == host::FileError::kNone;
}

// The host program COMMAND.COM runs.
std::string CommandProcessorHost() {
  // QUILLON_COMSPEC goes before COMSPEC, and a variable that leads to no program falls through to
  // the next choice.
  for (const char* var : {"QUILLON_COMSPEC", "COMSPEC"}) {
    std::string p = host::FindHostProgram(host::GetEnv(var));
    if (!p.empty()) return p;
  }
  return host::FindHostProgram("/bin/sh");
}

constexpr std::string_view kCommandCom = "COMMAND.COM";

bool InBootRoot(const internal::Resolved& dir) { return dir.drive == kDriveC && dir.parts.empty(); }

// ---- FCB names ------------------------------------------------------------------

bool IsBlank(u8 c) { return c == ' ' || c == '\t'; }
// Control characters count as ends too, so a scan stops at a NUL or a carriage return without a
// length being given.
bool EndsName(u8 c) {
  return c < 0x20 || IsBlank(c) || std::string_view("./\\\"[]:|<>+=;,").find(char(c)) != std::string_view::npos;
}

// One field of an FCB name from p on: up to `width` characters, "*" filling
// it with "?"; characters past the width are passed over.
bool ParseField(FarPtr& p, FarPtr field, u16 width) {
  bool wild = false;
  u16 n = 0;
  while (!EndsName(Peek8(p))) {
    u8 c = Peek8(p);
    if (c == '*') {
      while (n < width) Poke8(field.Plus(n++), '?');
      wild = true;
    } else if (n < width) {
      Poke8(field.Plus(n++), u8(Upper(char(c))));
      wild |= c == '?';
    }
    // `p` is the caller's pointer, so it is left on the character that ended the field, where
    // ParseFcbName looks for the dot.
    p = p.Plus(1);
  }
  while (n < width) Poke8(field.Plus(n++), ' ');
  return wild;
}

// ---- the child -------------------------------------------------------------------

// The strings of an environment block, up to its empty string.
bool ReadEnvironment(u16 seg, std::vector<std::string>& strings, u32& bytes) {
  strings.clear();
  u32 at = 0;
  for (;;) {
    std::string s;
    for (;;) {
      // Checked before each byte is read, so a block without its closing empty string fails here
      // instead of wrapping round the segment.
      if (at >= kEnvironmentMax) return false;
      u8 c = Peek8(FarPtr{seg, u16(at++)});
      if (c == 0) break;
      s += char(c);
    }
    if (s.empty()) break;
    strings.push_back(std::move(s));
  }
  // The count takes in the closing zero: "A=1" with its NUL and the final NUL makes 5, and an
  // empty environment makes 1. Exec copies exactly this many bytes.
  bytes = at;
  return true;
}

// Blanks are the only separators and quotes mean nothing here, so a quoted text with a blank in it
// becomes two words. Leading, trailing and repeated blanks give no empty words.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(u8(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !IsBlank(u8(s[j]))) ++j;
    if (j > i) w.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

// COMMAND.COM's prompt codes in a shell's PS1.
std::string PromptToPs1(std::string_view prompt) {
  std::string ps1;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    // A "$" at the very end has no code after it and is kept as a plain character. As an example
    // of the rest, "$P$G" becomes "${PWD}>".
    if (prompt[i] != '$' || i + 1 == prompt.size()) {
      ps1 += prompt[i];
      continue;
    }
    switch (Upper(prompt[++i])) {
      case '_': ps1 += '\n'; break;
      case 'P': ps1 += "${PWD}"; break;
      case 'G': ps1 += '>'; break;
      case 'L': ps1 += '<'; break;
      case 'B': ps1 += '|'; break;
      case 'Q': ps1 += '='; break;
      case '$': ps1 += '$'; break;
      case 'E': ps1 += '\x1b'; break;
      case 'H': ps1 += '\b'; break;
      default: break;  // time, date, version, drive: not shown
    }
  }
  return ps1;
}

// COMMAND.COM's command line as the shell's arguments: its switches passed
// over, /C's command run with -c (a batch file named first runs as a
// script), none at all an interactive shell.
std::vector<std::string> ShellArgs(const std::string& shell, std::string_view tail) {
  std::size_t i = 0;
  while (i < tail.size()) {
    if (IsBlank(u8(tail[i]))) {
      ++i;
    } else if (tail[i] == '/' && i + 1 < tail.size() && Upper(tail[i + 1]) == 'C') {
      // All that follows the first /C belongs to the command, so "/C dir /w" gives -c with "dir
      // /w", and the blank after /C is optional.
      std::string_view command = tail.substr(i + 2);
      while (!command.empty() && IsBlank(u8(command.front()))) command.remove_prefix(1);
      std::vector<std::string> words = Words(command);
      // The length test asks for at least one character before ".BAT". A batch file that does not
      // resolve or exist falls through to -c like any other command.
      if (!words.empty() && words[0].size() > 4 && SameNoCase(std::string_view(words[0]).substr(words[0].size() - 4), ".BAT")) {
        internal::Resolved bat;
        if (internal::Resolve(words[0], bat) == kOk && Exists(bat.host)) {
          words[0] = bat.host;
          // The shell becomes argument zero and the script's host path the first argument, with
          // the remaining words as the script's own.
          words.insert(words.begin(), shell);
          return words;
        }
      }
      return {shell, "-c", std::string(command)};
    } else {
      // Stepping over one character first keeps a lone "/" from stalling the loop. Stopping at the
      // next "/" lets joined switches be told apart: in "/E:512/C dir" the /C is still found.
      ++i;
      while (i < tail.size() && !IsBlank(u8(tail[i])) && tail[i] != '/') ++i;
    }
  }
  return {shell};
}

// Every start failure without a case of its own is reported as a bad program format.
u16 FromStart(host::StartError e) {
  switch (e) {
    case host::StartError::kNotFound: return kFileNotFound;
    case host::StartError::kNoAccess: return kAccessDenied;
    case host::StartError::kNoMemory: return kNotEnoughMemory;
    case host::StartError::kTooBig: return kBadEnvironment;
    default: return kBadFormat;
  }
}

// A host program gets the host's environment whole (a DOS block holds
// each entry cut to 255 characters), with what the DOS block changed or
// added on top, PROMPT among them.
std::vector<std::string> HostEnvironmentFor(const std::vector<std::string>& dos_env) {
  std::vector<std::string> env = host::ProcessEnvironment();
  auto name_of = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
  for (const std::string& d : dos_env) {
    std::string name = name_of(d);
    // Names are compared with their case. If the host's PATH has 300 characters and the DOS block
    // holds the first 255 of them, the two agree over the DOS length and the host's longer value
    // stays.
    auto same = std::find_if(env.begin(), env.end(), [&](const std::string& h) { return name_of(h) == name; });
    if (same == env.end()) {
      env.push_back(d);
    } else if (same->compare(0, d.size(), d) != 0 || d.size() > same->size()) {
      *same = d;  // the door changed it: not just a cut copy of the host's
    }
  }
  return env;
}

// Runs the host program as the child whose handle table is `jft`; a DOS
// error when it could not be started.
u16 RunHost(const std::string& program, bool shell, const std::string& tail, std::vector<std::string> env,
            const u8 (&jft)[kHandleSlots], ChildEnd& end) {
  host::ChildSpec spec;
  spec.program = program;
  spec.args = shell ? ShellArgs(program, tail) : Words(tail);
  // Argument zero is the program itself; ShellArgs has already put the shell there in the other
  // case.
  if (!shell) spec.args.insert(spec.args.begin(), program);
  if (shell) {
    auto has = [&](std::string_view name) {
      return std::any_of(env.begin(), env.end(), [&](const std::string& s) { return s.compare(0, name.size(), name) == 0; });
    };
    auto prompt = std::find_if(env.begin(), env.end(), [](const std::string& s) { return s.compare(0, 7, "PROMPT=") == 0; });
    // A PS1 already in the block wins over the one made from PROMPT. `env` is this function's own
    // copy, so the addition does not reach the caller.
    if (prompt != env.end() && !has("PS1=")) env.push_back("PS1=" + PromptToPs1(std::string_view(*prompt).substr(7)));
  }
  spec.env = HostEnvironmentFor(env);
  internal::Resolved here;
  if (internal::Resolve(".", here) == kOk) spec.dir = here.host;
  bool console = false;
  // Only handles 0 to 2 are passed on. A free entry, or a device other than the console, leaves
  // the spec's descriptor at its default.
  for (int i = 0; i < 3; ++i) {
    if (jft[i] == kFreeSlot) continue;
    internal::HandleFacts f = internal::FactsOf(jft[i]);
    if (f.kind == internal::HandleKind::kFile) spec.fds[i] = f.fd;
    if (f.kind == internal::HandleKind::kCon) {
      spec.fds[i] = host::kChildConsole;
      console = true;
    }
  }
  // The machine stands still while the child runs: what its devices hold
  // back goes out first, as the interrupts would keep it going on a PC.
  Pc().Settle();
  // The sysop's terminal goes to the child for its time, the door's view
  // of the screen and its keys stepping aside.
  spec.console_is_terminal = host::HostKeysAttached() && host::ConsoleIsTerminal();
  // The terminal changes hands only if one of the three handles is the console; a child with all
  // of them redirected leaves the screen view and the keys running.
  bool hand_over = console && spec.console_is_terminal;
  if (hand_over) {
    host::ScreenViewPause();
    host::HostKeysSuspend();
  }
  // ConsoleOut takes a 16-bit length, so the output goes in pieces of at most 32 KiB: 70000 bytes
  // are written as 32768, 32768 and 4464.
  host::ChildOutcome out = host::RunChild(spec, [](const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 0x8000) internal::ConsoleOut(p + i, u16(std::min<std::size_t>(n - i, 0x8000)));
  });
  // And what came in from the host meanwhile is taken in before the door
  // goes on.
  Pc().Settle();
  // This comes before the start error is looked at, so the door gets its terminal back from a
  // failed start as well. The order is the reverse of the hand-over.
  if (hand_over) {
    host::HostKeysResume();
    host::ScreenViewResume();
  }
  if (out.start_error != host::StartError::kNone) return FromStart(out.start_error);
  end = ChildEnd{};
  if (out.signalled) {
    // An interrupt signal is reported as Ctrl-Break, any other signal as a critical error end; the
    // exit code then stays at its default.
    end.how = out.code == kSigInt ? kHowBreak : kHowCritical;
  } else {
    end.code = u8(out.code);
  }
  return kOk;
}

// Walks the memory control blocks from the first, whose segment is in the word before the list of
// lists. A header sits one paragraph below its block, so one at 1000h with size 20h is followed by
// one at 1021h. "Z" marks the last, and any unknown signature ends the walk.
void FreeOwnedBy(u16 psp) {
  u16 m = Peek16(FarPtr{kListOfLists.seg, u16(kListOfLists.ofs - 2)});
  for (;;) {
    Mcb b = ReadMcb(m);
    if (b.signature != 'M' && b.signature != 'Z') return;
    if (b.owner == psp) FreeBlock(u16(m + 1));
    if (b.signature == 'Z') return;
    m = u16(m + 1 + b.size);
  }
}

// AX is written only on an error, so a function with a result there, such as 45h, can set it
// before calling this.
void Answer(Registers& r, u16 err) {
  r.set_carry(err != kOk);
  if (err != kOk) r.ax = err;
}

// Functions handled here return directly; everything else, the other subfunctions of 44h included,
// leaves the switch and goes to the handler that was installed before.
void Int21(Registers& r) {
  switch (r.ah()) {
    case 0x29: {
      FarPtr text{r.ds, r.si};
      r.set_al(ParseFcbName(text, FarPtr{r.es, r.di}, r.al()));
      // 29h hands back DS:SI on the first character it did not take, so a program can parse its
      // next argument from there.
      r.ds = text.seg;
      r.si = text.ofs;
      return;
    }
    case 0x44:
      if (r.al() == 0x0A) {
        u16 info = 0;
        u16 e = IoctlHandleRemote(r.bx, info);
        if (e == kOk) r.dx = info;
        Answer(r, e);
        return;
      }
      break;
    case 0x45: {
      u16 copy = 0;
      u16 e = DuplicateHandle(r.bx, copy);
      if (e == kOk) r.ax = copy;
      Answer(r, e);
      return;
    }
    case 0x46:
      Answer(r, ForceDuplicate(r.bx, r.cx));
      return;
    case 0x4B:
      // Only subfunction 00h, load and run, is offered; loading without running and overlays are
      // refused as invalid functions.
      Answer(r, r.al() == 0x00 ? Exec(MemReadAsciiz(FarPtr{r.ds, r.dx}, 128), FarPtr{r.es, r.bx}) : u16(kInvalidFunction));
      return;
    case 0x4D:
      r.ax = ChildReturnCode();
      r.set_carry(false);
      return;
    default:
      break;
  }
  CallFar(g_exec.previous_int21, r);
}

}  // namespace

namespace internal {

// Only a file directly in the root of C: can be a system file, so it is split into that directory
// and its name for the overload below.
std::string SystemFileHost(const Resolved& file) {
  if (file.drive != kDriveC || file.parts.size() != 1) return file.host;
  Resolved dir = file;
  dir.parts.clear();
  return SystemFileHost(dir, file.parts[0], file.host);
}

std::string SystemFileHost(const Resolved& dir, const std::string& name, const std::string& host) {
  // A real COMMAND.COM in the root goes before the shell. Exec relies on the path coming back
  // unchanged in all other cases: a different path is how it knows to build shell arguments.
  if (!InBootRoot(dir) || !SameNoCase(name, kCommandCom) || Exists(host)) return host;
  std::string shell = CommandProcessorHost();
  return shell.empty() ? host : shell;
}

// Makes COMMAND.COM show up in FindFirst's listing, unless the directory has one in any mix of
// case or no shell can be found to stand behind it.
void AddSystemFiles(const Resolved& dir, std::vector<std::string>& names) {
  if (!InBootRoot(dir) || CommandProcessorHost().empty()) return;
  if (std::none_of(names.begin(), names.end(), [](const std::string& n) { return SameNoCase(n, kCommandCom); })) {
    names.emplace_back(kCommandCom);
  }
}

}  // namespace internal

// Run this after the main INT 21h handler is in place, since the vector found here gets every
// function not handled in this file. It also empties the program list, so internal programs are
// registered afterwards.
void ExecInit() {
  g_exec = ExecState{};
  g_exec.previous_int21 = GetIntVec(0x21);
  SetIntVec(0x21, RegisterFarHandler("dos exec", Int21));
}

// Replaces any program registered for the same host path; an empty function just removes it.
void SetInternalProgram(const std::string& host_path, std::function<ChildEnd(u16 psp)> program) {
  std::erase_if(g_exec.programs, [&](const InternalProgram& p) { return p.host == host_path; });
  if (program) g_exec.programs.push_back(InternalProgram{host_path, std::move(program)});
}

u16 Exec(std::string_view program, FarPtr params) {
  internal::Resolved res;
  if (u16 e = internal::Resolve(program, res)) return e;
  std::string host = internal::SystemFileHost(res);
  bool shell = host != res.host;
  host::FileInfo info;
  if (host::StatPath(host, info) != host::FileError::kNone) return kFileNotFound;
  if (info.is_dir) return kAccessDenied;

  const u16 parent = CurrentPsp();
  u16 env_seg = Peek16(params);
  if (env_seg == 0) env_seg = Peek16(FarPtr{parent, kPspEnvironment});
  std::vector<std::string> env;
  u32 env_bytes = 0;
  if (!ReadEnvironment(env_seg, env, env_bytes)) return kBadEnvironment;
  FarPtr tail_at{Peek16(params.Plus(4)), Peek16(params.Plus(2))};
  std::string tail = MemReadAsciiz(tail_at.Plus(1), std::min<u32>(Peek8(tail_at), 127));
  if (std::size_t cr = tail.find('\r'); cr != std::string::npos) tail.resize(cr);

  // The child's environment copy, with its own name after it, and the
  // largest free block for the child itself.
  std::string name(1, char('A' + res.drive));
  name += ':';
  for (const std::string& p : res.parts) name += "\\" + p;
  u16 env_block = 0, block = 0, largest = 0;
  if (u16 e = Allocate(u16((env_bytes + 3 + name.size() + 1 + 15) / 16), env_block, largest)) return e;
  Allocate(0xFFFF, block, largest);
  if (largest < kChildMinimum || Allocate(largest, block, largest) != kOk) {
    FreeBlock(env_block);
    return kNotEnoughMemory;
  }
  const u16 psp = block;
  for (u16 seg : {env_block, block}) {
    Mcb m = ReadMcb(u16(seg - 1));
    m.owner = psp;
    WriteMcb(u16(seg - 1), m);
  }
  FarPtr env_copy{env_block, 0};
  for (u32 i = 0; i < env_bytes; ++i) Poke8(FarPtr{env_block, u16(i)}, Peek8(FarPtr{env_seg, u16(i)}));
  Poke16(env_copy.Plus(u16(env_bytes)), 1);
  MemWrite(env_copy.Plus(u16(env_bytes + 2)), name.c_str(), u32(name.size() + 1));

  // Its PSP: the parent's handle table copied, the tail and the two FCBs.
  u32 size = u32(ReadMcb(u16(block - 1)).size) * 16;
  std::fill_n(MemLinear(u32(block) << 4), size, u8(0));
  FarPtr child{psp, 0};
  Poke16(child, 0x20CD);
  Poke16(child.Plus(kPspMemTop), u16(block + size / 16));
  Poke16(child.Plus(kPspParent), parent);
  FarPtr parent_jft{Peek16(FarPtr{parent, kPspHandlePtr + 2}), Peek16(FarPtr{parent, kPspHandlePtr})};
  u16 parent_count = std::min<u16>(Peek16(FarPtr{parent, kPspHandleCount}), kHandleSlots);
  u8 jft[kHandleSlots];
  for (int i = 0; i < kHandleSlots; ++i) jft[i] = i < parent_count ? Peek8(parent_jft.Plus(u16(i))) : kFreeSlot;
  MemWrite(child.Plus(kPspHandles), jft, kHandleSlots);
  Poke16(child.Plus(kPspEnvironment), env_block);
  Poke16(child.Plus(kPspHandleCount), kHandleSlots);
  Poke16(child.Plus(kPspHandlePtr), kPspHandles);
  Poke16(child.Plus(kPspHandlePtr + 2), psp);
  for (u16 k = 0; k < 2; ++k) {
    FarPtr fcb{Peek16(params.Plus(u16(8 + 4 * k))), Peek16(params.Plus(u16(6 + 4 * k)))};
    if (fcb.seg == 0xFFFF && fcb.ofs == 0xFFFF) continue;
    for (u16 i = 0; i < 16; ++i) Poke8(child.Plus(u16(kPspFcb1 + 0x10 * k + i)), Peek8(fcb.Plus(i)));
  }
  Poke8(child.Plus(kPspTail), u8(tail.size()));
  MemWrite(child.Plus(kPspTail + 1), tail.data(), u32(tail.size()));
  Poke8(child.Plus(u16(kPspTail + 1 + tail.size())), '\r');

  ChildEnd end;
  u16 failed = kOk;
  SetCurrentPsp(psp);
  auto inside = std::find_if(g_exec.programs.begin(), g_exec.programs.end(),
                             [&](const InternalProgram& p) { return p.host == host; });
  if (inside != g_exec.programs.end()) {
    std::function<ChildEnd(u16)> run = inside->run;
    end = run(psp);
  } else {
    failed = RunHost(shell ? host : res.host, shell, tail, env, jft, end);
  }
  SetCurrentPsp(parent);

  if (failed == kOk && end.how == kHowResident) {
    ResizeBlock(block, std::max<u16>(end.keep, 0x10), largest);
  } else {
    FreeOwnedBy(psp);
  }
  if (failed != kOk) return failed;
  g_exec.return_code = u16(end.how << 8 | end.code);
  return kOk;
}

// Reading clears the code, so a second call without another child gives 0.
u16 ChildReturnCode() {
  u16 r = g_exec.return_code;
  g_exec.return_code = 0;
  return r;
}

u8 ParseFcbName(FarPtr& text, FarPtr fcb, u8 flags) {
  FarPtr p = text;
  while (IsBlank(Peek8(p))) p = p.Plus(1);
  if ((flags & 0x01) && std::string_view(":.;,=+").find(char(Peek8(p))) != std::string_view::npos) {
    p = p.Plus(1);
    while (IsBlank(Peek8(p))) p = p.Plus(1);
  }
  u8 result = 0;
  u8 c0 = u8(Upper(char(Peek8(p))));
  if (c0 >= 'A' && c0 <= 'Z' && Peek8(p.Plus(1)) == ':') {
    std::string dir;
    // Asking for the current directory tests the drive. A bad one makes the result FFh, but the
    // name is still parsed and `text` still moves on.
    if (GetCurrentDir(u8(c0 - 'A' + 1), dir) != kOk) result = 0xFF;
    Poke8(fcb, u8(c0 - 'A' + 1));
    p = p.Plus(2);
  } else if (!(flags & 0x02)) {
    Poke8(fcb, 0);
  }
  bool wild = false;
  // With no name in the text and bit 2 clear, ParseField finds nothing to copy and fills the eight
  // places with blanks.
  if (!EndsName(Peek8(p)) || !(flags & 0x04)) wild |= ParseField(p, fcb.Plus(1), 8);
  if (Peek8(p) == '.') {
    p = p.Plus(1);
    // A dot means an extension was given, even an empty one, so the field is written whatever bit
    // 3 says.
    wild |= ParseField(p, fcb.Plus(9), 3);
  } else if (!(flags & 0x08)) {
    ParseField(p, fcb.Plus(9), 3);
  }
  text = p;
  // An invalid drive outranks wildcards in the result.
  if (result == 0 && wild) result = 1;
  return result;
}

u16 IoctlHandleRemote(u16 handle, u16& info) {
  info = 0;
  internal::HandleFacts f = internal::FactsOf(handle);
  if (f.kind == internal::HandleKind::kFree) return kInvalidHandle;
  // Devices are answered as local, with no error.
  if (f.kind != internal::HandleKind::kFile) return kOk;
  std::string listed = host::GetEnv("QUILLON_REMOTE_DRIVES");
  // The variable is a plain list of drive letters in either case: "cf" marks C: and F: as remote,
  // whatever file system the file is on.
  bool named = std::any_of(listed.begin(), listed.end(), [&](char c) { return Upper(c) == char('A' + f.drive); });
  if (named || host::OnNetworkFileSystem(f.fd)) info = 0x8000;
  return kOk;
}

namespace {
constinit ProgramEnd g_end{};
}  // namespace

void SetProgramEnd(const ProgramEnd& end) { g_end = end; }

[[noreturn]] void EndProgram(u8 level) {
  if (g_end.at_once) g_end.at_once(level);
  std::abort();  // no runtime installed its end
}

[[noreturn]] void internal::EndProgramWithChain(u8 level) {
  if (g_end.with_chain) g_end.with_chain(level);
  std::abort();
}

}  // namespace pc::dos
