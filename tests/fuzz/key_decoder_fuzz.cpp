// libFuzzer target: any bytes from a terminal, with pauses at places the
// first byte chooses. The decoder must never crash, never leave a sequence
// open after a pause, never make more keys than it was given bytes, and
// only make keystrokes a PC could.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/bios/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t pause_every = data[0];
  pc::KeyDecoder d;
  std::size_t fed = 0, keys = 0;
  auto drain = [&] {
    while (d.HasKey()) {
      pc::KeyStroke k = d.TakeKey();
      if ((k.ch == 0 && k.scan == 0) || (k.shift & 0xF0)) std::abort();
      ++keys;
    }
    if (keys > fed) std::abort();
  };
  for (std::size_t i = 1; i < size; ++i) {
    d.Feed(data[i]);
    ++fed;
    if (pause_every && i % pause_every == 0) {
      d.Pause();
      if (d.Waiting()) std::abort();
    }
    drain();
  }
  d.Pause();
  if (d.Waiting()) std::abort();
  drain();
  return 0;
}
