// Running a program with the door swapped out (SwapExec) and what that
// stands on: the environment copy, the command processor and the PATH
// search, DOS file specifications taken apart, the redirections of a
// command line, the swap file's directory.
#include "sysop/swap_exec.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "comm/utils.h"
#include "door/drop_files.h"
#include "platform/core/core.h"
#include "platform/dos/dos.h"
#include "sysop/swap.h"
#include "sysop/swap_internal.h"

using pc::FarPtr;
using pc::Registers;
using pc::Ax;
namespace dos_fn = pc::dos::fn;
using pc::String;
using pc::u16;
using pc::u32;
using pc::u8;

// Runs a program for the door, swapping the door out first when the largest free memory block is
// too small. SwapExec resolves the program name, wraps batch files in the command processor, takes
// redirections off the parameters, copies the environment into a DOS block, reserves a swap medium
// and hands over to SwapRun. ParsePath does the name work for both the PATH search and the swap
// directory search, and leaves its pieces in the shared Parse variables, which each successful
// call overwrites. SwapInit must run before SwapExec, because it records the interrupt vectors
// that are exchanged around the child.
pc::u16 EnvCount = 0;
pc::u8** EnvTable = nullptr;
pc::String ComspecPath;
pc::PStr<129> ComspecArgs;
pc::PStr<2> ParseDrive;
pc::PStr<66> ParseDir;
pc::PStr<8> ParseName;
pc::PStr<4> ParseExt;
SwapCheckFunc SwapCheckHook = nullptr;

namespace {

// The characters that end a name on a command line.
constexpr std::string_view kDelimiters = ";,=+/\"[]|<> \t";
// EnvGet cuts a requested name to this length before it searches the process environment, so a
// longer name finds nothing there.
constexpr std::size_t kEnvNameMax = 31;
constexpr std::size_t kNameMax = 81;
// One less than the capacity of ComspecArgs, which leaves room for the space FindComspec appends.
constexpr std::size_t kComspecArgsMax = 128;
// The capacity of ParseDir. ParsePath compares each directory it builds with this and fails with
// -5, so a path is refused and not cut short.
constexpr std::size_t kDirMax = 66;

// The vectors the runtime took over at start-up, and DOS's own for them.
constexpr u8 kRuntimeVectors[] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
constexpr std::size_t kVectorCount = sizeof kRuntimeVectors;
// One slot of the exchange table: the handler that is not installed at the moment, with its name
// as a check that the address still means the same handler.
struct SavedVector {
  FarPtr at;
  std::string name;  // the handler's, to tell a machine booted since
};
SavedVector g_dos_vectors[kVectorCount];

bool Blank(char c) { return c == ' ' || c == '\t'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
std::string UpperOf(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = Upper(c);
  return u;
}

Registers Dos(Registers r) { return swap_internal::Dos(r); }

std::size_t EntryLength(const u8* e) { return e[0]; }
std::string_view EntryText(const u8* e) { return std::string_view(reinterpret_cast<const char*>(e + 1), e[0]); }

// The length goes into one byte, so the text must not exceed 255 characters. A failed allocation
// gives nil, and the loops over the table skip nil slots.
u8* CopyEntry(std::string_view text) {
  void* p = nullptr;
  if (!GetMemChecked(p, u16(text.size() + 1))) return nullptr;
  u8* e = static_cast<u8*>(p);
  e[0] = u8(text.size());
  std::memcpy(e + 1, text.data(), text.size());
  return e;
}

// The block size is worked out from the length byte, so an entry must keep the length it was
// allocated with. To change a value, free the entry and make a new one.
void FreeEntry(u8*& e) {
  if (!e) return;
  void* p = e;
  FreeMemChecked(p, u16(EntryLength(e) + 1));
  e = nullptr;
}

void FreeTable() {
  if (!EnvTable) return;
  for (u16 i = 0; i < EnvCount; ++i) FreeEntry(EnvTable[i]);
  void* p = EnvTable;
  // The array holds exactly EnvCount pointers, so the count may be cleared only after the array
  // has been freed with it.
  FreeMemChecked(p, u16(EnvCount * sizeof(u8*)));
  EnvTable = nullptr;
  EnvCount = 0;
}

// The strings of the door's environment block.
std::vector<std::string> ProcessEnvironment() {
  Registers r;
  r.ax = Ax(dos_fn::kGetPsp);
  u16 env = pc::Peek16(FarPtr{Dos(r).bx, pc::dos::kPspEnvironment});
  std::vector<std::string> strings;
  u16 at = 0;
  while (env) {
    std::string s = pc::MemReadAsciiz(FarPtr{env, at}, 0x8000);
    if (s.empty()) break;
    at = u16(at + s.size() + 1);
    strings.push_back(std::move(s));
  }
  return strings;
}

// ---- ParsePath's pieces -------------------------------------------------------------

// Interrupt 24h while ParsePath runs: notes the error and ignores it.
bool g_critical = false;
FarPtr g_critical_handler;

// Holds interrupt 24h for the length of one ParsePath call and puts the old vector back on every
// return path. The handler is registered again only when its address no longer carries its name.
// The flag is cleared on entry, so an error from an earlier call can't be taken for one of this
// call.
class CriticalErrorGuard {
 public:
  CriticalErrorGuard() : saved_(pc::GetIntVec(0x24)) {
    if (g_critical_handler.IsNil() || pc::FarHandlerName(g_critical_handler) != kName) {
      g_critical_handler = pc::RegisterFarHandler(kName, [](Registers& r) {
        g_critical = true;
        r.set_al(0);  // ignore
      });
    }
    g_critical = false;
    pc::SetIntVec(0x24, g_critical_handler);
  }
  ~CriticalErrorGuard() { pc::SetIntVec(0x24, saved_); }
  bool hit() const { return g_critical; }

 private:
  static constexpr const char* kName = "swap critical error";
  FarPtr saved_;
};

// Find-first through a disk transfer area of its own: the attributes of
// what `name` finds.
bool FindAttributes(const std::string& name, u8& attr) {
  Registers a;
  a.ax = Ax(dos_fn::kAllocate);
  a.bx = 3;
  a = Dos(a);
  if (a.carry()) return false;
  FarPtr old = pc::dos::GetDta();
  pc::dos::SetDta(FarPtr{a.ax, 0});
  bool found = pc::dos::FindFirst(name, 0x16) == pc::dos::kOk;
  attr = pc::Peek8(FarPtr{a.ax, 0x15});
  pc::dos::SetDta(old);
  Registers f;
  f.ax = Ax(dos_fn::kFree);
  f.es = a.ax;
  Dos(f);
  return found;
}

// Turns DOS's form of a current directory into one bounded by backslashes: "GAMES" becomes
// "\GAMES\", and the empty string for the root becomes "\".
std::string DirOf(std::string_view current) {
  std::string d = "\\" + std::string(current);
  if (d.back() != '\\') d += '\\';
  return d;
}

// Step 4 of ResolveProgram: the kind of what ParsePath found.
int KindFound(int flags, String& name) {
  if (flags & PathExtension) {
    int kind = UpperOf(ParseExt.view()) == ".BAT" ? 2 : 1;
    return (flags & PathFileFound) ? kind : 0;
  }
  return FindProgramFile(name);
}

void FreeName(char*& p) {
  if (!p) return;
  void* v = p;
  FreeMemChecked(v, u16(std::strlen(p) + 1));
  p = nullptr;
}

// Exchanges the installed vectors with the stored ones, so a second call undoes the first. The
// calls must come in pairs around the child.
void SwapVectors() {
  for (std::size_t i = 0; i < kVectorCount; ++i) {
    FarPtr now = pc::GetIntVec(kRuntimeVectors[i]);
    SavedVector& dos = g_dos_vectors[i];
    // A machine booted after start-up: DOS's vectors are those in place.
    if (pc::FarHandlerName(dos.at) != dos.name) dos = SavedVector{now, pc::FarHandlerName(now)};
    pc::SetIntVec(kRuntimeVectors[i], dos.at);
    // The slot now keeps the handler just replaced, which the next call installs again.
    dos = SavedVector{now, pc::FarHandlerName(now)};
  }
}

}  // namespace

// ---- the environment copy ------------------------------------------------------------

void EnvLoad() {
  std::vector<std::string> strings = ProcessEnvironment();
  void* p = nullptr;
  // If the array can't be allocated, EnvTable stays nil and EnvPut gives up. The function frees no
  // earlier table, so it expects EnvTable to be nil on entry.
  if (!GetMemChecked(p, u16(strings.size() * sizeof(u8*)))) return;
  EnvTable = static_cast<u8**>(p);
  EnvCount = u16(strings.size());
  for (u16 i = 0; i < EnvCount; ++i) EnvTable[i] = CopyEntry(String(strings[i]).view());
}

int EnvFind(std::string_view name) {
  if (!EnvTable) return -1;
  for (u16 i = 0; i < EnvCount; ++i) {
    if (!EnvTable[i]) continue;
    std::string_view e = EntryText(EnvTable[i]);
    // The "=" must stand right behind the name, so TEMP does not match "TEMPDIR=X". Case is
    // ignored on both sides.
    if (e.size() > name.size() && e[name.size()] == '=' && UpperOf(e.substr(0, name.size())) == UpperOf(name)) return i;
  }
  return -1;
}

String EnvGet(std::string_view name) {
  if (!EnvTable) {
    // Without a copy the process environment is read directly. Only the requested name is put in
    // upper case here, so a variable stored there in lower case is not matched.
    std::string key = UpperOf(name.substr(0, kEnvNameMax)) + "=";
    for (const std::string& s : ProcessEnvironment()) {
      if (s.compare(0, key.size(), key) == 0) return String(std::string_view(s).substr(key.size()));
    }
    return String();
  }
  int i = EnvFind(name);
  if (i < 0) return String();
  std::string_view e = EntryText(EnvTable[i]);
  return String(e.substr(e.find('=') + 1));
}

// "NAME=value" sets a variable and "NAME=" removes it; text without "=" changes no variable. The
// first call loads the copy, and from then on EnvGet reads the copy.
void EnvPut(std::string_view text) {
  if (!EnvTable) EnvLoad();
  if (!EnvTable) return;
  String entry(text);
  std::size_t p = entry.view().find('=');
  if (p == std::string_view::npos) return;
  // Only the part up to the "=" is put in upper case; the value keeps its case.
  for (std::size_t i = 0; i <= p; ++i) entry[i] = u8(Upper(char(entry[i])));
  bool empty = p + 1 == entry.size();
  int found = EnvFind(entry.view().substr(0, p));
  if (found >= 0) {
    // A removed variable leaves a nil slot that is not used again. After "TMP=", a later
    // "TMP=C:\T" is not found by EnvFind and goes into a new slot at the end.
    FreeEntry(EnvTable[found]);
    if (!empty) EnvTable[found] = CopyEntry(entry.view());
    return;
  }
  if (empty) return;
  void* v = nullptr;
  // The table grows by one pointer at a time, which keeps its size equal to EnvCount pointers, as
  // freeing it requires. If there is no memory, the old table stays in use unchanged.
  if (!GetMemChecked(v, u16((EnvCount + 1) * sizeof(u8*)))) return;
  u8** grown = static_cast<u8**>(v);
  for (u16 i = 0; i < EnvCount; ++i) grown[i] = EnvTable[i];
  void* old = EnvTable;
  FreeMemChecked(old, u16(EnvCount * sizeof(u8*)));
  EnvTable = grown;
  EnvTable[EnvCount] = CopyEntry(entry.view());
  ++EnvCount;
}

// ---- names ------------------------------------------------------------------------------

namespace {

// A name taken apart, step by step; each step answers 0 or ParsePath's error.
struct PathParts {
  PathParts(const CriticalErrorGuard& c, u8 m, std::string text) : critical(c), mode(m), s(std::move(text)) {}
  const CriticalErrorGuard& critical;
  u8 mode;
  std::string s;
  std::size_t i = 0;
  int flags = 0;
  u8 drive = 0;
  std::string letter, current, dir, rest, file, ext;
};

constexpr int kPathOk = 0;

int TooLong(const std::string& dir) { return dir.size() > kDirMax ? -5 : kPathOk; }

// "X:" in front names the drive; otherwise DOS's current drive.
int TakeDrive(PathParts& p) {
  while (p.i < p.s.size() && Blank(p.s[p.i])) ++p.i;
  if (p.i + 1 < p.s.size() && p.s[p.i + 1] == ':') {
    u8 c = u8(p.s[p.i]) & ~0x20;
    if (c < 0x41 || c > 0x60) return -4;
    p.drive = u8(c - 'A');
    p.flags |= PathDrive;
    p.i += 2;
  } else {
    Registers r;
    r.ax = Ax(dos_fn::kGetDrive);
    p.drive = Dos(r).al();
  }
  p.letter = std::string{char('A' + p.drive), ':'};
  return kPathOk;
}

// The drive's current directory, which a name without one lies in.
int TakeCurrentDir(PathParts& p) {
  if (pc::dos::GetCurrentDir(u8(p.drive + 1), p.current) != pc::dos::kOk || p.critical.hit()) return -1;
  p.dir = DirOf(p.current);
  p.rest = p.s.substr(p.i);
  return kPathOk;
}

// Everything up to the last slash is the directory.
int TakeDirectory(PathParts& p) {
  std::size_t sep = p.rest.find_last_of("\\/");
  if (sep == std::string::npos) return kPathOk;
  p.dir = p.rest.substr(0, sep + 1);
  p.flags |= PathDirectory;
  p.rest.erase(0, sep + 1);
  return TooLong(p.dir);
}

// A last part of only dots is a directory too: "." here, ".." up, each
// further dot one level more.
int TakeDots(PathParts& p) {
  if (p.rest != "." && p.rest.compare(0, 2, "..") != 0) return kPathOk;
  if (p.rest.find_first_not_of('.') != std::string::npos) return -3;
  std::size_t dots = p.rest.size();
  p.dir += dots == 1 ? "." : "..";
  for (std::size_t k = 2; k < dots; ++k) p.dir += "\\..";
  p.dir += '\\';
  p.flags |= PathDirectory;
  p.rest.clear();
  return TooLong(p.dir);
}

// The name (8 characters kept) and the extension (3 kept, with its dot).
int TakeNameAndExt(PathParts& p) {
  std::size_t dot = p.rest.find('.');
  std::string base = p.rest.substr(0, dot);
  p.file = base.substr(0, 8);
  if (!base.empty()) p.flags |= PathFileName;
  if (base.find_first_of("?*") != std::string::npos) p.flags |= PathWild;
  if (dot != std::string::npos) {
    p.ext = "." + p.rest.substr(dot + 1, 3);
    p.flags |= PathExtension;
    if (p.ext.find_first_of("?*") != std::string::npos) p.flags |= PathWild;
  }
  return kPathOk;
}

// A directory given is visited to learn its full name, then left again.
int ResolveDirectory(PathParts& p) {
  if (!(p.flags & PathDirectory)) return kPathOk;
  std::string target = p.letter + p.dir;
  if (p.dir.size() > 1) target.pop_back();
  if (pc::dos::ChangeDir(target) != pc::dos::kOk || p.critical.hit()) return -2;
  std::string canonical;
  pc::dos::GetCurrentDir(u8(p.drive + 1), canonical);
  pc::dos::ChangeDir(p.letter + "\\" + p.current);
  p.dir = DirOf(canonical);
  return TooLong(p.dir);
}

// No name at all: the directory itself, with its attributes.
int LookAtDirectory(PathParts& p) {
  p.flags |= PathIsDirectory;
  if (p.dir == "\\") return kPathOk;
  u16 attr = 0;
  if (pc::dos::GetAttributes(p.letter + p.dir.substr(0, p.dir.size() - 1), attr) != pc::dos::kOk) return -2;
  p.flags |= (attr & 0x7F) << 8;
  return kPathOk;
}

// A name: a file found, or (mode 0) a directory taken into the path.
int LookAtFile(PathParts& p) {
  u8 attr = 0;
  if (!FindAttributes(p.letter + p.dir + p.file + p.ext, attr)) return kPathOk;
  if (!(attr & pc::dos::kAttrDirectory)) {
    p.flags |= PathFileFound | (attr & 0x7F) << 8;
    return kPathOk;
  }
  if (p.mode != 0) return kPathOk;
  p.dir += p.file + p.ext + "\\";
  if (int e = TooLong(p.dir)) return e;
  p.file.clear();
  p.ext.clear();
  p.flags &= ~(PathExtension | PathFileName);
  p.flags |= PathDirectory | (attr & 0x7F) << 8;
  return kPathOk;
}

// What a name without wildcards is on the disk.
int LookOnDisk(PathParts& p) {
  if (p.flags & PathWild) return kPathOk;
  return (p.flags & (PathFileName | PathExtension)) ? LookAtFile(p) : LookAtDirectory(p);
}

using PathStep = int (*)(PathParts&);
constexpr PathStep kPathSteps[] = {TakeDrive,      TakeCurrentDir,   TakeDirectory, TakeDots,
                                   TakeNameAndExt, ResolveDirectory, LookOnDisk};

}  // namespace

int ParsePath(const String& name, u8 mode, pc::PStr<2>& drive_out, pc::PStr<66>& dir_out, pc::PStr<8>& file_out,
              pc::PStr<4>& ext_out, String& full) {
  CriticalErrorGuard critical;
  PathParts p{critical, mode, name.str()};
  int error = kPathOk;
  for (PathStep step : kPathSteps) {
    if ((error = step(p)) != kPathOk) break;
  }
  if (error == kPathOk && critical.hit()) error = -6;
  if (error != kPathOk) {
    full.clear();
    return error;
  }
  drive_out.Assign(p.letter);
  dir_out.Assign(p.dir);
  file_out.Assign(p.file);
  ext_out.Assign(p.ext);
  full.Assign(p.letter + p.dir + p.file + p.ext);
  return p.flags;
}

bool IsPlainFile(const String& name) {
  u16 attr = 0;
  return pc::dos::GetAttributes(name.view(), attr) == pc::dos::kOk && !(attr & pc::dos::kAttrDirectory);
}

int FindProgramFile(String& name) {
  static constexpr struct {
    const char* ext;
    int kind;
  } kTried[] = {{".COM", 1}, {".EXE", 1}, {".BAT", 2}};
  for (const auto& t : kTried) {
    String candidate(std::string_view(name.str() + t.ext).substr(0, kNameMax));
    if (IsPlainFile(candidate)) {
      name = candidate;
      return t.kind;
    }
  }
  return 0;
}

// The name is looked for where it points first, then along the PATH. On 0 or a negative result
// `name` may hold the last attempt or nothing, so use it only when the result is positive.
int ResolveProgram(String& name) {
  if (name.empty()) return ComspecPath.empty() ? -7 : 3;
  int flags = ParsePath(String(name), 1, ParseDrive, ParseDir, ParseName, ParseExt, name);
  if (flags < 0) return flags;
  if ((flags & PathWild) || !(flags & PathFileName)) return -3;
  int result = KindFound(flags, name);
  // A drive or directory in the name rules out the PATH search, even if nothing was found.
  if (result != 0 || (flags & (PathDrive | PathDirectory))) return result;
  const std::string wanted = ParseName.str() + ParseExt.str();
  const String path = EnvGet("PATH");
  std::string_view p = path.view();
  while (result == 0 && !p.empty()) {
    std::size_t semi = p.find(';');
    std::string entry(p.substr(0, semi));
    p = semi == std::string_view::npos ? std::string_view() : p.substr(semi + 1);
    if (entry.empty()) continue;
    if (entry.back() != '\\' && entry.back() != '/') entry += '\\';
    // An entry that names no directory there finds nothing.
    int f = ParsePath(String(entry + wanted), 1, ParseDrive, ParseDir, ParseName, ParseExt, name);
    result = f < 0 ? 0 : KindFound(f, name);
  }
  return result;
}

// A path once found is kept until SwapInit clears it, so a later change of COMSPEC has no effect.
void FindComspec() {
  if (!ComspecPath.empty()) return;
  ComspecPath = EnvGet("COMSPEC");
  ComspecArgs.clear();
  int r = 0;
  bool given = !ComspecPath.empty();
  if (given) {
    std::string c = ComspecPath.str();
    c.erase(0, c.find_first_not_of(" \t") == std::string::npos ? c.size() : c.find_first_not_of(" \t"));
    // For "C:\COMMAND.COM /E:512 /P" the path ends at the first space, and ComspecArgs becomes
    // "/E:512 /P " with a closing space, so that SwapExec can append directly. A value of blanks
    // alone leaves an empty path, which ResolveProgram answers with -7.
    std::size_t a = c.find_first_of(kDelimiters);
    if (a != std::string::npos) {
      std::string args = c.substr(a, kComspecArgsMax);
      c.resize(a);
      args.erase(0, args.find_first_not_of(" \t") == std::string::npos ? args.size() : args.find_first_not_of(" \t"));
      ComspecArgs.Assign(args);
      if (!ComspecArgs.empty()) ComspecArgs += ' ';
    }
    ComspecPath.Assign(c);
    r = ResolveProgram(ComspecPath);
  }
  // A COMSPEC that names no program (a missing file or directory, a
  // directory, a wildcard, a host path DOS reads as switches) gives way to
  // COMMAND.COM along the PATH and then in the boot drive's root, where it
  // stands for the host's shell; without that either, none is known and
  // the next SwapExec looks again.
  if (!given || r <= 0) {
    ComspecArgs.clear();
    const char* const fallbacks[] = {"COMMAND.COM", "C:\\COMMAND.COM"};
    // The fixed path in the root is tried only when COMSPEC was set but unusable. With no COMSPEC,
    // the name COMMAND.COM alone is looked up.
    for (std::size_t i = 0; i < (given ? 2u : 1u); ++i) {
      ComspecPath = fallbacks[i];
      if (ResolveProgram(ComspecPath) > 0) return;
    }
    ComspecPath.clear();
  }
}

// Reads "<" as input, ">" as output and ">&" as error; a further ">" appends, as in ">>" and
// ">&>". So ">>OUT.TXT" stores ">OUT.TXT" as the output name. A missing name or a second one for
// the same handle fails, and names allocated by then stay with the caller to free.
bool ParseRedirection(String& params, std::size_t start, char*& input, char*& output, char*& error) {
  const std::string s = params.str();
  std::size_t i = start;
  for (;;) {
    char c = s[i++];
    bool append = false;
    if (c != '<') {
      if (i < s.size() && s[i] == '&') {
        c = '&';
        ++i;
      }
      if (i < s.size() && s[i] == '>') {
        append = true;
        ++i;
      }
    }
    while (i < s.size() && Blank(s[i])) ++i;
    std::size_t end = s.find_first_of(kDelimiters, i);
    if (end == std::string::npos) end = s.size();
    if (end == i) return false;
    std::string name(append ? ">" : "");
    name.append(s, i, end - i);
    i = end;
    char*& target = c == '<' ? input : c == '>' ? output : error;
    if (target) return false;
    void* p = nullptr;
    if (!GetMemChecked(p, u16(name.size() + 1))) return false;
    std::memcpy(p, name.c_str(), name.size() + 1);
    target = static_cast<char*>(p);
    while (i < s.size() && Blank(s[i])) ++i;
    if (i >= s.size() || (s[i] != '<' && s[i] != '>')) break;
  }
  // Everything from the first operator on is dropped, including text after the last file name, so
  // the child's own parameters must come first.
  params.Resize(start);
  return true;
}

namespace {

// The host's root directory: never a place for the swap file.
constexpr std::string_view kNoRoom = "no room for the DOS shell's swap file in TMP, TEMP or the door's directory";

// Trailing slashes are stripped down to one character, so a root path still compares as "/".
bool IsHostRoot(const String& dos_dir) {
  std::string host = pc::dos::HostPath(dos_dir.view());
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host == "/";
}

}  // namespace

// Mode 0 lets a TMP value without a closing backslash count as a directory. Candidates that are
// empty, unresolvable, read-only or on the host's root are passed over.
bool FindSwapDir(String& dir, int& next) {
  const String candidates[] = {EnvGet("TMP").view().substr(0, kNameMax), EnvGet("TEMP").view().substr(0, kNameMax),
                               ".\\", "\\"};
  for (; next < int(std::size(candidates)); ++next) {
    const String& c = candidates[next];
    if (c.empty()) continue;
    int f = ParsePath(c, 0, ParseDrive, ParseDir, ParseName, ParseExt, dir);
    if (f > 0 && (f & PathIsDirectory) && !(f & PathReadOnly) && !IsHostRoot(dir)) {
      ++next;
      return true;
    }
  }
  return false;
}

bool FindSwapDir(String& dir) {
  int next = 0;
  return FindSwapDir(dir, next);
}

// Whatever handlers are installed at this moment become the set the child runs with, so the call
// must come before the runtime's own handlers are in place.
void SwapInit() {
  FreeTable();
  ComspecPath.clear();
  ComspecArgs.clear();
  SwapCheckHook = nullptr;
  for (std::size_t i = 0; i < kVectorCount; ++i) {
    FarPtr v = pc::GetIntVec(kRuntimeVectors[i]);
    g_dos_vectors[i] = SavedVector{v, pc::FarHandlerName(v)};
  }
}

// ---- SwapExec ---------------------------------------------------------------------------

namespace {

// One call of SwapExec as its stages see it.
struct ExecCall {
  String prog, params;
  u16 flags, needed;
  bool pass_environment;
  int kind = 0;
  char* names[3] = {nullptr, nullptr, nullptr};
  u16 env_seg = 0, env_size = 0;
  u16 swap = 0xFFFF;
};

// What a call holds is given back on every way out.
void ReleaseCall(ExecCall& c) {
  if (c.env_seg) {
    Registers f;
    f.ax = Ax(dos_fn::kFree);
    f.es = c.env_seg;
    Dos(f);
  }
  for (char*& n : c.names) FreeName(n);
}

// 0200h plus the error: no program by that name.
u16 FindTheProgram(ExecCall& c) {
  c.kind = ResolveProgram(c.prog);
  return c.kind <= 0 ? u16(0x0200 - c.kind) : 0;
}

// A batch file, or the shell itself, runs through the command processor.
u16 ThroughCommandProcessor(ExecCall& c) {
  if (c.kind != 2 && c.kind != 3) return 0;
  if (ComspecPath.empty()) return 0x0207;
  String tail = ComspecArgs;
  if (c.kind == 2) {
    tail += "/c ";
    tail += c.prog;
    tail += " ";
  }
  tail += c.params;
  c.params = tail;
  c.prog = ComspecPath;
  return 0;
}

// 0600h plus the error: the redirections cannot be opened.
u16 TakeRedirections(ExecCall& c) {
  std::size_t redirect = c.params.view().find_first_of("<>");
  if (redirect == std::string_view::npos) return 0;
  return ParseRedirection(c.params, redirect, c.names[0], c.names[1], c.names[2]) ? 0 : 0x0600;
}

// The child's environment from the copy; 0400h without memory for it.
u16 CopyEnvironment(ExecCall& c) {
  if (!c.pass_environment || !EnvTable) return 0;
  u32 sum = 0;
  for (u16 i = 0; i < EnvCount; ++i) sum += EnvTable[i] ? u32(EntryLength(EnvTable[i])) + 1 : 0;
  // The closing zero is there even when every slot is empty.
  c.env_size = u16(sum + 1);
  Registers a;
  a.ax = Ax(dos_fn::kAllocate);
  a.bx = u16((c.env_size + 15) / 16);
  a = Dos(a);
  if (a.carry()) return 0x0400;
  c.env_seg = a.ax;
  u16 at = 0;
  for (u16 i = 0; i < EnvCount; ++i) {
    if (!EnvTable[i]) continue;
    std::string_view e = EntryText(EnvTable[i]);
    pc::MemWrite(FarPtr{c.env_seg, at}, e.data(), u32(e.size()));
    pc::Poke8(FarPtr{c.env_seg, u16(at + e.size())}, 0);
    at = u16(at + e.size() + 1);
  }
  pc::Poke8(FarPtr{c.env_seg, at}, 0);
  return 0;
}

// Before DOS 3 the swap file is MARLOX.SWP, its last letters counted up
// past the files already there.
String NumberedSwapName(const String& dir) {
  std::string n = (dir.str() + "MARLOX.SWP").substr(0, kNameMax);
  for (std::size_t at = n.size() - 1; IsPlainFile(String(n));) {
    if (u8(n[at]) >= 'Z' && at > 0) {
      --at;
      if (n[at] == '.' && at > 0) --at;
    }
    ++n[at];
  }
  return String(n);
}

// The swap file's name in `dir`: DOS 3 and later make it unique themselves.
void NameSwapFile(const String& dir, u16& swap, String& name) {
  Registers v;
  v.ax = Ax(dos_fn::kGetVersion);
  if (Dos(v).al() >= 3) {
    swap |= SwapUniqueName;
    name = dir;
  } else {
    name = NumberedSwapName(dir);
  }
}

// Does the door need swapping out to leave the child `needed` paragraphs?
bool NeedsSwap(ExecCall& c) {
  if (c.flags == 0) return false;
  Registers a;
  a.ax = Ax(dos_fn::kAllocate);
  a.bx = 0xFFFF;
  a = Dos(a);
  bool needs = a.bx <= c.needed;
  c.swap = needs ? c.flags : 0;
  return needs;
}

// Each swap directory in turn until one has room for the file; 0101h
// when no medium is left, 0100h plus the error when preparing fails.
u16 ReserveSwapMedium(ExecCall& c) {
  bool needs_swap = NeedsSwap(c);
  int next_dir = 0;
  bool file_tried = false;
  while (needs_swap) {
    c.swap = c.flags;
    String swap_name;
    String dir;
    if ((c.swap & SwapUseFile) && !FindSwapDir(dir, next_dir)) {
      c.swap &= u16(~SwapUseFile);
      if (file_tried && !(c.swap & (SwapUseEms | SwapUseXms))) {
        ReportToSysop(kNoRoom);
        return 0x0101;
      }
    } else if (c.swap & SwapUseFile) {
      file_tried = true;
      NameSwapFile(dir, c.swap, swap_name);
    }
    if (pc::i16(c.swap) <= 0) break;
    if (c.env_seg == 0) c.swap |= SwapKeepEnv;
    int r = SwapPrepare(c.swap, swap_name);
    if (r >= 0) break;
    bool another_dir = (c.swap & SwapUseFile) && r == -1;
    if (!another_dir) {
      if (r == -1 && file_tried) ReportToSysop(kNoRoom);
      return u16(0x0100 - r);
    }
  }
  return 0;
}

// The sysop's check may stop the run with its own answer.
u16 AskSwapCheck(ExecCall& c) {
  if (!SwapCheckHook) return 0;
  u16 answer = SwapCheckHook(u16(c.kind), c.swap, c.prog, c.params);
  // The medium just reserved is not left behind.
  if (answer && pc::i16(c.swap) > 0) {
    std::string file(reinterpret_cast<const char*>(SwapState + SsFileName));
    swap_internal::ReleaseMedium(swap_internal::MediumOf(SwapState), file);
  }
  return answer;
}

// The stages before the child runs, in order; the first nonzero answer is
// SwapExec's result.
using ExecStage = u16 (*)(ExecCall&);
constexpr ExecStage kExecStages[] = {FindTheProgram,  ThroughCommandProcessor, TakeRedirections,
                                     CopyEnvironment, ReserveSwapMedium,       AskSwapCheck};

}  // namespace

u16 SwapExec(const String& program, const String& parameters, u16 flags, u16 needed, bool pass_environment) {
  FindComspec();
  ExecCall c{program, parameters, flags, needed, pass_environment};
  for (ExecStage stage : kExecStages) {
    if (u16 answer = stage(c)) {
      ReleaseCall(c);
      return answer;
    }
  }
  SwapVectors();
  u16 result = SwapRun(c.swap, c.prog, c.params, c.env_size, c.env_seg, c.names[0], c.names[1], c.names[2]);
  SwapVectors();
  ReleaseCall(c);
  return result;
}
