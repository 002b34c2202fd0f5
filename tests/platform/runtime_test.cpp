// The runtime: the exit chain, Halt and runtime errors with their addresses,
// the I/O check, the heap error handler and host signals.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/vpc.h"

using namespace pc;
using testing_vpc::HaltLevel;
using testing_vpc::VpcTest;

extern "C" const char __ehdr_start[] __attribute__((weak));

namespace {

std::vector<std::string> g_log;
std::string g_stdout;

// Standard output's driver replaced by one that keeps what was written.
int CaptureOutput(rt::TextRec& t) {
  g_stdout.append(reinterpret_cast<const char*>(t.buf_ptr), t.buf_pos);
  t.buf_pos = 0;
  return 0;
}

class RuntimeTest : public VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    g_log.clear();
    g_stdout.clear();
    rt::TextRec& out = rt::Output();
    out.inout_func = CaptureOutput;
    out.flush_func = CaptureOutput;
  }
};

// Exit procedures in the old style: each keeps the procedure it replaced
// and puts it back, so the chain goes on after it.
rt::ExitProcPtr g_saved_a, g_saved_b, g_saved_c;
void ExitA() {
  g_log.push_back("A");
  rt::ExitProc = g_saved_a;
}
void ExitB() {
  g_log.push_back("B");
  rt::ExitProc = g_saved_b;
}
void ExitC() {
  g_log.push_back("C");
  rt::ExitProc = g_saved_c;
}
void ChainAbc() {
  g_saved_a = rt::ExitProc;
  rt::ExitProc = ExitA;
  g_saved_b = rt::ExitProc;
  rt::ExitProc = ExitB;
  g_saved_c = rt::ExitProc;
  rt::ExitProc = ExitC;
}

TEST_F(RuntimeTest, ExitChainRunsLastRegisteredFirstAndOnlyWhileRechained) {
  ChainAbc();
  EXPECT_EQ(HaltLevel([] { rt::Halt(5); }), 5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(rt::ExitProc, nullptr);

  // A procedure that does not put its predecessor back ends the chain.
  g_log.clear();
  ChainAbc();
  g_saved_c = nullptr;
  EXPECT_EQ(HaltLevel([] { rt::Halt(0); }), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"C"}));
}

// What an exit procedure does to the error state, and how the process ends.
struct EndCase {
  const char* what;
  void (*raise)();
  void (*exit_proc)();
  int level;
  const char* output;
  const char* log;
};

void NoProc() {}
void ClearError() {
  rt::ExitCode = 0;
  rt::ErrorAddr = kNil;
}
void HaltFromExitProc() {
  g_log.push_back("halting");
  rt::Halt(7);
  g_log.push_back("resumed");
}
void RunErrorFromExitProc() { rt::RunError(2, FarPtr{0x0000, 0x1A2B}); }
void RecordErrorState() {
  char s[40];
  std::snprintf(s, sizeof s, "%d %04X:%04X", rt::ExitCode, rt::ErrorAddr.seg, rt::ErrorAddr.ofs);
  g_log.push_back(s);
}

const EndCase kEndCases[] = {
    {"plain halt", [] { rt::Halt(3); }, NoProc, 3, "", "A"},
    {"runtime error, upper-case hex", [] { rt::RunError(201, FarPtr{0xABCD, 0x00EF}); }, NoProc, 201,
     "Runtime error 201 at ABCD:00EF.\r\n", "A"},
    {"exit proc clears the error", [] { rt::RunError(101, FarPtr{0x1234, 0x0056}); }, ClearError, 0, "", "A"},
    {"halt inside an exit proc", [] { rt::Halt(0); }, HaltFromExitProc, 7, "", "halting A"},
    {"runtime error inside an exit proc", [] { rt::Halt(0); }, RunErrorFromExitProc, 2,
     "Runtime error 2 at 0000:1A2B.\r\n", "A"},
    {"exit proc sees the error", [] { rt::RunError(203, FarPtr{0x1000, 0x0042}); }, RecordErrorState, 203,
     "Runtime error 203 at 1000:0042.\r\n", "203 1000:0042 A"},
};

void (*g_under_test)() = nullptr;
// Re-chains the earlier procedure first, so whatever the case does (even
// halting) the chain goes on to it.
void ProcUnderTest() {
  rt::ExitProc = ExitA;
  g_under_test();
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += (s.empty() ? "" : " ") + e;
  return s;
}

TEST_F(RuntimeTest, ExitProcsSeeAndChangeHowTheProcessEnds) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.what);
    rt::ResetRuntime();
    rt::SetExitHook([](int level) { throw testing_vpc::Halted{level}; });
    rt::Output().inout_func = CaptureOutput;
    rt::Output().flush_func = CaptureOutput;
    g_log.clear();
    g_stdout.clear();
    g_saved_a = nullptr;
    g_under_test = c.exit_proc;
    rt::ExitProc = ProcUnderTest;
    EXPECT_EQ(HaltLevel(c.raise), c.level);
    EXPECT_EQ(g_stdout, c.output);
    EXPECT_EQ(Joined(g_log), c.log);
  }
}

// Each call site gets its own address, the same every time it is reached.
// The sites are kept out of line (and unmerged) so an optimised build still
// has two of them.
[[gnu::noipa]] FarPtr ErrorAddrOf(void (*raise)()) {
  HaltLevel(raise);
  return rt::ErrorAddr;
}
[[gnu::noipa]] void RaiseHere() { rt::RunError(204); }
[[gnu::noipa]] void RaiseThere() { rt::RunError(204); }
[[gnu::noipa]] void CheckHere() {
  rt::InOutRes = 5;
  rt::IOCheck();
  asm volatile("");  // not a tail call: the check returns here
}
[[gnu::noipa]] void CheckThere() {
  rt::InOutRes = 5;
  rt::IOCheck();
  asm volatile("");
}

TEST_F(RuntimeTest, ErrorsWithoutAnAddressNameTheirCallSite) {
  FarPtr here = ErrorAddrOf(RaiseHere);
  EXPECT_EQ(ErrorAddrOf(RaiseHere), here);
  EXPECT_NE(ErrorAddrOf(RaiseThere), here);
  EXPECT_GE(here.seg, 0x1000);
  EXPECT_LE(here.seg, 0x1FFF);
  EXPECT_NE(ErrorAddrOf(CheckHere), ErrorAddrOf(CheckThere));
  EXPECT_EQ(ErrorAddrOf(CheckHere), ErrorAddrOf(CheckHere));
  EXPECT_EQ(rt::ExitCode, 5);
  EXPECT_EQ(rt::CallerAddress().seg & 0xF000, 0x1000);
}

TEST_F(RuntimeTest, CodeAddressesAreOffsetsIntoTheImage) {
  if (!__ehdr_start) GTEST_SKIP() << "no image start symbol";
  EXPECT_EQ(rt::CodeAddress(__ehdr_start + 0x12345), (FarPtr{0x1001, 0x2345}));
  EXPECT_EQ(rt::CodeAddress(__ehdr_start + 0xABCDEF), (FarPtr{0x10AB, 0xCDEF}));
}

TEST_F(RuntimeTest, IoCheckRaisesAPendingErrorOnceAndIoResultTakesIt) {
  rt::IOCheck();  // nothing pending: no halt
  rt::InOutRes = 103;
  EXPECT_EQ(rt::IOResult(), 103);
  EXPECT_EQ(rt::IOResult(), 0);

  // The error is taken when raised, so an exit procedure's own I/O check
  // does not raise it again.
  rt::ExitProc = [] {
    rt::IOCheck();
    g_log.push_back("checked");
  };
  rt::InOutRes = 101;
  EXPECT_EQ(HaltLevel([] { rt::IOCheck(); }), 101);
  EXPECT_EQ(g_log, (std::vector<std::string>{"checked"}));
  EXPECT_EQ(g_stdout.rfind("Runtime error 101 at ", 0), 0u) << g_stdout;
}

// ---- heap ---------------------------------------------------------------------

struct HeapCase {
  const char* what;
  rt::HeapErrorFunc handler;
  int failures;
  bool nil;
  int level;  // -1: no halt
};

const HeapCase kHeapCases[] = {
    {"allocation succeeds", nullptr, 0, false, -1},
    {"no handler: heap overflow", nullptr, 1, true, 203},
    {"handler answers nil", [](u16) { return 1; }, 1, true, -1},
    {"handler answers error", [](u16) { return 0; }, 1, true, 203},
};

TEST_F(RuntimeTest, FailedAllocationsFollowTheHeapErrorHandler) {
  for (const HeapCase& c : kHeapCases) {
    SCOPED_TRACE(c.what);
    rt::HeapError = c.handler;
    rt::SimulateHeapFull(c.failures);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(HaltLevel([&] { p = rt::GetMem(100); }), c.level);
    if (c.level < 0) {
      EXPECT_EQ(p == nullptr, c.nil);
      rt::FreeMem(p, 100);
    } else {
      EXPECT_FALSE(rt::ErrorAddr.IsNil());
    }
  }
  // Only the simulated failures fail.
  rt::HeapError = nullptr;
  void* p = rt::GetMem(10);
  EXPECT_NE(p, nullptr);
  rt::FreeMem(p, 10);
}

TEST_F(RuntimeTest, ZeroSizeBlocksAreDistinctAndNotNil) {
  void* a = rt::GetMem(0);
  void* b = rt::GetMem(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  rt::FreeMem(a, 0);
  rt::FreeMem(b, 0);
}

// ---- signals --------------------------------------------------------------------

class SignalTest : public RuntimeTest {
 protected:
  void TearDown() override {
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGSEGV, SIG_DFL);
    std::signal(SIGBUS, SIG_DFL);
    std::signal(SIGFPE, SIG_DFL);
    RuntimeTest::TearDown();
  }
};

TEST_F(SignalTest, HangupTerminationAndInterruptHaltAtTheNextPollNotInTheHandler) {
  rt::InstallSignalHandlers();
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    rt::ResetRuntime();
    rt::SetExitHook([](int level) { throw testing_vpc::Halted{level}; });
    g_log.clear();
    rt::ExitProc = [] {
      g_log.push_back("exit");
      // A second request while the door is already ending is dropped.
      std::raise(SIGTERM);
      rt::PollSignals();
      g_log.push_back("exit done");
    };
    std::raise(sig);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(HaltLevel([] { rt::PollSignals(); }), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"exit", "exit done"}));
    EXPECT_EQ(HaltLevel([] { rt::PollSignals(); }), -1);
  }
}

// A board that carries the caller on the door's own streams sends SIGHUP
// when he drops: with the line's level set, that is the level; SIGTERM and
// SIGINT still end with 0, and a SIGHUP before the level was set with 0.
TEST_F(SignalTest, HangupEndsWithTheLinesLevelOnceItIsSet) {
  struct Case {
    int sig;
    int line_level;  // -1: never set
    int want;
  };
  const Case cases[] = {{SIGHUP, 99, 99}, {SIGTERM, 99, 0}, {SIGINT, 99, 0}, {SIGHUP, -1, 0}, {SIGHUP, 0, 0}};
  rt::InstallSignalHandlers();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sig) + " with " + std::to_string(c.line_level));
    rt::ResetRuntime();
    rt::SetExitHook([](int level) { throw testing_vpc::Halted{level}; });
    if (c.line_level >= 0) rt::SetLineHangupLevel(c.line_level);
    std::raise(c.sig);
    EXPECT_EQ(HaltLevel([] { rt::PollSignals(); }), c.want);
    // The next request is judged on its own: a SIGTERM after it is 0.
    std::raise(SIGTERM);
    EXPECT_EQ(HaltLevel([] { rt::PollSignals(); }), 0);
  }
}

// The machine polls at its service points; the exit chain that runs from
// there still needs a working machine (ticks that advance).
TEST_F(SignalTest, HangupHaltFromAServicePointLeavesTheMachineRunning) {
  rt::ExitProc = [] {
    u32 before = Peek32(kBdaTicks);
    Pc().vclock().AdvanceTicks(3);
    u32 after = Peek32(kBdaTicks);
    g_log.push_back(std::to_string(after - before));
  };
  rt::RequestHangupHalt();
  EXPECT_EQ(HaltLevel([] { Pc().ServicePoint(); }), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"3"}));
}

struct FaultCase {
  int sig;
  int level;
};

TEST_F(SignalTest, FaultsBecomeRuntimeErrorsThatRunTheExitChain) {
  for (FaultCase c : {FaultCase{SIGSEGV, 216}, FaultCase{SIGBUS, 216}, FaultCase{SIGFPE, 200}}) {
    SCOPED_TRACE(c.sig);
    EXPECT_EXIT(
        {
          rt::SetExitHook(nullptr);
          rt::InstallSignalHandlers();
          rt::ExitProc = [] {
            std::fprintf(stderr, "chain saw %d\n", rt::ExitCode);
            rt::ErrorAddr.IsNil() ? std::fputs("no address\n", stderr) : std::fputs("address\n", stderr);
          };
          std::raise(c.sig);
        },
        ::testing::ExitedWithCode(c.level), "chain saw " + std::to_string(c.level) + "\naddress");
  }
}

}  // namespace
