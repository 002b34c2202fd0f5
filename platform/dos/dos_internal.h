// What the pieces of DOS (handles, names, find-first, int 21h) share among
// themselves and nobody else uses.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/types.h"

namespace pc::dos::internal {

// A DOS name taken apart: its drive (0 = A:), the host names of its
// components below the drive's root, and the host path they make.
struct Resolved {
  u8 drive = 0;
  std::vector<std::string> parts;
  std::string host;
};
// kOk, kPathNotFound or kFileNotFound as ResolveName says; `out` is filled
// as far as the name could be taken apart.
u16 Resolve(std::string_view dos_name, Resolved& out);

// The drive map and current directories, read afresh at every Init.
void InitPaths();
// Forgets every search in progress.
void InitFind();
// Puts the int 21h service into the vector table.
void InstallInt21();

// Whether a file name matches a search pattern: DOS's 8.3 field rules when
// both are 8.3 names, otherwise * and ? over the whole name (with a final
// ".*" also matching a name without a dot). Case does not count.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// DOS packed date and time of a local time (1980 to 2107).
u16 PackedDate(int year, int month, int day);
u16 PackedTime(int hour, int minute, int second);

// What EXEC needs to know of a handle (dos.cpp): what it is, and for a
// file its host descriptor and drive.
enum class HandleKind : u8 { kFree, kCon, kAux, kPrn, kFile };
struct HandleFacts {
  HandleKind kind = HandleKind::kFree;
  int fd = -1;
  u8 drive = 0;
};
HandleFacts FactsOf(u16 handle);
// The console's output whatever the handles say (dos.cpp): the BIOS
// teletype, and the copy to the host's stdout when that is on.
void ConsoleOut(const u8* p, u16 count);

// DOS's own COMMAND.COM in the boot drive's root (dos_exec.cpp): where no
// host file of that name is, the name stands for the host's shell. The host
// file a resolved name, or an entry `name` of a resolved directory, stands
// for (`host` itself for every other name).
std::string SystemFileHost(const Resolved& file);
std::string SystemFileHost(const Resolved& dir, const std::string& name, const std::string& host);
// Adds the names DOS provides in that directory to a host listing.
void AddSystemFiles(const Resolved& dir, std::vector<std::string>& names);

// Int 21h AH=4Ch: the program ends with the level, its exit procedures
// run (the end SetProgramEnd installed).
[[noreturn]] void EndProgramWithChain(u8 level);

}  // namespace pc::dos::internal
