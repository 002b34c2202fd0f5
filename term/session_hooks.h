// What the terminal asks of the floors above it while it runs: the door's
// watch on the call and its hang-up, the sysop's keys, and the two board
// files a few macros read on demand. The terminal never includes those
// floors; each installs its own here at start-up (StartModules). Until one is
// installed the terminal does without it: no watch, no sysop keys, no
// board files.
#pragma once
#include "platform/core/core.h"
#include "term/board_records.h"

struct DoorSessionHooks {
  void (*monitor_checks)() = nullptr;  // inactivity and time limit; may end the door
  // The local time before which the checks cannot fire (0: they may now).
  pc::LocalMicros (*monitor_quiet_until)() = nullptr;
  void (*hang_up)() = nullptr;         // ends the call; does not come back
  void (*read_conference)(pc::u8 n) = nullptr;
  bool (*read_board_stats)(BoardStatsData& stats) = nullptr;
};
void InstallDoorSessionHooks(const DoorSessionHooks& hooks);

// Offered every local key; true when it was the sysop's command.
using SysopKeyHook = bool (*)(pc::u8& key);
void InstallSysopKeyHook(SysopKeyHook hook);

// What the terminal calls; each does nothing (or says no) without its hook.
void SessionMonitorChecks();
pc::LocalMicros SessionMonitorQuietUntil();
void SessionHangUp();
bool SessionSysopKey(pc::u8& key);
void SessionReadConference(pc::u8 n);
bool SessionReadBoardStats(BoardStatsData& stats);
