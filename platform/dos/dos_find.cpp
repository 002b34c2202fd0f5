// Find-first and find-next through the disk transfer area. A search lists
// its directory once; the DTA's reserved bytes carry which search it is and
// how far it has got, so several searches with their own DTAs can run side
// by side, as on DOS.
#include <algorithm>
#include <vector>

#include "dos.h"
#include "dos_internal.h"
#include "platform/core/memory.h"
#include "platform/host/host_files.h"

namespace pc::dos {

namespace {

// DTA layout.
constexpr u16 kDtaDrive = 0x00;    // drive number + 1 (reserved area)
constexpr u16 kDtaSearch = 0x01;   // 32-bit search number (reserved area)
constexpr u16 kDtaNext = 0x05;     // 32-bit index of the next entry (reserved area)
constexpr u16 kDtaReserved = 21;
constexpr u16 kDtaAttr = 0x15;
constexpr u16 kDtaTime = 0x16;
constexpr u16 kDtaDate = 0x18;
constexpr u16 kDtaSize = 0x1A;
constexpr u16 kDtaName = 0x1E;
constexpr u16 kDtaNameBytes = 13;  // 8.3 and a NUL

// Searches are never closed on DOS; the oldest are forgotten.
constexpr std::size_t kKeptSearches = 64;

struct Entry {
  u8 attr;
  u16 time, date;
  u32 size;
  std::string name;
};
struct Search {
  u32 id;
  std::vector<Entry> entries;
};
constinit std::vector<Search> g_searches;
u32 g_next_search_id = 1;

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Name and extension of an 8.3 name (wildcards allowed when `pattern`), or
// false when it is not one.
bool Split83(std::string_view s, bool pattern, std::string_view& base, std::string_view& ext) {
  if (s == "." || s == "..") {
    base = s;
    ext = {};
    return true;
  }
  std::size_t dot = s.find('.');
  base = s.substr(0, dot);
  ext = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (ext.find('.') != std::string_view::npos) return false;
  if (base.size() > 8 || ext.size() > 3) return false;
  if (base.empty() && !(pattern && dot == 0)) return false;
  if (!pattern && (s.find_first_of("*?") != std::string_view::npos)) return false;
  return true;
}

// A name field as a directory entry holds it: padded with blanks, and a
// pattern's "*" turned into "?" up to the field's end.
std::string Field(std::string_view part, std::size_t width) {
  std::string f;
  for (char c : part) {
    if (f.size() == width) break;
    if (c == '*') {
      f.append(width - f.size(), '?');
      break;
    }
    f += Upper(c);
  }
  f.append(width - f.size(), ' ');
  return f;
}

bool Glob(std::string_view p, std::string_view n) {
  std::size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || Upper(p[pi]) == Upper(n[ni]))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

void StoreEntry(FarPtr dta, const Entry& e) {
  Poke8(dta.Plus(kDtaAttr), e.attr);
  Poke16(dta.Plus(kDtaTime), e.time);
  Poke16(dta.Plus(kDtaDate), e.date);
  Poke32(dta.Plus(kDtaSize), e.size);
  u8 name[kDtaNameBytes] = {};
  // Only 12 characters fit; a longer host name is cut.
  std::size_t n = std::min<std::size_t>(e.name.size(), kDtaNameBytes - 1);
  std::copy_n(e.name.begin(), n, name);
  MemWrite(dta.Plus(kDtaName), name, kDtaNameBytes);
}

}  // namespace

namespace internal {

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  if (Split83(pattern, true, pb, pe) && Split83(name, false, nb, ne)) {
    return Glob(Field(pb, 8) + Field(pe, 3), Field(nb, 8) + Field(ne, 3));
  }
  if (Glob(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos && Glob(pattern.substr(0, pattern.size() - 2), name);
}

u16 PackedDate(int year, int month, int day) {
  if (year < 1980) return u16((1 << 5) | 1);
  if (year > 2107) year = 2107;
  return u16(((year - 1980) << 9) | (month << 5) | day);
}

u16 PackedTime(int hour, int minute, int second) { return u16((hour << 11) | (minute << 5) | (second / 2)); }

void InitFind() {
  g_searches.clear();
  g_next_search_id = 1;
}

}  // namespace internal

u16 FindFirst(std::string_view pattern, u16 attr) {
  std::size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  std::string dir(cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1));
  std::string_view mask = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);

  internal::Resolved where;
  host::FileInfo info;
  if (internal::Resolve(dir + ".", where) != kOk || host::StatPath(where.host, info) != host::FileError::kNone ||
      !info.is_dir) {
    return kPathNotFound;
  }
  if (mask.empty()) return kFileNotFound;
  // A search for the volume label alone: these drives have none.
  if (attr == kAttrVolume) return kNoMoreFiles;

  std::vector<std::string> names;
  if (host::ListDir(where.host, names) != host::FileError::kNone) return kPathNotFound;
  internal::AddSystemFiles(where, names);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string ua(a), ub(b);
    std::transform(ua.begin(), ua.end(), ua.begin(), Upper);
    std::transform(ub.begin(), ub.end(), ub.begin(), Upper);
    return ua != ub ? ua < ub : a < b;
  });

  Search s;
  bool at_root = where.parts.empty();
  std::string base = where.host == "/" ? std::string() : where.host;
  for (const std::string& n : names) {
    if (at_root && (n == "." || n == "..")) continue;  // a root has neither
    if (!internal::MatchesPattern(mask, n)) continue;
    host::FileInfo fi;
    if (host::StatPath(internal::SystemFileHost(where, n, base + "/" + n), fi) != host::FileError::kNone) continue;
    if (fi.is_dir && !(attr & kAttrDirectory)) continue;
    Entry e;
    e.attr = u8((fi.is_dir ? kAttrDirectory : kAttrArchive) | (fi.writable ? 0 : kAttrReadOnly));
    e.time = internal::PackedTime(fi.modified.hour, fi.modified.minute, fi.modified.second);
    e.date = internal::PackedDate(fi.modified.year, fi.modified.month, fi.modified.day);
    e.size = fi.size > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(fi.size);
    e.name = n;
    s.entries.push_back(std::move(e));
  }
  if (s.entries.empty()) return kFileNotFound;

  s.id = g_next_search_id++;
  FarPtr dta = GetDta();
  u8 reserved[kDtaReserved] = {};
  MemWrite(dta, reserved, kDtaReserved);
  Poke8(dta.Plus(kDtaDrive), u8(where.drive + 1));
  Poke32(dta.Plus(kDtaSearch), s.id);
  Poke32(dta.Plus(kDtaNext), 1);
  StoreEntry(dta, s.entries[0]);
  g_searches.push_back(std::move(s));
  if (g_searches.size() > kKeptSearches) g_searches.erase(g_searches.begin());
  return kOk;
}

u16 FindNext() {
  FarPtr dta = GetDta();
  u32 id = Peek32(dta.Plus(kDtaSearch));
  u32 next = Peek32(dta.Plus(kDtaNext));
  for (const Search& s : g_searches) {
    if (s.id != id) continue;
    if (next >= s.entries.size()) return kNoMoreFiles;
    StoreEntry(dta, s.entries[next]);
    Poke32(dta.Plus(kDtaNext), next + 1);
    return kOk;
  }
  return kNoMoreFiles;
}

}  // namespace pc::dos
