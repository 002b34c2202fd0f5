// The host waits a hang-up or termination signal must end: the wait for a
// TCP caller, for a pty's caller, and a read that blocks (a device named as
// a board file). The signal comes before the wait (it must not be missed),
// or from outside while the door is blocked in it.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/devices/host_line.h"
#include "platform/host/host_files.h"
#include "platform/host/lines.h"
#include "platform/runtime/runtime.h"
#include "support/vpc.h"

using namespace pc;

namespace {

class SignalWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_vpc::BootFresh();
    rt::InstallSignalHandlers();
  }
  void TearDown() override {
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGSEGV, SIGBUS, SIGFPE}) std::signal(sig, SIG_DFL);
    rt::ResetRuntime();
    ShutdownMachine();
  }
};

// How the signal meets the wait.
enum class When { kBefore, kDuring };

// Runs `wait` on this thread with `sig` raised before it, or sent to this
// thread from outside once it is blocked; answers how long it took.
template <typename F>
double WaitEndedBy(int sig, When when, F wait) {
  pthread_t self = pthread_self();
  std::thread sender;
  if (when == When::kBefore) {
    std::raise(sig);
  } else {
    sender = std::thread([self, sig] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pthread_kill(self, sig);
    });
  }
  auto start = std::chrono::steady_clock::now();
  wait();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (sender.joinable()) sender.join();
  return took;
}

struct Case {
  int sig;
  When when;
};
const Case kCases[] = {{SIGTERM, When::kBefore}, {SIGTERM, When::kDuring}, {SIGHUP, When::kDuring},
                       {SIGINT, When::kDuring}};

TEST_F(SignalWaitTest, WaitForATcpCallerEndsAndLeavesTheRequestForTheExitChain) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.when == When::kBefore ? " before" : " during"));
    std::string error;
    int port = 0;
    int lfd = ListenTcp("127.0.0.1", 0, port, error);
    ASSERT_GE(lfd, 0) << error;
    std::unique_ptr<HostLine> line;
    // Nobody ever calls: only the signal can end this.
    double took = WaitEndedBy(c.sig, c.when, [&] { line = AcceptTcpLine(lfd, true, error); });
    EXPECT_FALSE(line);
    EXPECT_NE(error.find("signal"), std::string::npos) << error;
    EXPECT_LT(took, 30.0);
    EXPECT_TRUE(rt::TakeHangupRequest()) << "the request is the exit chain's to take";
  }
}

TEST_F(SignalWaitTest, WaitForAPtyCallerEnds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.when == When::kBefore ? " before" : " during"));
    std::string name, error;
    std::unique_ptr<HostLine> line;
    WaitEndedBy(c.sig, c.when, [&] { line = OpenPtyLine(true, name, error); });
    EXPECT_FALSE(line);
    EXPECT_NE(error.find("signal"), std::string::npos) << error;
    EXPECT_TRUE(rt::TakeHangupRequest());
  }
}

// A read that never ends (a terminal device named as a file, whose other
// side says nothing): the signal ends the door from inside it, through the
// exit chain.
TEST_F(SignalWaitTest, BlockedReadEndsTheDoorThroughTheExitChain) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int device = -1;
  ASSERT_EQ(host::OpenFile(ptsname(master), host::OpenFlags{.read = true}, device), host::FileError::kNone);
  static bool chain_ran;
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    chain_ran = false;
    rt::ExitProc = [] { chain_ran = true; };
    int level = -1;
    WaitEndedBy(sig, When::kDuring, [&] {
      level = testing_vpc::HaltLevel([&] {
        char buf[16];
        std::size_t done = 0;
        host::ReadFd(device, buf, sizeof buf, done);
      });
    });
    EXPECT_EQ(level, 0);
    EXPECT_TRUE(chain_ran);
    rt::ResetRuntime();
    rt::SetExitHook([](int l) { throw testing_vpc::Halted{l}; });
  }
  close(device);
  close(master);
}

// An idle wait the program has let sleep through many ticks: a signal that
// comes before it blocks must end it at once, not a minute on.
TEST_F(SignalWaitTest, QuietIdleWaitEndsTheDoorOnTheSignal) {
  BootOptions real;
  real.virtual_clock = false;
  testing_vpc::BootFresh(real);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.when == When::kBefore ? " before" : " during"));
    // Nothing moved since the last wait, so the next one sleeps.
    for (int i = 0; i < 3; ++i) Pc().Idle();
    int level = -1;
    double took = WaitEndedBy(c.sig, c.when, [&] {
      level = testing_vpc::HaltLevel([] {
        Pc().NothingDueBefore(Pc().clock().Now() + Machine::kMaxQuietMicros);
        Pc().Idle();
      });
    });
    EXPECT_EQ(level, 0);
    EXPECT_LT(took, 30.0);
    rt::ResetRuntime();
    rt::SetExitHook([](int l) { throw testing_vpc::Halted{l}; });
    rt::InstallSignalHandlers();
  }
}

}  // namespace
