// The watch on the call while the door waits: inactivity and time limit.
#include "door/monitor.h"

#include <algorithm>

#include "comm/timer.h"
#include "door/door_open.h"
#include "platform/dos/dos.h"
#include "term/board_records.h"
#include "term/color_codes.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/file_display.h"
#include "term/macros.h"
#include "term/text_helpers.h"

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr pc::LocalMicros kMicrosPerMinute = 60000000;
// How many ticks before an inactivity check can fire the wait goes back to
// looking at every tick, so the seconds' rounding never makes it late.
constexpr pc::i32 kTicksBeforeCheck = 10;
constexpr pc::i32 kTicksBeforeMinute = 2;

// When the inactivity timer can first reach `secs`, seen from `now`.
pc::LocalMicros InactivityQuietUntil(pc::LocalMicros now, pc::i32 secs) {
  pc::i32 ticks = TicksFromSecs(secs) - kTicksBeforeCheck - TimerElapsedTicks(DoorState.InactivityTimer);
  return ticks > 0 ? pc::TickStartAfter(now, pc::u32(ticks)) : now;
}

// When the time limit's warning or end can first come: the minutes left
// change only as the DOS clock's minute does. The wait ends two ticks
// before that minute, so the check still comes on the tick it always came
// on.
pc::LocalMicros TimeLimitQuietUntil(pc::LocalMicros now) {
  // The warning comes at two minutes left, the end at none.
  int minutes = DoorState.TimeWarned ? TimeLeft() : TimeLeft() - 2;
  if (minutes <= 0) return now;
  pc::LocalMicros minute = (now / kMicrosPerMinute + minutes) * kMicrosPerMinute;
  std::int64_t ticks = pc::TicksBetween(now, minute) - kTicksBeforeMinute;
  return ticks > 0 ? pc::TickStartAfter(now, pc::u32(ticks)) : now;
}

// A warning written over the line above the cursor, from the cursor's
// column on, leaving the cursor where it was.
void WarnAbove(std::string_view message) {
  DoorPrint("\x1b[1A");
  DoorPrint("\x07\x07");
  pc::String s = message;
  s += "\x1b[1B\x1b[";
  s += NumToStr(pc::i32(message.size()), 0).view();
  s += 'D';
  DoorPrint(s.view());
}

}  // namespace

// Elapsed minutes are counted modulo one day: a call that runs past
// midnight keeps counting instead of gaining a day's worth of minutes.
pc::i16 TimeLeft() {
  pc::dos::DateTime now = pc::dos::GetDateTime();
  int elapsed = (now.hour * 60 + now.minute) - int(DoorState.StartHour * 60 + DoorState.StartMinute);
  elapsed = ((elapsed % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
  return pc::i16(DoorState.TimeLimit - elapsed);
}

pc::LocalMicros DoorMonitorQuietUntil() {
  pc::LocalMicros now = pc::Pc().clock().Now();
  pc::LocalMicros until = InactivityQuietUntil(now, DoorState.InactivityLimit);
  if (!DoorState.InactivityWarned) until = std::min(until, InactivityQuietUntil(now, DoorState.InactivityWarnAt));
  if (DoorState.TimeCheckOn && DoorState.DropFileLoaded) until = std::min(until, TimeLimitQuietUntil(now));
  return until;
}

void DoorMonitorChecks() {
  if (TimerElapsedSecs(DoorState.InactivityTimer) >= DoorState.InactivityWarnAt && !DoorState.InactivityWarned) {
    DoorState.InactivityWarned = 1;
    pc::String msg = "Warning: Inactivity timeout in ";
    msg += NumToStr(pc::i32(DoorState.InactivityLimit) - pc::i32(DoorState.InactivityWarnAt), 0).view();
    msg += " sec.";
    WarnAbove(msg.view());
  }

  // Without a caller's record there is no limit to watch. The time left
  // can jump past a value (the sysop's keys, a file shown, the DOS shell),
  // so the tests are thresholds.
  if (DoorState.TimeCheckOn && DoorState.DropFileLoaded) {
    pc::i16 left = TimeLeft();
    if (left <= 2 && left > 0 && !DoorState.TimeWarned) {
      DoorState.TimeWarned = 1;
      WarnAbove("Warning: Less then 2 minutes remaining for this call.");
    } else if (left <= 0) {
      DoorSetColors(7, 0);
      DoorNewLine();
      DoorPrint("Your time limit has expired, please call back tomorrow.");
      DoorHangUp();
    }
  }

  if (TimerElapsedSecs(DoorState.InactivityTimer) >= DoorState.InactivityLimit) {
    pc::String screen = BoardConfig.Str(config::TextPath);
    screen += "TIMEOUT";
    DoorShowFile(screen.view(), false);
    DoorNewLine();
    DoorState.PipeCodesOn = 1;
    pc::String line = "|07MARLOX: Inactivity occured at ";
    line += TimeString('E').view();
    DoorPrint(line.view());
    pc::String tail = " on ";
    tail += DateString('L').view();
    tail += '.';
    DoorPrint(tail.view());
    DoorHangUp();
  }
}
