// Host signals as the door sees them: a fault becomes a runtime error (best
// effort, from the handler), a hang-up, termination or interrupt (Ctrl-C of
// a scripted run) becomes the hang-up request (platform/core/hangup.h) that
// the machine turns into a halt at its next service point (level 0; a
// SIGHUP the level the line set).
#include <signal.h>
#include <ucontext.h>

#include <algorithm>
#include <cstdlib>

#include "platform/core/hangup.h"
#include "platform/core/machine.h"
#include "platform/host/terminal.h"
#include "runtime.h"

namespace pc::rt {

namespace {

// The runtime error numbers the door's exit chain reports for a general
// protection fault and a division by zero
// (SignalTest.FaultsBecomeRuntimeErrorsThatRunTheExitChain).
constexpr int kProtectionFault = 216;
constexpr int kDivisionByZero = 200;

void* g_alt_stack = nullptr;

// The instruction that faulted, where the host's context says it.
const void* FaultingInstruction(void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  if (!uc) return nullptr;
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
  return nullptr;
#endif
}

void OnFault(int sig, siginfo_t*, void* context) {
  RestoreHostTerminalNow();
  const void* at = FaultingInstruction(context);
  // The exit chain runs from here, on the alternate stack. A second fault
  // meets the host's default action (the handler resets itself).
  RunError(sig == SIGFPE ? kDivisionByZero : kProtectionFault, at ? CodeAddress(at) : kNil);
}

void OnHangup(int sig) { NoteHangupSignal(sig); }

void Install(int sig, void (*action)(int, siginfo_t*, void*)) {
  struct sigaction sa {};
  sa.sa_sigaction = action;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Without SA_RESTART: a blocking host call (an open of a FIFO, a read that
// never ends) comes back with EINTR, so the request is not stuck behind it.
void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = 0;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  // A stack overflow leaves no stack to report on: faults run on a stack
  // of their own, big enough for the exit chain.
  if (!g_alt_stack) {
    std::size_t size = std::max<std::size_t>(SIGSTKSZ, 256 * 1024);
    g_alt_stack = std::malloc(size);
    if (g_alt_stack) {
      stack_t ss{};
      ss.ss_sp = g_alt_stack;
      ss.ss_size = size;
      sigaltstack(&ss, nullptr);
    }
  }
  Install(SIGSEGV, OnFault);
  Install(SIGBUS, OnFault);
  Install(SIGFPE, OnFault);
  for (int sig : kHangupSignals) Install(sig, OnHangup);
}

}  // namespace pc::rt
