// DOOR.SYS: 31 lines, or 52 in the extended form that adds the sysop's
// name and the caller's alias. The board reads the time left back from
// lines 18 and 19 when the door ends.
#include "door/text_drop_file.h"
#include "door/text_drop_lines.h"

namespace {

// Turns the text of a DOOR.SYS into a DropFileCaller, and patches new values into such a text for
// the board. Both directions find their fields by line number through TextDropLines. Parsing stops
// at the first bad field with a message in error; patching splices numbers into the original text,
// so the other lines stay as they were.
constexpr std::size_t kShortLines = 31;
constexpr std::size_t kLongLines = 52;

enum : std::size_t {
  kComPort = 1,
  kBaud = 2,
  kNode = 4,
  kName = 10,
  kLocation = 11,
  kHomePhone = 12,
  kSecurity = 15,
  kSeconds = 18,
  kMinutes = 19,
  kGraphics = 20,
  kPageLength = 21,
  kSysopName = 35,
  kAlias = 36,
};

struct Graphics {
  const char* code;
  bool ansi;
};
// Line 20: GR graphics (ANSI), NG none, 7E a 7-bit caller, RIP RIPscrip
// (whose terminals draw ANSI too).
constexpr Graphics kGraphicsModes[] = {{"GR", true}, {"NG", false}, {"7E", false}, {"RIP", true}};

// Only a is folded to upper case; b must already be upper case, as the codes in kGraphicsModes
// are.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

bool ParseDoorSys(std::string_view text, DropFileCaller& out, std::string& error) {
  TextDropLines t(text);
  // Counts from 32 to 51 are refused: the short form must match exactly, the long one may run on.
  if (t.LineCount() != kShortLines && t.LineCount() < kLongLines) {
    error = "has " + std::to_string(t.LineCount()) + " lines, a DOOR.SYS has 31 or 52";
    return false;
  }
  int com = ParseComName(t.Line(kComPort));
  if (com < 0) {
    error = t.Fault(kComPort, "comm port", "not COM0: to COM8:");
    return false;
  }
  long baud, node, security, seconds, minutes, page;
  // Text fields go straight into out, so a false return can leave it partly filled. The seconds
  // are only range-checked; the time left comes from minutes.
  if (!t.Number(kBaud, "baud rate", 0, 2147483647, baud, error) ||
      !t.Number(kNode, "node", 0, 255, node, error) ||
      !t.Number(kSecurity, "security level", 0, 65535, security, error) ||
      !t.Number(kSeconds, "seconds left", -2147483647, 2147483647, seconds, error) ||
      !t.Number(kMinutes, "minutes left", 0, 32767, minutes, error) ||
      !t.Number(kPageLength, "page length", 0, 999, page, error) || !t.Text(kName, "name", out.real_name, error) ||
      !t.Text(kLocation, "location", out.location, error) || !t.Text(kHomePhone, "home phone", out.phone, error)) {
    return false;
  }
  // The short form leaves sysop_name and handle_name as they came in.
  if (t.LineCount() >= kLongLines && (!t.Text(kSysopName, "sysop's name", out.sysop_name, error) ||
                                      !t.Text(kAlias, "alias", out.handle_name, error))) {
    return false;
  }
  const Graphics* mode = nullptr;
  for (const Graphics& g : kGraphicsModes)
    if (SameIgnoringCase(t.Line(kGraphics), g.code)) mode = &g;
  if (!mode) {
    error = t.Fault(kGraphics, "graphics mode", "not GR, NG, 7E or RIP");
    return false;
  }
  out.line = com == 0 ? DropFileCaller::Line::kLocal : DropFileCaller::Line::kComPort;
  out.com_port = com;
  out.baud = baud;
  out.node = node;
  out.security = security;
  out.minutes = minutes;
  out.ansi = mode->ansi;
  out.screen_length = page;
  return true;
}

std::string DoorSysWithChanges(std::string_view text, const DoorSysChanges& changes) {
  TextDropLines t(text);
  struct Put {
    std::size_t line;
    std::optional<long> value;
  };
  std::optional<long> minutes = changes.minutes_left;
  if (minutes && *minutes < 0) minutes = 0;
  // In line order, so the text between them is copied once.
  const Put puts[] = {
      {kSecurity, changes.security},
      {kSeconds, minutes ? std::optional<long>(*minutes * 60) : std::nullopt},
      {kMinutes, minutes},
  };
  std::string out;
  std::size_t copied = 0;
  for (const Put& p : puts) {
    if (!p.value || p.line > t.LineCount()) continue;
    out += text.substr(copied, t.LineStart(p.line) - copied);
    out += std::to_string(*p.value);
    // Copying resumes at the end of the replaced line, which drops its old value.
    copied = t.LineEnd(p.line);
  }
  out += text.substr(copied);
  return out;
}
