// Test support: every test boots a fresh virtual PC with a virtual clock, a
// headless screen and an exit hook that throws instead of ending the process.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace testing_vpc {

// Thrown by the test exit hook when the program halts.
struct Halted {
  int level;
};

inline void BootFresh(const pc::BootOptions& opts = pc::BootOptions{}) {
  pc::Boot(opts);
  pc::rt::ResetRuntime();
  pc::rt::SetExitHook([](int level) { throw Halted{level}; });
}

class VpcTest : public ::testing::Test {
 protected:
  void SetUp() override { BootFresh(); }
  void TearDown() override { pc::ShutdownMachine(); }
  pc::VirtualClock& clock() { return pc::Pc().vclock(); }
};

// Runs f and returns the level it halted with, or -1 when it returned.
template <typename F>
int HaltLevel(F&& f) {
  try {
    f();
  } catch (const Halted& h) {
    return h.level;
  }
  return -1;
}

}  // namespace testing_vpc
