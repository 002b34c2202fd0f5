// The sysop's DOS shell on the Alt-J key.
#include "sysop/dos_shell.h"

#include "comm/port.h"
#include "door/drop_files.h"
#include "platform/runtime/runtime.h"
#include "sysop/swap.h"
#include "sysop/swap_exec.h"
#include "term/door_state.h"

namespace {

// EMS, XMS and a swap file, in that order; a swap file on a network drive
// is not extended in advance.
constexpr pc::u16 kShellSwapFlags = SwapUseEms | SwapUseXms | SwapUseFile | SwapCheckNet;

// SwapExec's results for a command processor that could not be started.
struct ShellFailure {
  pc::u16 result;
  std::string_view why;
};
constexpr std::string_view kNoShell = "no DOS shell could be started: COMSPEC, QUILLON_COMSPEC and /bin/sh tried";
constexpr ShellFailure kShellFailures[] = {
    {0x0200, kNoShell}, {0x0207, kNoShell}, {0x0302, kNoShell}, {0x0303, kNoShell}, {0x0305, kNoShell},
    {0x030B, kNoShell}, {0x0308, "no memory for the DOS shell"}, {0x0400, "no memory for the DOS shell's environment"},
};

}  // namespace

void PortPauseForShell() {
  if (DoorState.LocalMode) return;
  PortSaveState(DoorState.PortHandle, DoorState.ShellUartState);
  PortDeactivate(DoorState.PortHandle, true);
}

void PortResumeAfterShell() {
  if (DoorState.LocalMode) return;
  PortRestoreState(DoorState.PortHandle, DoorState.ShellUartState);
  PortActivate(DoorState.PortHandle, true);
}

pc::u16 ShellToDos(const pc::String& command) {
  PortPauseForShell();
  pc::String params;
  if (!command.empty()) {
    params = "/C ";
    params += command;
  }
  // A hang-up or termination meanwhile ends the door only once it is back
  // in memory, its swap file gone and the caller's port its own again.
  pc::rt::HoldSignals();
  pc::u16 result = SwapExec("", params, kShellSwapFlags, 0xFFFF, true);
  PortResumeAfterShell();
  pc::rt::ReleaseSignals();
  return result;
}

bool RunDosShell() {
  EnvPut(kShellPromptEntry);
  pc::u16 result = ShellToDos("");
  // The sysop is told when no shell came up at all (a swap without room
  // has said so already).
  for (const ShellFailure& f : kShellFailures) {
    if (f.result == result) ReportToSysop(f.why);
  }
  return true;
}
