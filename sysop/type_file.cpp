// The sysop shows the caller a file whose path he types on the bar.
#include "sysop/type_file.h"

#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "sysop/status_bar.h"
#include "term/ansi.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/file_display.h"
#include "term/text_helpers.h"

namespace con = pc::LocalConsole;

namespace {

constexpr pc::u8 kPathWidth = 76;  // columns 3 to 78 of row 2

constexpr pc::LocalMicros kMicrosPerSecond = 1000000;

// The sysop's next character at the prompt, straight from the local
// keyboard (an extended key has no character, 0, and the field ignores it);
// the caller's keys wait in the port. The call is watched meanwhile: a
// caller who hangs up ends the door as anywhere else. Local keys that have
// ended (a script's pipe) or none for the inactivity limit close the prompt
// as ESC does, so the caller never waits on a keyboard nobody is at.
pc::u8 PromptKey() {
  pc::Machine& m = pc::Pc();
  const pc::LocalMicros deadline = m.clock().Now() + pc::LocalMicros(DoorState.InactivityLimit) * kMicrosPerSecond;
  for (;;) {
    if (DoorNoCarrier()) DoorCarrierLost();
    if (pc::BiosKeyAvailable()) return pc::BiosReadKey().ch;
    if (pc::KeyboardInputEnded() || m.clock().Now() >= deadline) return kKeyEsc;
    m.NothingDueBefore(deadline);
    DoorIdle();
  }
}

}  // namespace

void TypeFilePrompt() {
  pc::String line1(" ");
  line1 += CenterString("[ ^Enter path + filename to display or Esc to quit^ ]", 80, kBarLine);
  pc::String line2(" [^");
  line2 += std::string(kPathWidth, kBarDot);
  line2 += "^]";
  StatusBarShow(line1, line2);

  LocalCursorSave();
  LocalTextColor(DoorState.BarHighlightColor);
  LocalTextBackground(DoorState.BarBackColor);
  BiosGotoXY(3, 2);

  pc::PStr<kPathWidth> path;
  pc::u8 ch;
  do {
    ch = PromptKey();
    if (ch >= 32 && ch <= 154) {
      if (path.size() < kPathWidth) {
        path += char(ch);
        con::Write(ch);
      }
    } else if (ch == kKeyEsc) {
      path.clear();
    } else if (ch == kKeyBackspace && !path.empty()) {
      path.Resize(path.size() - 1);
      con::Write(kKeyBackspace);
      con::Write(pc::u8(kBarDot));
      con::Write(kKeyBackspace);
    }
  } while (ch != kKeyEnter && ch != kKeyEsc);

  LocalCursorRestore();
  DoorStatusBar(DoorState.BarPage);

  if (FileExists(path)) {
    DoorNewLine();
    DoorShowFile(path, true);
  }
}
