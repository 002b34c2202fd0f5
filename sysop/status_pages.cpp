// The nine pages of the status bar, one builder each: identity, counters,
// transfer totals, rates and dates, four pages of help for the sysop keys,
// and the about page. Boxes hold their value between "^" toggles, so the
// value shows in the highlight colour.
#include "door/monitor.h"
#include "sysop/status_bar.h"
#include "term/board_records.h"
#include "term/door_state.h"
#include "term/text_helpers.h"

namespace {

using pc::String;

// Both rows in the form StatusBarWriteLine takes. The highlight state lives in BarHighlightOn,
// which StatusBarShow does not reset, so the "^" of a page must come in pairs over its two rows;
// an odd one would swap the colours of the next page drawn.
struct PageLines {
  String line1;
  String line2;
};

// A UserRecord number right-aligned in `width` (wider ones in full).
String Num(const FieldDef& f, pc::u8 width) { return NumToStr(pc::i32(UserRecord.Num(f)), width); }
// Byte totals are shown in whole megabytes (decimal ones).
String Megabytes(const FieldDef& f) { return NumToStr(pc::i32(UserRecord.Num(f)) / 1000000, 5); }
String Padded(const FieldDef& f, pc::u8 width) { return PadString(UserRecord.Str(f), width, ' '); }
String Text(const FieldDef& f) { return UserRecord.Str(f); }

// The views may point into temporaries from Num or Padded: these live until the builder's whole
// return expression is done, so their bytes must be copied here and no view kept.
PageLines Join(std::initializer_list<std::string_view> a, std::initializer_list<std::string_view> b) {
  PageLines p;
  for (std::string_view s : a) p.line1 += s;
  for (std::string_view s : b) p.line2 += s;
  return p;
}

}  // namespace

pc::String MinutesBoxText() {
  constexpr pc::i32 kLowest = -99, kHighest = 999;
  // Without a caller's record there is no clock to count against: the box
  // shows the minutes the sysop has set with the time keys.
  pc::i32 left = DoorState.DropFileLoaded ? TimeLeft() : DoorState.TimeLimit;
  return NumToStr(left < kLowest ? kLowest : left > kHighest ? kHighest : left, 3);
}

namespace {

// The flag boxes are left blank for StatusPageMarkers. In row 1, 7 + 30 + 2 + 30 + 8 cells come
// before the Vip blank, which puts it in column 78, the one kStatusPages names; a changed label or
// width must be matched there.
PageLines IdentityPage() {
  return Join({" User [^", Padded(user::UserName, 30), "^][^", Padded(user::Location, 30), "^]  Vip [ ]"},
              {" Comment [^", Padded(user::Comment, 45), "^]  Help F5-F8   Chat [ ]"});
}

// " LvL [" and " Min [" are six cells each, so both values start in column 7, where the level and
// time keys overwrite them in place. The Kill User blank falls in column 62 while every number
// fits its width.
PageLines CountersPage() {
  return Join({" LvL [^", Num(user::SecLevel, 3), "^] UL(#/Mb) [^", Num(user::Uploads, 5), "^/^",
               Megabytes(user::UploadBytes), "^] Posted  [^", Num(user::MsgsPosted, 5), "^] Calls [^",
               Num(user::Calls, 5), "^]"},
              {" Min [^", MinutesBoxText(), "^] DL(#/Mb) [^", Num(user::Downloads, 5), "^/^",
               Megabytes(user::DownloadBytes), "^] Recived [^", Num(user::MsgsReceived, 5),
               "^] Kill User [ ]"});
}

// Eleven cells hold any signed 32-bit number, even -2147483648, so the boxes stay aligned and each
// row ends in column 79.
PageLines TransferPage() {
  return Join({" UL Week [^", Num(user::UploadWeek, 11), "^]      UL Month [^", Num(user::UploadMonth, 11),
               "^]      Byte Cred [^", Num(user::ByteCredit, 11), "^]"},
              {" DL Week [^", Num(user::DownloadWeek, 11), "^]      DL Month [^", Num(user::DownloadMonth, 11),
               "^]      File Cred [^", Num(user::FileCredit, 11), "^]"});
}

// The dates and times go in unpadded, so the boxes behind them line up only when the texts above
// each other have equal length.
PageLines RatesPage() {
  return Join({" Baud rate  [^", Num(user::BaudRate, 5), "^] Top UL CPS [^", Num(user::TopUploadCps, 4),
               "^] Lastdate [^", Text(user::LastDate), "^] First date [^", Text(user::FirstDate), "^]"},
              {" Lock rate [^", Num(user::LockRate, 6), "^] Top DL CPS [^", Num(user::TopDownloadCps, 4),
               "^] Lasttime [^", Text(user::LastTime), "^] Birthdate  [^", Text(user::BirthDate), "^]"});
}

// Fixed text, not built from kHotKeys: a key changed in that table has to be changed here by hand.
PageLines AltKeysPage() {
  return Join({" Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen"},
              {"      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout"});
}

// Codes 18h to 1Bh are arrows in code page 437. The left one is also ESC, but the bar is drawn
// with BIOS function 09h, which shows control codes as glyphs.
PageLines ArrowKeysPage() {
  constexpr std::string_view up = "\x18", down = "\x19", right = "\x1A", left = "\x1B";
  return Join({" Shift: [^", up, "^] Inc Time 1 Min    [^", right, "^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]"},
              {"        [^", down, "^] Dec Time 1 Min    [^", left,
               "^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]"});
}

PageLines EditKeysPage() {
  return Join({" Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)"},
              {"        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode"});
}

PageLines FunctionKeysPage() {
  return Join({" [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys"},
              {" [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar"});
}

PageLines AboutPage() {
  const std::string_view lines = "\xC4\xC4";
  return Join({DoorState.AboutLine},
              {" ", lines, "^[^ Using ^MARLOX^ Version 2.67", " ", "(c) ^quillon developers^",
               " - Your Ticket To Ride! ^]^", lines});
}

// A flag of the UserRecord shown as a diamond in a "[ ]" box.
struct FlagMarker {
  // Null marks an unused slot; the {} entries of the table leave it so.
  const FieldDef* flag;
  pc::u8 column;
  pc::u8 row;
  pc::u8 color;
};

// The builder runs on each draw, so a page shows the record as it is at that moment.
struct StatusPage {
  PageLines (*build)();
  FlagMarker markers[2];
};

// Pages 1..9 (F1..F9).
const StatusPage kStatusPages[] = {
    {IdentityPage, {{&user::VipFlag, 78, 1, kVipMarkColor}, {&user::ChatFlag, 78, 2, kKillMarkColor}}},
    {CountersPage, {{&user::KillFlag, 62, 2, kKillMarkColor}, {}}},
    {TransferPage, {}},
    {RatesPage, {}},
    {AltKeysPage, {}},
    {ArrowKeysPage, {}},
    {EditKeysPage, {}},
    {FunctionKeysPage, {}},
    {AboutPage, {}},
};

// Page 1 is entry 0. Page 0 and anything above 9 give null, which the callers take as nothing to
// draw.
const StatusPage* FindPage(pc::u8 page) {
  if (page < 1 || page > std::size(kStatusPages)) return nullptr;
  return &kStatusPages[page - 1];
}

}  // namespace

bool StatusPageLines(pc::u8 page, String& line1, String& line2) {
  const StatusPage* p = FindPage(page);
  if (!p) return false;
  PageLines lines = p->build();
  line1 = lines.line1;
  line2 = lines.line2;
  return true;
}

// Must run after the rows are written, as their text has a blank in each flag box and would wipe
// the mark. Cleared flags need no drawing for the same reason. The toggle keys repeat these
// positions in RedrawFlagMark calls.
void StatusPageMarkers(pc::u8 page) {
  const StatusPage* p = FindPage(page);
  if (!p) return;
  for (const FlagMarker& m : p->markers) {
    if (m.flag && UserRecord.Num(*m.flag) != 0)
      StatusBarField(m.color, DoorState.BarBackColor, m.column, m.row, std::string_view(&kBarFlagMark, 1));
  }
}
