// What the terminal asks of the floors above it, through hooks.
#include "term/session_hooks.h"

namespace {

// Constant-initialised, so they are empty before any floor's start-up code
// installs its own.
constinit DoorSessionHooks g_door{};
constinit SysopKeyHook g_sysop_key = nullptr;

}  // namespace

// Replaces the whole set: a member left null here drops the hook installed before.
void InstallDoorSessionHooks(const DoorSessionHooks& hooks) { g_door = hooks; }
void InstallSysopKeyHook(SysopKeyHook hook) { g_sysop_key = hook; }

void SessionMonitorChecks() {
  if (g_door.monitor_checks) g_door.monitor_checks();
}

pc::LocalMicros SessionMonitorQuietUntil() {
  return g_door.monitor_quiet_until ? g_door.monitor_quiet_until() : 0;
}

void SessionHangUp() {
  if (g_door.hang_up) g_door.hang_up();
}

bool SessionSysopKey(pc::u8& key) { return g_sysop_key && g_sysop_key(key); }

void SessionReadConference(pc::u8 n) {
  if (g_door.read_conference) g_door.read_conference(n);
}

bool SessionReadBoardStats(BoardStatsData& stats) {
  return g_door.read_board_stats && g_door.read_board_stats(stats);
}
