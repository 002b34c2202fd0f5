// The door's part of the terminal's key wait and macros, installed when the
// program starts: the watch on the call, the hang-up, and the board files.
// Every program that runs the session names quillon_door_hooks to the
// linker (quillon_session in the build), so this file is linked though
// nothing calls into it.
#include "door/door_open.h"
#include "door/drop_files.h"
#include "door/monitor.h"
#include "term/session_hooks.h"

namespace {

struct InstallAtStart {
  InstallAtStart() {
    DoorSessionHooks hooks;
    hooks.monitor_checks = DoorMonitorChecks;
    hooks.hang_up = [] { DoorHangUp(); };
    hooks.read_conference = ReadConference;
    hooks.read_board_stats = ReadBoardStats;
    InstallDoorSessionHooks(hooks);
  }
} install_at_start;

}  // namespace

extern "C" const char quillon_door_hooks = 1;
