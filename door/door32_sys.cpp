// DOOR32.SYS: eleven lines, written by boards that hand the door a socket
// or a serial handle rather than a COM port.
#include "door/text_drop_file.h"
#include "door/text_drop_lines.h"

namespace {

constexpr std::size_t kLines = 11;

enum : std::size_t {
  kCommType = 1,
  kHandle = 2,
  kBaud = 3,
  kRealName = 6,
  kAlias = 7,
  kSecurity = 8,
  kMinutes = 9,
  kEmulation = 10,
  kNode = 11,
};

// Line 1: how the caller is connected.
constexpr DropFileCaller::Line kCommTypes[] = {
    DropFileCaller::Line::kLocal,
    DropFileCaller::Line::kSerial,
    DropFileCaller::Line::kSocket,
};

}  // namespace

bool ParseDoor32Sys(std::string_view text, DropFileCaller& out, std::string& error) {
  TextDropLines t(text);
  if (t.LineCount() < kLines) {
    error = "has " + std::to_string(t.LineCount()) + " lines, a DOOR32.SYS has 11";
    return false;
  }
  long type, baud, security, minutes, emulation, node;
  if (!t.Number(kCommType, "comm type", 0, 2, type, error) ||
      !t.Number(kBaud, "baud rate", 0, 2147483647, baud, error) ||
      !t.Number(kSecurity, "security level", 0, 65535, security, error) ||
      !t.Number(kMinutes, "minutes left", 0, 32767, minutes, error) ||
      !t.Number(kEmulation, "emulation", 0, 9, emulation, error) ||
      !t.Number(kNode, "node", 0, 255, node, error) || !t.Text(kRealName, "real name", out.real_name, error) ||
      !t.Text(kAlias, "handle", out.handle_name, error)) {
    return false;
  }
  out.line = kCommTypes[type];
  // Checked only where the door uses it: boards that carry the caller on
  // the door's stdin and stdout, or hand over no socket, write -1 here.
  long handle = -1;
  std::string handle_error;
  if (t.Number(kHandle, "comm or socket handle", 0, 1 << 20, handle, handle_error)) {
    out.handle = int(handle);
  } else {
    out.handle = -1;
    out.handle_fault = handle_error;
  }
  out.baud = baud;
  out.security = security;
  out.minutes = minutes;
  // 0 is plain ASCII; ANSI, Avatar, RIP and the richer ones all draw ANSI.
  out.ansi = emulation != 0;
  out.node = node;
  return true;
}
