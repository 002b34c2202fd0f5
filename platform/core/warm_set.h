// The data a quiet wake of the idle wait will read, gathered just before the
// wait while it is still in the caches. After a sleep of a tick the host has
// put other work in them: every object the wake visits comes from memory,
// one after another as each pointer is followed. Asked for all at once, the
// lines arrive together.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

class WarmSet {
 public:
  void Clear() {
    lines_.clear();
    runs_.clear();
  }
  // `bytes` from `p`.
  void Add(const void* p, std::size_t bytes);
  // A polymorphic object: its first lines (a big object's tail is not what
  // a quiet wake reads) and the first lines of its vtable.
  void AddObject(const void* object, std::size_t bytes);
  // After the last Add: each line once, neighbours in one run.
  void Seal();
  // Tests: how many lines are asked for, and whether the one holding `p`
  // is among them.
  std::size_t Lines() const;
  bool Covers(const void* p) const;
  // Asks for every line gathered. A line that has gone since (an object
  // freed meanwhile) costs a wasted fetch, nothing more.
  void Prefetch() const;

 private:
  std::vector<std::uintptr_t> lines_;  // line numbers, while gathering
  // Sealed: a run's first line number above its length, so the list the
  // wake reads first is a few lines itself.
  std::vector<std::uintptr_t> runs_;
};

}  // namespace pc
