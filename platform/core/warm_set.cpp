/*
 * Turns the memory of chosen objects into cache-line numbers and prefetches them in one pass.
 * Adding only appends, duplicates included. Seal sorts and packs the lines into runs, replacing
 * the earlier ones; the queries and Prefetch read only runs.
 */
#include "warm_set.h"

#include <algorithm>
#include <cstring>

#include "types.h"

namespace pc {

namespace {
constexpr unsigned kLineShift = 6;
constexpr std::size_t kLine = std::size_t(1) << kLineShift;
// More than this of one object is not worth asking for.
constexpr std::size_t kMaxObjectBytes = 8 * kLine;
constexpr std::size_t kVtableBytes = 2 * kLine;
constexpr unsigned kRunBits = 8;
constexpr std::uintptr_t kMaxRun = (std::uintptr_t(1) << kRunBits) - 1;
}  // namespace

void WarmSet::Add(const void* p, std::size_t bytes) {
  if (!p || bytes == 0) return;
  const auto first = reinterpret_cast<std::uintptr_t>(p) >> kLineShift;
  const auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes - 1) >> kLineShift;
  for (std::uintptr_t line = first; line <= last; ++line) lines_.push_back(line);
}

void WarmSet::AddObject(const void* object, std::size_t bytes) {
  if (!object) return;
  Add(object, std::min(bytes, kMaxObjectBytes));
  const void* vtable = nullptr;
  // The first word is taken as the vtable pointer, so the object must be polymorphic.
  std::memcpy(&vtable, object, sizeof vtable);
  Add(vtable, kVtableBytes);
}

void WarmSet::Seal() {
  std::sort(lines_.begin(), lines_.end());
  lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
  runs_.clear();
  for (std::size_t i = 0; i < lines_.size();) {
    std::size_t n = 1;
    while (i + n < lines_.size() && lines_[i + n] == lines_[i] + n && n < kMaxRun) ++n;
    runs_.push_back(lines_[i] << kRunBits | n);
    i += n;
  }
  lines_.clear();
}

std::size_t WarmSet::Lines() const {
  std::size_t n = 0;
  for (std::uintptr_t run : runs_) n += run & kMaxRun;
  return n;
}

bool WarmSet::Covers(const void* p) const {
  const auto line = reinterpret_cast<std::uintptr_t>(p) >> kLineShift;
  for (std::uintptr_t run : runs_) {
    const std::uintptr_t first = run >> kRunBits;
    if (line >= first && line < first + (run & kMaxRun)) return true;
  }
  return false;
}

PC_IDLE_PATH void WarmSet::Prefetch() const {
  for (std::uintptr_t run : runs_) {
    const char* p = reinterpret_cast<const char*>((run >> kRunBits) << kLineShift);
    // A prefetch does not fault, so a stale address costs only a wasted fetch.
    for (std::uintptr_t n = run & kMaxRun; n > 0; --n, p += kLine) __builtin_prefetch(p, 0, 3);
  }
}

}  // namespace pc
