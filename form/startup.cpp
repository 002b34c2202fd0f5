// The modules' start-ups, in the one order the door depends on.
#include "form/startup.h"

#include "comm/port.h"
#include "comm/timer.h"
#include "comm/utils.h"
#include "door/session_hooks_install.h"
#include "sysop/session_hooks_install.h"
#include "sysop/swap_exec.h"
#include "term/ansi.h"

// The order the modules were linked in, which the kit relies on: the heap
// handler first, the port tables and their exit procedure before any driver
// fills them, the timers calibrated before anything waits. Last, the upper
// floors hand the key wait their monitor, hang-up and hot keys.
void StartModules() {
  UtilsStartup();
  PortStartup();
  TimerStartup();
  PortApiStartup();
  SwapInit();
  AnsiReset();
  InstallSessionHooks();
}

void InstallSessionHooks() {
  DoorInstallSessionHooks();
  SysopInstallSessionHooks();
}
