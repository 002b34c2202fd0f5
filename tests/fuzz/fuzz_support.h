// What the fuzz targets share: a fresh virtual PC whose exit throws, the
// choice bytes at the front of an input, a caller at the far end of the
// driver table who types the input, and a check that aborts with a message
// (libFuzzer then keeps the input as a crash).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "comm/port.h"
#include "form/startup.h"
#include "platform/platform.h"
#include "term/door_state.h"

namespace fuzz {

// Thrown by the exit hook when the program halts (a hang-up, an error).
struct Halted {
  int level;
};

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, what);
  std::abort();
}
#define FUZZ_CHECK(cond) ((cond) ? void(0) : ::fuzz::Broken(#cond, __FILE__, __LINE__))

// A fresh machine, runtime and door state, the program's exit a throw.
inline void BootFresh() {
  pc::Boot(pc::BootOptions{});
  InstallSessionHooks();
  pc::rt::ResetRuntime();
  pc::rt::SetExitHook([](int level) { throw Halted{level}; });
  DoorStateReset();
}

// A new empty directory as the current one, in memory where the host has
// /dev/shm (the targets write board files for every input), removed when
// the run ends.
inline void EnterScratchDirectory(const char* what) {
  static std::string dir;
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/quillon-fuzz-" + what + "-XXXXXX";
  if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) std::abort();
  dir = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  unsetenv("PCEXPRESS");
}

// The input: choice bytes taken from the front (zero once it runs out),
// the rest as the bytes under test.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  std::uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  bool Bit() { return Byte() & 1; }
  // A number in lo..hi.
  int Range(int lo, int hi) { return lo + int(Byte()) % (hi - lo + 1); }
  // Up to n bytes, or the rest.
  std::string_view Take(std::size_t n) {
    std::size_t k = std::size_t(end_ - p_) < n ? std::size_t(end_ - p_) : n;
    std::string_view s(reinterpret_cast<const char*>(p_), k);
    p_ += k;
    return s;
  }
  std::string_view Rest() { return Take(std::size_t(end_ - p_)); }
  bool empty() const { return p_ == end_; }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// A remote caller behind the driver table: he types `typed`, then Enter
// for ever (so every wait for a key ends), keeps his carrier, and takes
// every byte the door sends into `received`.
struct Caller {
  std::string typed;
  std::size_t next = 0;
  std::string received;
  std::size_t enters = 0;  // Enters given after the typed bytes ran out
};
inline Caller caller;
inline PortRecord caller_port;

inline void CallerOnLine(std::string_view typed) {
  caller = Caller{};
  caller.typed = std::string(typed);
  caller_port = PortRecord{};
  UseNoDriver();
  Driver.PortCharReady = [](PortRecord*) { return true; };
  Driver.PortGetChar = [](PortRecord*, pc::u8& b) {
    if (caller.next < caller.typed.size()) {
      b = pc::u8(caller.typed[caller.next++]);
    } else {
      b = '\r';
      ++caller.enters;
    }
    SetPortError(0);
  };
  Driver.PortTxReady = [](PortRecord*) { return true; };
  Driver.PortPutChar = [](PortRecord*, pc::u8 b) { caller.received += char(b); };
  Driver.PortModemStatus = [](PortRecord*) { return pc::u8(0x80); };
  Driver.PortFlushBuffers = [](PortRecord*, bool receive, bool) {
    if (receive) caller.next = caller.typed.size();
  };
  DoorState.LocalMode = 0;
  DoorState.CarrierCheck = 1;
  DoorState.PortHandle = &caller_port;
}

}  // namespace fuzz
