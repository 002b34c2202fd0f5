// Line noise for the caller. The generator is a 32-bit linear congruential
// one that is never seeded, so every run of the door sends the same
// sequence (HotKeyTest.AltGSendsTheSameGarbageEveryRun).
#include "sysop/hotkeys.h"
#include "term/door_io.h"

namespace {

constexpr pc::u32 kSeedAtStart = 0;
pc::u32 seed = kSeedAtStart;

// 0 .. range-1. The high bits are the random ones: scale them into range.
pc::u16 GarbageRandom(pc::u16 range) {
  seed = seed * 134775813u + 1u;
  return pc::u16((std::uint64_t(seed) * range) >> 32);
}

}  // namespace

void GarbageReset() { seed = kSeedAtStart; }

void SendGarbage() {
  int count = 8 + GarbageRandom(15);
  for (int i = 0; i < count; ++i) {
    char c = char(33 + GarbageRandom(222));
    DoorPrint(std::string_view(&c, 1));
  }
}
