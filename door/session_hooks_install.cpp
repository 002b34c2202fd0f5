// The door's part of the terminal's key wait and macros: the watch on the
// call, the hang-up, and the board files.
#include "door/session_hooks_install.h"

#include "door/door_open.h"
#include "door/drop_files.h"
#include "door/monitor.h"
#include "term/session_hooks.h"

void DoorInstallSessionHooks() {
  DoorSessionHooks hooks;
  hooks.monitor_checks = DoorMonitorChecks;
  hooks.monitor_quiet_until = DoorMonitorQuietUntil;
  hooks.hang_up = [] { DoorHangUp(); };
  hooks.read_conference = ReadConference;
  hooks.read_board_stats = ReadBoardStats;
  InstallDoorSessionHooks(hooks);
}
