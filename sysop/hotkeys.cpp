// The sysop's keys (HandleSysopKey), as a table of codes and actions. The
// codes are unique, so the table's order does not matter.
#include "sysop/hotkeys.h"

#include "comm/timer.h"
#include "door/door_open.h"
#include "door/monitor.h"
#include "platform/runtime/runtime.h"
#include "sysop/chat.h"
#include "sysop/dos_shell.h"
#include "sysop/status_bar.h"
#include "sysop/type_file.h"
#include "term/ansi.h"
#include "term/board_records.h"
#include "term/color_codes.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/file_display.h"
#include "term/text_helpers.h"

namespace {

constexpr int kMaxLevel = 255;
constexpr int kMaxMinutes = 999;

// The boxes of bar page 2 that the level and time keys redraw in place.
void RedrawPage2Box(pc::u8 row, const pc::String& text) {
  if (!DoorState.BarShown || DoorState.BarPage != 2) return;
  StatusBarField(DoorState.BarHighlightColor, DoorState.BarBackColor, 7, row, text);
}

void RedrawFlagMark(pc::u8 page, pc::u8 column, pc::u8 row, pc::u8 color, bool set) {
  if (!DoorState.BarShown || DoorState.BarPage != page) return;
  StatusBarField(set ? color : DoorState.BarNormalColor, DoorState.BarBackColor, column, row,
                 set ? std::string_view(&kBarFlagMark, 1) : std::string_view(" "));
}

// ---- level and time --------------------------------------------------------

void SetLevel(int level) {
  UserRecord.SetNum(user::SecLevel, level);
  RedrawPage2Box(1, NumToStr(pc::i32(UserRecord.Num(user::SecLevel)), 3));
  SysopBeep();
}

void LevelUp(pc::u8&) {
  int level = int(UserRecord.Num(user::SecLevel)) + 5;
  SetLevel(level > kMaxLevel ? kMaxLevel : level);
}

void LevelDown(pc::u8&) {
  // In 16 bits: a level that went below zero comes out above 255.
  pc::u16 level = pc::u16(UserRecord.Num(user::SecLevel) - 5);
  SetLevel(level > kMaxLevel ? 0 : level);
}

void SetLimit(int limit) {
  DoorState.TimeLimit = pc::i16(limit);
  RedrawPage2Box(2, MinutesBoxText());
  SysopBeep();
}

// Each direction has its own bound only: a limit from the drop file above
// 999 still steps down one or five, and one below zero steps up.
void AddMinutes(int minutes) {
  int limit = DoorState.TimeLimit + minutes;
  SetLimit(limit > kMaxMinutes ? kMaxMinutes : limit);
}
void TakeMinutes(int minutes) {
  int limit = DoorState.TimeLimit - minutes;
  SetLimit(limit < 0 ? 0 : limit);
}

void MinuteUp(pc::u8&) { AddMinutes(1); }
void FiveMinutesUp(pc::u8&) { AddMinutes(5); }
void MinuteDown(pc::u8&) { TakeMinutes(1); }
void FiveMinutesDown(pc::u8&) { TakeMinutes(5); }

// ---- flags, bell, screen ---------------------------------------------------------

bool ToggleFlag(const FieldDef& flag) {
  bool set = UserRecord.Num(flag) == 0;
  UserRecord.SetNum(flag, set ? 1 : 0);
  return set;
}

void ToggleVip(pc::u8&) {
  bool set = ToggleFlag(user::VipFlag);
  RedrawFlagMark(1, 78, 1, kVipMarkColor, set);
  SysopBeep();
}

void ToggleKill(pc::u8&) {
  bool set = ToggleFlag(user::KillFlag);
  SysopToneSweep(!set);  // rising as the flag is cleared
  RedrawFlagMark(2, 62, 2, kKillMarkColor, set);
}

void RingCallersBell(pc::u8&) { DoorPrint("\x07"); }
void ScreenLines(pc::u8&) { ToggleScreenLines(); }
void ShowBarPage(pc::u8& key) { DoorStatusBar(pc::u8(key - 186)); }
void ClearScreens(pc::u8&) { DoorClrScr(); }
void Garbage(pc::u8&) { SendGarbage(); }
void Chat(pc::u8& key) { SysopChat(key); }
void TypeFile(pc::u8&) { TypeFilePrompt(); }

// ---- the call's end ----------------------------------------------------------------

[[noreturn]] void QuitDoor(pc::u8&) {
  DoorSetColors(15, 0);
  DoorClrScr();
  DoorPrintLn("\x07");
  DoorPrintLn("The Sysop is throwing you out of the door!");
  pc::String standby("Standby as control returns to ");
  // A board that has no name (local mode has no configuration) is still
  // named.
  const pc::String board = BoardConfig.Str(config::BoardName);
  standby += board.size() ? board.view() : std::string_view("the board");
  DoorPrintLn(standby);
  for (char n = '5'; n >= '1'; --n) {
    const char count[] = {n, ' '};
    DoorPrint(std::string_view(count, 2));
    DelayMs(200);
  }
  DoorPrint("Poff!");
  pc::rt::Halt(1);  // the line stays up: the board takes the caller back
}

[[noreturn]] void HangUp(pc::u8&) { DoorHangUp(); }

[[noreturn]] void Lockout(pc::u8&) {
  // Level 0 goes back to the board in the drop file and locks him out.
  UserRecord.SetNum(user::SecLevel, 0);
  pc::String screen = BoardConfig.Str(config::TextPath);
  screen += "LOCKOUT";
  DoorShowFile(screen, false);
  DoorHangUp();
}

void DosShell(pc::u8&) {
  DoorPrint("SysOp has left the building...");
  RunDosShell();
  // Nothing typed on either side during the shell counts as input.
  DoorFlushAll();
  DoorPrint("Thnx for waiting.");
}

// ---- the table ----------------------------------------------------------------------

enum class Shift : bool { kNotNeeded, kHeld };

struct HotKey {
  pc::u8 first, last;  // a range of codes with one action (F1..F10)
  Shift shift;
  void (*action)(pc::u8& key);
};

constexpr HotKey kHotKeys[] = {
    {kKeyF1, kKeyF10, Shift::kNotNeeded, ShowBarPage},
    {kKeyIns, kKeyIns, Shift::kHeld, ToggleVip},
    {kKeyDel, kKeyDel, Shift::kHeld, ToggleKill},
    {kKeyHome, kKeyHome, Shift::kHeld, RingCallersBell},
    {kKeyEnd, kKeyEnd, Shift::kHeld, ScreenLines},
    {kKeyPgUp, kKeyPgUp, Shift::kHeld, LevelUp},
    {kKeyPgDn, kKeyPgDn, Shift::kHeld, LevelDown},
    {kKeyUp, kKeyUp, Shift::kHeld, MinuteUp},
    {kKeyRight, kKeyRight, Shift::kHeld, FiveMinutesUp},
    {kKeyDown, kKeyDown, Shift::kHeld, MinuteDown},
    {kKeyLeft, kKeyLeft, Shift::kHeld, FiveMinutesDown},
    {kKeyAltC, kKeyAltC, Shift::kNotNeeded, Chat},
    {kKeyAltQ, kKeyAltQ, Shift::kNotNeeded, QuitDoor},
    {kKeyAltH, kKeyAltH, Shift::kNotNeeded, HangUp},
    {kKeyAltG, kKeyAltG, Shift::kNotNeeded, Garbage},
    {kKeyAltT, kKeyAltT, Shift::kNotNeeded, TypeFile},
    {kKeyAltS, kKeyAltS, Shift::kNotNeeded, ClearScreens},
    {kKeyAltJ, kKeyAltJ, Shift::kNotNeeded, DosShell},
    {kKeyAltL, kKeyAltL, Shift::kNotNeeded, Lockout},
};

// The entry for `key`, or null when it is no sysop key now.
const HotKey* FindHotKey(pc::u8 key) {
  for (const HotKey& k : kHotKeys) {
    if (key < k.first || key > k.last) continue;
    // Shift is read now, not when the key was pressed.
    if (k.shift == Shift::kHeld && !ShiftKeyDown()) return nullptr;
    return &k;
  }
  return nullptr;
}

}  // namespace

bool HandleSysopKey(pc::u8& key) {
  const HotKey* k = FindHotKey(key);
  if (!k) return false;
  k->action(key);
  return true;
}

bool IsSysopKey(pc::u8 key) { return FindHotKey(key) != nullptr; }
