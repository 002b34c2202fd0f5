// The sysop's keys, offered every local key by the terminal's key wait;
// installed when the program starts. Every program that runs the session
// names quillon_sysop_hooks to the linker (quillon_session in the build), so
// this file is linked though nothing calls into it.
#include "sysop/hotkeys.h"
#include "term/session_hooks.h"

namespace {

struct InstallAtStart {
  InstallAtStart() { InstallSysopKeyHook(HandleSysopKey); }
} install_at_start;

}  // namespace

extern "C" const char quillon_sysop_hooks = 1;
