// The virtual PC put together: a fresh machine, its firmware and devices in
// their order, the host's adapters (lines, terminal, screen view, spy
// socket) wired to the models they serve, and the runtime's answers put
// into the floors below.
#include "boot.h"

#include <unistd.h>

#include "platform/bios/bios.h"
#include "platform/bios/bios_services.h"
#include "platform/devices/fossil.h"
#include "platform/devices/pic.h"
#include "platform/devices/serial_setup.h"
#include "platform/dos/dos.h"
#include "platform/dos/ems.h"
#include "platform/dos/xms.h"
#include "platform/host/lines.h"
#include "platform/host/screen_view.h"
#include "platform/host/spy_server.h"
#include "platform/host/terminal.h"
#include "platform/runtime/runtime.h"

namespace pc {

void Boot(const BootOptions& opts) {
  StartMachine(opts);
  // What the floors below report to the ones above.
  rt::InstallRuntimeHooks();
  SetLineOpener(OpenHostLine);
  BiosInit();

  PicInit();
  VideoInit(opts.video_mode, opts.rows);
  LocalConsole::Init();
  KeyboardInit();
  dos::Init();
  dos::ArenaInit();
  dos::ExecInit();
  EmsInit();
  XmsInit();
  SerialInit();
  FossilInit();
  if (!opts.headless) {
    // A caller on the process's own stdin/stdout leaves no terminal for the
    // sysop: the screen is kept in memory and there are no local keys.
    if (!StdioLineInUse()) {
      ScreenViewAttach();
      KeyboardAttachHost();
      // Standard output also reaches the host's stdout when no terminal
      // shows the screen there: a script sees the door's messages.
      if (!isatty(STDOUT_FILENO)) dos::SetStdoutCopy(true);
      if (!isatty(STDERR_FILENO)) dos::SetStderrCopy(true);
    } else {
      // No local screen: the host's stderr is where the sysop reads.
      dos::SetStderrCopy(true);
    }
    SpyAttachFromEnv();
  }
  ScreenDumpAtExitFromEnv();
}

}  // namespace pc
