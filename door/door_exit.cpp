// The door's exit: drop files written back, the port closed, screen restored.
#include "comm/modem.h"
#include "comm/port.h"
#include "door/door_open.h"
#include "door/door_setup.h"
#include "door/error_trap.h"
#include "platform/bios/bios.h"
#include "platform/runtime/runtime.h"
#include "term/ansi.h"
#include "term/door_state.h"
#include "term/shared_file.h"

void DoorExitProc() {
  // The earlier chain runs after this one.
  pc::rt::ExitProc = DoorState.SavedExitProc;

  // A file that could not be written back is reported by name; the level
  // stays the call's, since the board acts on it (1 back to the board, 99
  // the caller hung up).
  WriteBackDropFiles();

  if (DoorState.TrapErrors && !pc::rt::ErrorAddr.IsNil()) ReportRuntimeError();

  if (!DoorState.LocalMode && DoorState.PortHandle) {
    if (PortCarrier(DoorState.PortHandle) && !PortTxEmpty(DoorState.PortHandle))
      PortDrainOut(DoorState.PortHandle, 10);
    PortFlushIn(DoorState.PortHandle);
    DoorClosePort();
    ModemDone(DoorState.ModemHandle);
  }

  FileOpenMode = 0x02;  // read/write, compatibility sharing

  // Only the low byte was saved, so a 43/50-line start ends in 25 lines.
  if (pc::LocalConsole::LastMode() != DoorState.SavedVideoMode)
    pc::LocalConsole::SetVideoMode(DoorState.SavedVideoMode);
  pc::LocalConsole::SetTextAttr(DoorState.SavedTextAttr);

  pc::rt::WriteOutput("");
  pc::rt::IOCheck();
  ShowCursor();
}
