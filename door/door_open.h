// The door's start-up and shutdown: DoorOpen is the first call of every
// door; DoorExitProc runs at every end of the program, once.
#pragma once
#include <string_view>

#include "platform/core/core.h"

// Chains the exit procedure, saves the local screen state, reads the
// switches and drop files and, in remote mode, opens the caller's port.
void DoorOpen();
// Installs the driver the drop file names and opens the port; halts on
// failure.
void OpenDoorPort();
// The message on the local screen and stderr, then the code as error level.
[[noreturn]] void PortStartFailed(std::string_view message, pc::u8 code);
void DoorClosePort();
// Remote mode: hang up by DTR. Then error level 0.
[[noreturn]] void DoorHangUp();
// Writes the drop files back, reports a trapped runtime error, drains and
// closes the port, gives the screen back; then the earlier exit chain.
void DoorExitProc();
