#include "door/monitor.h"

#include "comm/timer.h"
#include "door/door_open.h"
#include "platform/dos/dos.h"
#include "term/board_records.h"
#include "term/codes.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/file_display.h"
#include "term/macros.h"
#include "term/text_helpers.h"

namespace {

constexpr int kMinutesPerDay = 24 * 60;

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

PC_IDLE_PATH void DoorMonitorChecks() {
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
