// DORINFO<n>.DEF: the board's and the sysop's names, the port, and the
// caller's name, place, graphics, level and minutes, one per line.
#include "door/text_drop_file.h"
#include "door/text_drop_lines.h"

namespace {

// The thirteenth line (a FOSSIL flag on some boards) is not read.
constexpr std::size_t kLines = 12;

enum : std::size_t {
  kBoardName = 1,
  kSysopFirst = 2,
  kSysopLast = 3,
  kComPort = 4,
  kLineSettings = 5,
  kFirstName = 7,
  kLastName = 8,
  kLocation = 9,
  kGraphics = 10,
  kSecurity = 11,
  kMinutes = 12,
};

std::string Joined(std::string_view first, std::string_view last) {
  std::string s(first);
  if (!s.empty() && !last.empty()) s += ' ';
  s += last;
  return s;
}

}  // namespace

bool ParseDorInfo(std::string_view text, DropFileCaller& out, std::string& error) {
  TextDropLines t(text);
  if (t.LineCount() < kLines) {
    error = "has " + std::to_string(t.LineCount()) + " lines, a DORINFO<n>.DEF has 12 or 13";
    return false;
  }
  int com = ParseComName(t.Line(kComPort));
  if (com < 0) {
    error = t.Fault(kComPort, "comm port", "not COM0 to COM8");
    return false;
  }
  // "38400 BAUD,N,8,1": the rate leads.
  std::string_view settings = t.Line(kLineSettings);
  std::size_t digits = 0;
  while (digits < settings.size() && settings[digits] >= '0' && settings[digits] <= '9') ++digits;
  long baud, graphics, security, minutes;
  if (!ParseDecimal(settings.substr(0, digits), 0, 2147483647, baud)) {
    error = t.Fault(kLineSettings, "line settings", "not a rate such as 38400 BAUD,N,8,1");
    return false;
  }
  std::string board, sysop_first, sysop_last, first, last;
  if (!t.Number(kGraphics, "graphics", 0, 9, graphics, error) ||
      !t.Number(kSecurity, "security level", 0, 65535, security, error) ||
      !t.Number(kMinutes, "minutes left", 0, 32767, minutes, error) ||
      !t.Text(kBoardName, "board name", board, error) ||
      !t.Text(kSysopFirst, "sysop's first name", sysop_first, error) ||
      !t.Text(kSysopLast, "sysop's last name", sysop_last, error) ||
      !t.Text(kFirstName, "first name", first, error) || !t.Text(kLastName, "last name", last, error) ||
      !t.Text(kLocation, "location", out.location, error)) {
    return false;
  }
  out.line = com == 0 ? DropFileCaller::Line::kLocal : DropFileCaller::Line::kComPort;
  out.com_port = com;
  out.baud = baud;
  out.board_name = board;
  out.sysop_name = Joined(sysop_first, sysop_last);
  out.real_name = Joined(first, last);
  // 0 is plain text; boards write 1 or 2 for ANSI (and Avatar, whose
  // terminals draw ANSI too).
  out.ansi = graphics != 0;
  out.security = security;
  out.minutes = minutes;
  return true;
}
