// The form's one pass: open the door, title screen, form, report, closing
// screen, error level 0. There is no way back to an earlier field.
#include "comm/port.h"
#include "comm/timer.h"
#include "door/door_open.h"
#include "form/application.h"
#include "platform/bios/bios.h"
#include "sysop/hotkeys.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/file_display.h"
#include "term/text_helpers.h"

ApplicationAnswers Answers;

namespace {

constexpr std::string_view kAboutText = " qUiLLON v1.o2 fOR pC-eXPRESS by kelda of ZORVANiA!    ";
constexpr pc::u8 kAboutPage = 9;
constexpr pc::i32 kTitleTicks = 55;  // 3 s at 18.2 ticks a second
// A caller whose terminal says its window is narrower is told once.
constexpr int kFormColumnsNeeded = 80;
constexpr std::string_view kNarrowNotice = "This form needs a window 80 columns wide; yours is narrower.";

// The answer file is cut and given its two one-blank lines before the form
// is drawn, so they are on disk even if the call ends inside the form.
void StartReport() {
  StartAnswerFile();
  DoorClrScr();
  DoorTextBackground(0);
  DoorTextColor(8);
  DoorTextColor(8);
}

void ShowLogo() {
  DoorPrintLn(" ");
  // The logo's grey is the sysop's alone: the caller's colour is not sent.
  pc::LocalConsole::SetTextAttr(pc::u8((pc::LocalConsole::TextAttr() & 0x70) | 8));
  for (const char* line : ScreenLogo) DoorPrintLn(line);
  DoorPrintLn(std::string(64, ' '));
  DoorPrintLn("");
}

// The title screen stays until the caller has all of it and 3 s have
// passed since it began, or until a key comes from either side. That key
// stays where it is, with everything typed after it: it is the first
// field's, as if there were no wait (a caller who knows the form types
// ahead). A sysop key acts as it always does and the wait goes on. Only a
// local run whose keys come from a pipe skips the wait: a script's keys
// are its answers. A remote caller is held however the door was started
// (a board may give it no terminal, or carry the caller on stdin).
void HoldTitle(const EventTimer& since) {
  if (DoorState.LocalMode && pc::KeysFromStream()) return;
  for (;;) {
    pc::u8 key = 0;
    if (LocalKeyWaiting(key)) {
      if (DoorState.SysopKeysOff || !IsSysopKey(key)) return;
      LocalReadKey();
      HandleSysopKey(key);
      continue;
    }
    if (!DoorState.LocalMode && PortCharReady(DoorState.PortHandle)) return;
    const bool sent = DoorState.LocalMode || PortTxEmpty(DoorState.PortHandle);
    if (sent && TimerElapsedTicks(since) >= kTitleTicks) return;
    if (DoorNoCarrier()) DoorCarrierLost();
    DoorIdle();
  }
}

}  // namespace

pc::String MakeAboutLine() {
  pc::String about(" ");
  about += CenterString(kAboutText, 84, ' ');
  return about;
}

void ShowClosingScreen() {
  DoorClrScr();
  DoorPrintLn(std::string(26, ' '));
  DoorTextColor(7);
  DoorPrintLn("                ZVA bRiNGS yOU tHiS eXCELLENT aPPLY dOOR!!.. ");
  DoorTextColor(8);
  for (const char* line : ClosingArt) DoorPrintLn(line);
  DoorTextColor(7);
  DoorPrintLn("                             Coding: kelda^zva                       ");
  DoorPrintLn("");
}

void QuillonForm() {
  DoorOpen();
  DoorState.AboutLine = MakeAboutLine();
  DoorStatusBar(kAboutPage);

  DoorClrScr();
  const int caller_columns = DoorCallerColumns();
  if (caller_columns > 0 && caller_columns < kFormColumnsNeeded) DoorPrintLn(kNarrowNotice);
  DoorNewLine();
  EventTimer title;
  TimerStart(title, 0);
  const bool titled = DoorShowFile("DEMO", false);
  DoorNewLine();
  if (titled) HoldTitle(title);
  // From here on the form is sent in colour whatever the caller's setting.
  DoorState.AnsiOn = 1;

  StartReport();

  ShowLogo();
  DrawForm(caller_columns);
  EditFields();
  DoorTextColor(3);

  SaveReport(ReportText());

  ShowClosingScreen();
  pc::rt::Halt(0);
}
