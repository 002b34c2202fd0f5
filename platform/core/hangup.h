// The program-wide request to end that a hang-up, termination or interrupt
// signal makes, and what the machine's points do about it. The request is
// only a flag (async-signal-safe); a point takes it outside the handler and
// runs the action the program's runtime installed (it ends the door through
// its exit chain).
#pragma once
#include <signal.h>

#include <cerrno>
#include <csignal>

namespace pc::rt {

// Set from a signal handler when a hang-up or termination asks the program
// to end: 0 none; 1 a termination or interrupt; 2 a hang-up (SIGHUP), which
// the others do not overwrite: the line or terminal the door runs on is
// gone.
extern volatile std::sig_atomic_t g_hangup_requested;
// The request a signal makes (async-signal-safe).
void NoteHangupSignal(int sig);

// The signals that make the request.
extern const int kHangupSignals[3];

// What a request taken at a point does; none until the runtime installs one.
using HangupAction = void (*)();
void SetHangupAction(HangupAction act);

// A hang-up or termination signal only sets a request; the machine's
// service point calls PollSignals, which runs the action outside the
// handler. A request that arrives while the action already runs is dropped
// by it: the door is ending anyway.
void RequestHangupHalt();
// Takes a waiting request; `line_hung_up`, when given, says whether it came
// with SIGHUP.
bool TakeHangupRequest(bool* line_hung_up = nullptr);
void PollSignals();
// Whether a request waits, without taking it.
bool HangupPending();
// A blocking wait that a hang-up signal must end: the signals are held
// from the look at the request until the kernel call, which `wait` makes
// with the mask it is given (ppoll, epoll_pwait2), so one that comes just
// before the call still ends it. A request already made answers -1 with
// errno EINTR without waiting.
void HoldHangupSignals(sigset_t& before, sigset_t& during);
void RestoreSignalMask(const sigset_t& before);  // keeps errno
template <typename F>
int WaitLettingHangupsIn(F&& wait) {
  sigset_t before, during;
  HoldHangupSignals(before, during);
  int r = -1;
  if (HangupPending()) {
    errno = EINTR;
  } else {
    r = wait(&during);
  }
  RestoreSignalMask(before);
  return r;
}
// For a blocking host call that came back interrupted: false when no
// request waits (try the call again); otherwise the door ends from here, or,
// when it is already ending, true (give the call up with an error).
bool StopInterruptedCall();
// Forgets a request (a fresh start in a test).
void ResetSignalRuntime();

}  // namespace pc::rt
