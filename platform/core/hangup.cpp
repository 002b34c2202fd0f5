// The hang-up request: the flag a signal sets, the signal masks a long wait
// holds, and the installed action a point runs.
#include "hangup.h"

#include <pthread.h>

namespace pc::rt {

volatile sig_atomic_t g_hangup_requested = 0;
const int kHangupSignals[3] = {SIGHUP, SIGTERM, SIGINT};

namespace {
constexpr sig_atomic_t kEndRequested = 1;
constexpr sig_atomic_t kLineHungUp = 2;
constinit HangupAction g_action = nullptr;
}  // namespace

void NoteHangupSignal(int sig) {
  if (sig == SIGHUP) {
    g_hangup_requested = kLineHungUp;
  } else if (g_hangup_requested != kLineHungUp) {
    g_hangup_requested = kEndRequested;
  }
}

void SetHangupAction(HangupAction act) { g_action = act; }

void PollSignals() {
  if (g_hangup_requested && g_action) g_action();
}

void HoldHangupSignals(sigset_t& before, sigset_t& during) {
  sigset_t hold;
  sigemptyset(&hold);
  for (int sig : kHangupSignals) sigaddset(&hold, sig);
  pthread_sigmask(SIG_BLOCK, &hold, &before);
  during = before;
  for (int sig : kHangupSignals) sigdelset(&during, sig);
}

void RestoreSignalMask(const sigset_t& before) {
  int saved = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
}

void RequestHangupHalt() {
  if (g_hangup_requested != kLineHungUp) g_hangup_requested = kEndRequested;
}

bool HangupPending() { return g_hangup_requested != 0; }

bool StopInterruptedCall() {
  if (!g_hangup_requested) return false;
  PollSignals();
  return true;
}

bool TakeHangupRequest(bool* line_hung_up) {
  const sig_atomic_t request = g_hangup_requested;
  if (!request) return false;
  g_hangup_requested = 0;
  if (line_hung_up) *line_hung_up = request == kLineHungUp;
  return true;
}

void ResetSignalRuntime() { g_hangup_requested = 0; }

}  // namespace pc::rt
