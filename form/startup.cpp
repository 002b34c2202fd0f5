#include "form/startup.h"

#include "comm/port.h"
#include "comm/timer.h"
#include "comm/utils.h"
#include "sysop/swap_exec.h"
#include "term/ansi.h"

// The order the modules were linked in, which the kit relies on: the heap
// handler first, the port tables and their exit procedure before any driver
// fills them, the timers calibrated before anything waits.
void StartModules() {
  UtilsStartup();
  PortStartup();
  TimerStartup();
  PortApiStartup();
  SwapInit();
  AnsiReset();
}
