// The sysop's keys, offered every local key by the terminal's key wait;
// installed when the program starts. The build names quillon_sysop_hooks on
// every program's link line, so this file is linked even though nothing
// calls into it.
#include "sysop/hotkeys.h"
#include "term/session_hooks.h"

namespace {

struct InstallAtStart {
  InstallAtStart() { InstallSysopKeyHook(HandleSysopKey); }
} install_at_start;

}  // namespace

extern "C" const char quillon_sysop_hooks = 1;
