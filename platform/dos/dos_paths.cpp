// DOS names over host paths: drive letters mapped to host directories, "\"
// and "/" both separating, every component matched to a host entry without
// regard to case, and a current directory per drive.
#include <algorithm>
#include <array>

#include "dos.h"
#include "dos_internal.h"
#include "platform/bios/video.h"
#include "platform/host/host_files.h"

namespace pc::dos {

namespace {

// Turns DOS names into host paths and keeps the drive state this needs. InitPaths fills g_paths
// from the environment and has to run first, since until then no drive has a root. Resolve does
// the real work, starting at a drive's root or current directory and matching one component after
// another against the host; ResolveName, HostPath and ChangeDir build on it. ChangeDir stores the
// matched components as the drive's current directory, where the next relative name begins.
constexpr int kDrives = 26;
constexpr u8 kDriveC = 2;
// DOS's default LASTDRIVE is E:.
constexpr u8 kMinDriveCount = 5;

// Both arrays are indexed by drive number, 0 for A:. After InitPaths the current drive has a root:
// C: gets one by default, and SelectDrive refuses drives without one.
struct PathState {
  std::array<std::string, kDrives> root;  // host directory, "" = no drive
  std::array<std::vector<std::string>, kDrives> cwd;  // host names below root
  u8 current = kDriveC;
};
PathState g_paths;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Only A to Z are folded; other bytes, such as those of accented letters, must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// A root of "/" is dropped first so that the path does not start with two slashes: "/" with A and
// B gives "/A/B", and with no parts it gives "/" again.
std::string Join(const std::string& root, const std::vector<std::string>& parts) {
  std::string p = root == "/" ? std::string() : root;
  for (const std::string& s : parts) p += "/" + s;
  return p.empty() ? std::string("/") : p;
}

// A DOS name's characters above 7Fh are code page 437 (the sysop's é typed
// at a UTF-8 terminal arrives as 82h); the host of today spells the same
// letters in UTF-8 (café.txt). The name with each of them in UTF-8.
std::string Utf8Spelling(const std::string& name) {
  std::string utf8;
  for (char c : name) utf8 += u8(c) < 0x80 ? std::string(1, c) : std::string(Cp437ToUtf8(u8(c)));
  return utf8;
}

// The host spelling of `name` inside `dir`: an exact match first (its own
// bytes, then its UTF-8 spelling), then the first entry (in name order)
// that differs from either only in case; "" when none.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  host::FileInfo info;
  std::string base = dir == "/" ? std::string() : dir;
  std::vector<std::string> spellings = {name};
  if (std::string utf8 = Utf8Spelling(name); utf8 != name) spellings.push_back(std::move(utf8));
  for (const std::string& s : spellings) {
    if (host::StatPath(base + "/" + s, info) == host::FileError::kNone) return s;
  }
  std::vector<std::string> names;
  if (host::ListDir(dir, names) != host::FileError::kNone) return std::string();
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (n == "." || n == "..") continue;
    for (const std::string& s : spellings) {
      if (SameNoCase(n, s)) return n;
    }
  }
  return std::string();
}

bool IsHostDir(const std::string& path) {
  host::FileInfo info;
  return host::StatPath(path, info) == host::FileError::kNone && info.is_dir;
}

// The components of `path` below `root`, or false when it lies outside.
bool Below(const std::string& root, const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  std::string rest;
  if (root == "/") {
    rest = path;
  } else if (path == root) {
    return true;
  } else if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
    // The slash required after the root keeps "/home/ab" from counting as inside "/home/a".
    rest = path.substr(root.size());
  } else {
    return false;
  }
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    if (j > i) parts.push_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return true;
}

}  // namespace

namespace internal {

void InitPaths() {
  g_paths = PathState{};
  for (int d = kDriveC; d < kDrives; ++d) {
    char var[] = "QUILLON_DRIVE_?";
    var[sizeof var - 2] = char('A' + d);
    std::string dir = host::GetEnv(var);
    if (dir.empty() && d == kDriveC) dir = "/";
    if (dir.empty()) continue;
    // Below compares paths as plain text, so the root should be in canonical form; if that fails,
    // the setting is used without its trailing slashes, because Join adds its own.
    std::string canon = host::CanonicalPath(dir);
    if (canon.empty()) {
      canon = dir;
      while (canon.size() > 1 && canon.back() == '/') canon.pop_back();
    }
    g_paths.root[d] = canon;
  }
  // The current drive is C:, unless the host's current directory lies
  // outside it and inside another drive.
  std::string here = host::CurrentDirectory();
  if (here.empty()) return;
  // C: is tried first, and with its default root "/" it contains every absolute path, so another
  // drive can win only when C: is set to something narrower.
  for (int d = kDriveC; d < kDrives; ++d) {
    if (g_paths.root[d].empty()) continue;
    std::vector<std::string> parts;
    if (Below(g_paths.root[d], here, parts)) {
      g_paths.current = u8(d);
      g_paths.cwd[d] = std::move(parts);
      return;
    }
  }
}

// A missing last component still yields kOk, with the name as typed, so that a file can be created
// under the resulting path.
u16 Resolve(std::string_view name, Resolved& out) {
  out = Resolved{};
  if (name.find('\0') != std::string_view::npos) return kPathNotFound;
  if (name.empty()) return kFileNotFound;
  u8 drive = g_paths.current;
  if (name.size() >= 2 && name[1] == ':') {
    char c = char(name[0] | 0x20);
    if (c < 'a' || c > 'z') return kPathNotFound;
    drive = u8(c - 'a');
    name.remove_prefix(2);
  }
  out.drive = drive;
  const std::string& root = g_paths.root[drive];
  if (root.empty()) return kPathNotFound;
  if (!name.empty() && IsSeparator(name[0])) {
    name.remove_prefix(1);
  } else {
    // Each drive has its own starting point: "D:FILE" is looked up in the current directory of D:
    // even while C: is current.
    out.parts = g_paths.cwd[drive];
  }

  std::vector<std::string_view> comps;
  std::size_t i = 0;
  while (i <= name.size()) {
    std::size_t j = i;
    while (j < name.size() && !IsSeparator(name[j])) ++j;
    if (j > i) comps.push_back(name.substr(i, j - i));
    i = j + 1;
  }

  u16 verdict = kOk;
  for (std::size_t k = 0; k < comps.size(); ++k) {
    std::string_view c = comps[k];
    bool last = k + 1 == comps.size();
    if (c == ".") continue;
    if (c == "..") {
      // DOS stops at the root; so does every name here.
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    std::string given(c);
    // After a missing directory the host is no longer asked; the remaining components are added as
    // typed, so the host path is complete even when the verdict is kPathNotFound.
    std::string found = verdict == kOk ? MatchEntry(Join(root, out.parts), given) : std::string();
    out.parts.push_back(found.empty() ? given : found);
    if (!last && verdict == kOk && (found.empty() || !IsHostDir(Join(root, out.parts)))) verdict = kPathNotFound;
  }
  out.host = Join(root, out.parts);
  return verdict;
}

}  // namespace internal

// The verdict is dropped, so the path may name nothing that exists, and it is empty when the name
// is empty or its drive has no root.
std::string HostPath(std::string_view dos_name) {
  std::string host;
  ResolveName(dos_name, host);
  return host;
}

u16 ResolveName(std::string_view dos_name, std::string& host_path) {
  internal::Resolved res;
  u16 r = internal::Resolve(dos_name, res);
  host_path = res.host;
  return r;
}

u8 CurrentDrive() { return g_paths.current; }

u16 GetCurrentDir(u8 drive, std::string& dir) {
  dir.clear();
  // Here 0 means the current drive and 1 means A:, one more than the numbering SelectDrive uses.
  u8 d = drive == 0 ? g_paths.current : u8(drive - 1);
  if (d >= kDrives || g_paths.root[d].empty()) return kInvalidDrive;
  for (const std::string& p : g_paths.cwd[d]) {
    if (!dir.empty()) dir += '\\';
    dir += p;
  }
  return kOk;
}

u16 ChangeDir(std::string_view path) {
  internal::Resolved res;
  if (internal::Resolve(path, res) != kOk || !IsHostDir(res.host)) return kPathNotFound;
  g_paths.cwd[res.drive] = std::move(res.parts);
  return kOk;
}

u8 SelectDrive(u8 drive) {
  if (drive < kDrives && !g_paths.root[drive].empty()) g_paths.current = drive;
  u8 count = kMinDriveCount;
  for (int d = 0; d < kDrives; ++d) {
    // The result is the highest mapped letter's position, not the number of mapped drives: with C:
    // and G: it is 7.
    if (!g_paths.root[d].empty() && d + 1 > count) count = u8(d + 1);
  }
  return count;
}

}  // namespace pc::dos
