#include "sysop/dos_shell.h"

#include "comm/port.h"
#include "door/door_state.h"
#include "sysop/swap.h"
#include "sysop/swap_exec.h"

namespace {

// EMS, XMS and a swap file, in that order; a swap file on a network drive
// is not extended in advance.
constexpr pc::u16 kShellSwapFlags = SwapUseEms | SwapUseXms | SwapUseFile | SwapCheckNet;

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
  pc::u16 result = SwapExec("", params, kShellSwapFlags, 0xFFFF, true);
  PortResumeAfterShell();
  return result;
}

bool RunDosShell() {
  EnvPut(kShellPromptEntry);
  ShellToDos("");
  return true;
}
