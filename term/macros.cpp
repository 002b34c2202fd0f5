// Text macros (@NAME@ and the like) replaced by their current values.
#include "term/macros.h"

#include "platform/dos/dos.h"
#include "term/board_records.h"
#include "term/door_io.h"
#include "term/door_state.h"
#include "term/session_hooks.h"
#include "term/text_helpers.h"

// Swaps "@NAME@" macros in outgoing text for current values, and formats the clock and calendar
// for them. ExpandMacros scans the text, looks the name up in kMacros and calls the entry's
// function, which builds the value at that moment. Those functions read the shared UserRecord,
// BoardConfig and DoorState, or go through the session hooks for conference and call statistics.
// The date and time entries use DateString and TimeString, which other code can also call
// directly.
const char* const DayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const MonthNames[13] = {"",     "January", "February",  "March",   "April",    "May",     "June",
                                    "July", "August",  "September", "October", "November", "December"};

namespace {

// Longest name looked at, closing "@" included. A kMacros name longer than this could never match.
constexpr std::size_t kMaxName = 21;

pc::String Num(std::int64_t v) { return NumToStr(pc::i32(v), 0); }
pc::String UserNum(const FieldDef& f) { return Num(UserRecord.Num(f)); }

// The stored number indexes kTypes directly, so type 1 shows as "files only".
pc::String RatioTypeText() {
  static const char* const kTypes[] = {"files+bytes", "files only", "bytes only", "disabled"};
  std::int64_t t = UserRecord.Num(user::RatioType);
  // A type the board does not define shows as nothing.
  return t >= 0 && t < 4 ? pc::String(kTypes[t]) : pc::String();
}

pc::String ComputerTypeText() {
  std::int64_t t = UserRecord.Num(user::ComputerType);
  // The record has room for 35 names; past them there is nothing to show.
  if (t >= config::kComputerTypeCount) return pc::String();
  return BoardConfig.Str(config::ComputerTypeName(int(t)));
}

// Reads the statistics again at each use, so two macros in one text mean two reads. With no hook
// installed the read also reports failure and the result is "0".
pc::String StatsValue(const FieldDef& f) {
  BoardStatsData stats;
  // An unreadable BBS.DAT counts as no calls.
  if (!SessionReadBoardStats(stats)) return pc::String("0");
  return Num(stats.Num(f));
}

struct Macro {
  const char* name;  // with its closing "@"
  pc::String (*value)();
};

// Names must be upper case, because ExpandMacros folds the typed name before comparing. The
// closing "@" takes part in the comparison, so "TIME@" cannot match the start of "TIMELEFT@" and
// the order of entries does not matter.
const Macro kMacros[] = {
    {"USERNAME@", [] { return UserRecord.Str(user::UserName); }},
    {"LOCATION@", [] { return UserRecord.Str(user::Location); }},
    {"BOARDNAME@", [] { return BoardConfig.Str(config::BoardName); }},
    {"SYSOP@", [] { return BoardConfig.Str(config::SysopName); }},
    {"BBSLOCATION@", [] { return BoardConfig.Str(config::BbsLocation); }},
    {"KITVERSION@", [] { return pc::String("2.67"); }},
    {"SECLEVELS@", [] { return UserNum(user::SecLevel); }},
    {"PHONENR@", [] { return UserRecord.Str(user::PhoneNumber); }},
    {"LASTTIME@", [] { return UserRecord.Str(user::LastTime); }},
    {"LASTDATE@", [] { return UserRecord.Str(user::LastDate); }},
    {"LASTCONF@", [] { return UserNum(user::LastConference); }},
    {"MPOSTED@", [] { return UserNum(user::MsgsPosted); }},
    {"MRECIVED@", [] { return UserNum(user::MsgsReceived); }},
    {"UPS@", [] { return UserNum(user::Uploads); }},
    {"DOWNS@", [] { return UserNum(user::Downloads); }},
    {"RATIO@", [] { return UserNum(user::Ratio); }},
    {"RATIOTYPE@", RatioTypeText},
    {"COMPUTERTYPE@", ComputerTypeText},
    {"TIMEDAY@", [] { return UserNum(user::TimePerDay); }},
    {"TOPUPCPS@", [] { return UserNum(user::TopUploadCps); }},
    {"TOPDOWNCPS@", [] { return UserNum(user::TopDownloadCps); }},
    {"DOWNBDAY@", [] { return UserNum(user::DownloadBytesDay); }},
    {"UPK@", [] { return UserNum(user::UploadBytes); }},
    {"DOWNK@", [] { return UserNum(user::DownloadBytes); }},
    {"CONFNAME@",
     [] {
       // The hook has to run before the name is taken, since the name comes from the shared
       // ConferenceRecord. Without a hook the record is used as it stands.
       SessionReadConference(pc::u8(UserRecord.Num(user::Conference)));
       return ConferenceRecord.Str(conference::ConferenceName);
     }},
    {"CALLS@", [] { return UserNum(user::Calls); }},
    {"TIMELEFT@", [] { return UserNum(user::MinutesAllowed); }},
    {"DATE@", [] { return DateString('M'); }},
    {"TIME@", [] { return TimeString('E'); }},
    {"NODENR@", [] { return UserNum(user::Node); }},
    {"TOTALSCALLS@", [] { return StatsValue(stats::TotalCalls); }},
    {"TODAYCALLS@", [] { return StatsValue(stats::TodayCalls); }},
    {"BAUD@", [] { return DoorState.LocalMode ? pc::String("Local") : UserNum(user::BaudRate); }},
    {"MOREOFF@", [] { return pc::String(); }},
    {"MOREON@", [] { return pc::String(); }},
    {"CLS@",
     [] {
       // This prints while the outer text is still being expanded, so the clear goes out ahead of
       // that whole text, wherever the macro stands in it. The sequence holds no "@" or "|", so
       // the nested DoorPrint does not expand anything.
       DoorClrScr();
       return pc::String();
     }},
};

// Pads one-digit values with a zero: 7 gives "07", 12 stays "12".
pc::String TwoDigits(int v) {
  pc::String s;
  if (v < 10) s += '0';
  s += NumToStr(v, 0).view();
  return s;
}

}  // namespace

// After a value is put in, the search goes on after it: an "@" inside a
// caller's name or location is text, so no value can make the expansion
// start again on itself.
void ExpandMacros(pc::String& text) {
  // Handled ahead of the loop because it is not in kMacros, and the loop stops at a name it does
  // not know. It is matched in upper case as written.
  static constexpr std::string_view kClrEol = "@CLREOL@";
  std::size_t at = text.view().find(kClrEol);
  if (at != std::string_view::npos) {
    pc::String out = text.view().substr(0, at);
    out += "\x1b[0K";
    out += text.view().substr(at + kClrEol.size());
    text = out;
  }

  std::size_t from = 0;
  for (;;) {
    std::size_t start = text.view().find('@', from);
    if (start == std::string_view::npos) return;
    char name[kMaxName + 1];
    std::size_t len = 0;
    // The closing "@" is stored too, so len counts it. The copy also stops at the end of the text
    // or at kMaxName characters, and then the name matches no entry.
    for (std::size_t i = start + 1; i < text.size() && len < kMaxName; ++i) {
      char c = char(text[i]);
      name[len++] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
      if (c == '@') break;
    }
    std::string_view got(name, len);
    const Macro* hit = nullptr;
    for (const Macro& m : kMacros)
      if (got == m.name) {
        hit = &m;
        break;
      }
    // An "@" that opens no known name ends the expansion: everything from there on stays as it is,
    // later macros included.
    if (!hit) return;
    pc::String value = hit->value();
    pc::String out = text.view().substr(0, start);
    out += value.view();
    // Taken before the tail is added, so it marks the first character after the value.
    std::size_t resume = out.size();
    // Skips the opening "@" and the len characters after it. In "Hi @sysop@!" start is 3 and len
    // is 6, so the tail begins at 10, the "!".
    out += text.view().substr(start + 1 + len);
    text = out;
    from = resume;
  }
}

// The clock is read once, so hour, minute and second belong to the same moment. Both formats share
// the ":mm:ss" tail and differ in the hour and suffix.
pc::String TimeString(char mode) {
  pc::dos::DateTime now = pc::dos::GetDateTime();
  int h = now.hour;
  pc::String tail = ":";
  tail += TwoDigits(now.minute).view();
  tail += ':';
  tail += TwoDigits(now.second).view();
  pc::String s;
  if (mode == 'U' || mode == 'u') {
    if (h > 12) {
      s = NumToStr(h - 12, 2);
      s += tail.view();
      s += " p.m.";
    } else if (h == 12) {
      s = "12";
      s += tail.view();
      s += " p.m.";
    } else {
      s = NumToStr(h, 0);
      s += tail.view();
      s += " a.m.";
    }
    return s;
  }
  s = NumToStr(h, 0);
  s += tail.view();
  return s;
}

pc::String DateString(char mode) {
  pc::dos::DateTime now = pc::dos::GetDateTime();
  pc::String yyyy = NumToStr(now.year, 0);
  // Drops the century digits: "1996" gives "96".
  pc::String yy = yyyy.view().substr(yyyy.size() >= 2 ? 2 : 0);
  pc::String dd = TwoDigits(now.day), mm = TwoDigits(now.month);
  const char* day = DayNames[now.day_of_week % 7];
  pc::String s;
  switch (mode) {
    case 'L':
    case 'l':
      s = day;
      s += ' ';
      // The month number is the index as it is, which is why MonthNames has a blank entry 0.
      s += MonthNames[now.month];
      s += ' ';
      s += NumToStr(now.day, 0).view();
      s += ", ";
      s += yyyy.view();
      break;
    case 'M':
    case 'm':
      s = std::string_view(day).substr(0, 3);
      s += ' ';
      s += yyyy.view();
      s += '-';
      s += mm.view();
      s += '-';
      s += dd.view();
      break;
    case 'U':
    case 'u':
      s = mm;
      s += '/';
      s += dd.view();
      s += '/';
      s += yy.view();
      break;
    default:
      s = yy;
      s += '-';
      s += mm.view();
      s += '-';
      s += dd.view();
      break;
  }
  return s;
}
