// The sysop's keys, offered every local key by the terminal's key wait.
#include "sysop/session_hooks_install.h"

#include "sysop/hotkeys.h"
#include "term/session_hooks.h"

void SysopInstallSessionHooks() { InstallSysopKeyHook(HandleSysopKey); }
