// QUILLON_DROPFILE: the door's records built from a board's text drop file.
#include "door/named_drop_file.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "door/text_drop_file.h"
#include "door/drop_files.h"
#include "door/monitor.h"
#include "platform/core/core.h"
#include "platform/devices/devices.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "term/board_records.h"
#include "term/door_state.h"

namespace {

// A drop file larger than this is no drop file.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
// The COM port an inherited descriptor is put behind.
constexpr int kHandedOverCom = 1;
// A caller whose screen the file does not give gets a More prompt as on a
// 24-line terminal.
constexpr long kDefaultScreenLength = 24;
constexpr pc::u8 kUnusableFileLevel = 2;

struct NamedFile {
  bool given = false;  // QUILLON_DROPFILE was set, whether the file served or not
  bool in_use = false;
  long security = 0;   // as the file gave it: written back only when changed
  DropFormat format = DropFormat::kUnknown;
  std::string path;
  std::string text;  // as read, for a write-back that keeps every other byte
};
NamedFile g_named;

void Say(const std::string& line) {
  pc::SayOnStderr(line);
  pc::rt::WriteLnText(pc::rt::Output(), line);
  pc::rt::IOResult();
}

[[noreturn]] void Refuse(const std::string& why) {
  Say("quillon: QUILLON_DROPFILE=" + g_named.path + ": " + why);
  pc::rt::Halt(kUnusableFileLevel);
}

// A FIFO or device named as the drop file would never end (or never start);
// only a plain file is read.
bool ReadWhole(const std::string& path, std::string& text) {
  pc::u16 handle;
  if (pc::dos::Open(path, pc::dos::kAccessRead | pc::dos::kDenyNone, handle) != 0) return false;
  pc::u16 info = 0;
  if (pc::dos::IoctlDeviceInfo(handle, info) != 0 || (info & 0x80)) {
    pc::dos::Close(handle);
    Refuse("is not a regular file");
  }
  char buf[4096];
  pc::u16 done = 0;
  bool ok = true;
  do {
    ok = pc::dos::Read(handle, buf, sizeof buf, done) == 0;
    text.append(buf, done);
  } while (ok && done > 0 && text.size() <= kMaxFileBytes);
  pc::dos::Close(handle);
  return ok;
}

// Rewrites the file from byte `from` on (every byte before it stays on disk
// as it was) and ends it where `text` ends: the file is never cut short
// first, so a write that fails leaves the board's lines before the change.
bool WriteFrom(const std::string& path, const std::string& text, std::size_t from) {
  pc::u16 handle;
  if (pc::dos::Open(path, pc::dos::kAccessWrite | pc::dos::kDenyNone, handle) != 0) return false;
  pc::u32 at = 0;
  bool ok = pc::dos::Seek(handle, pc::i32(from), 0, at) == 0 && at == from;
  for (std::size_t pos = from; ok && pos < text.size();) {
    pc::u16 done = 0;
    pc::u16 n = pc::u16(std::min<std::size_t>(text.size() - pos, 32768));
    ok = pc::dos::Write(handle, text.data() + pos, n, done) == 0 && done == n;
    pos += done;
  }
  pc::u16 none = 0;
  if (ok) ok = pc::dos::Write(handle, text.data(), 0, none) == 0;  // the end of the file here
  return pc::dos::Close(handle) == 0 && ok;
}

void BuildRecords(const DropFileCaller& c) {
  using Line = DropFileCaller::Line;
  UserRecord = {};
  BoardConfig = {};
  // The board knows a caller by his handle where it gives him one.
  UserRecord.SetStr(user::UserName, c.handle_name.empty() ? c.real_name : c.handle_name);
  UserRecord.SetStr(user::Location, c.location);
  UserRecord.SetStr(user::PhoneNumber, c.phone);
  UserRecord.SetNum(user::SecLevel, c.security);
  UserRecord.SetNum(user::MinutesAllowed, c.minutes);
  UserRecord.SetNum(user::AnsiGraphics, c.ansi ? 1 : 0);
  UserRecord.SetNum(user::ScreenLength, c.screen_length ? c.screen_length : kDefaultScreenLength);
  UserRecord.SetNum(user::Node, c.node >= 0 ? c.node : DoorState.NodeNumber);
  UserRecord.SetNum(user::BaudRate, c.baud);
  UserRecord.SetNum(user::LockRate, c.baud);
  UserRecord.SetNum(user::LocalLogon, c.line == Line::kLocal ? 1 : 0);
  UserRecord.SetNum(user::ComPort, c.line == Line::kComPort ? c.com_port : kHandedOverCom);
  BoardConfig.SetStr(config::BoardName, c.board_name);
  BoardConfig.SetStr(config::SysopName, c.sysop_name);
  DefaultConfigColours();

  DoorState.AnsiOn = c.ansi ? 1 : 0;
  DoorState.LocalMode = c.line == Line::kLocal ? 1 : 0;
  DoorState.TimeLimit = pc::i16(c.minutes);
  DoorState.TimeCheckOn = 1;
  pc::dos::DateTime now = pc::dos::GetDateTime();
  DoorState.StartHour = pc::u16(now.hour);
  DoorState.StartMinute = pc::u16(now.minute);
  DoorState.DropFileLoaded = 1;
  DoorState.ConfigLoaded = 1;
}

// A descriptor the board hands over goes behind COM1, unless the sysop has
// said otherwise with QUILLON_COM1: then the descriptor is not the door's
// to use and is not looked at. A telnet caller's options are the board's
// either way: the door does not offer them again.
void MapHandedOverLine(const DropFileCaller& c) {
  using Line = DropFileCaller::Line;
  if (c.line != Line::kSocket && c.line != Line::kSerial) return;
  if (pc::ComSetBySysop(kHandedOverCom)) {
    if (c.line == Line::kSocket) pc::BoardNegotiatedTelnet(kHandedOverCom);
    return;
  }
  if (!c.handle_fault.empty()) {
    Refuse(c.handle_fault + "; this board hands the door no descriptor: set QUILLON_COM1 to the caller's line "
           "(stdio when the board carries him on the door's standard input and output)");
  }
  pc::LineSpec spec;
  spec.kind = pc::LineSpec::Kind::kFd;
  spec.fd = c.handle;
  spec.telnet_agreed = c.line == Line::kSocket;
  spec.raw = c.line == Line::kSerial;
  std::string error;
  if (!pc::MapBoardLine(kHandedOverCom, spec, error)) Refuse("line 2 (comm or socket handle): " + error);
}

}  // namespace

bool ReadNamedDropFile() {
  g_named = NamedFile{};
  g_named.path = pc::dos::GetEnv("QUILLON_DROPFILE");
  if (g_named.path.empty()) return false;
  g_named.given = true;
  g_named.format = DropFormatOfName(g_named.path);
  if (g_named.format == DropFormat::kUnknown)
    Refuse("not a drop file the door knows by its name (DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF)");
  if (!ReadWhole(g_named.path, g_named.text)) Refuse("cannot be read");
  if (g_named.text.size() > kMaxFileBytes) Refuse("is larger than any drop file");
  DropFileCaller caller;
  std::string error;
  if (!ParseDropFile(g_named.format, g_named.text, caller, error))
    Refuse(std::string("not a ") + DropFormatName(g_named.format) + ": " + error);
  if (g_named.format == DropFormat::kDorInfo && caller.node < 0) caller.node = DorInfoNodeOfName(g_named.path);
  BuildRecords(caller);
  g_named.security = caller.security;
  MapHandedOverLine(caller);
  g_named.in_use = true;
  return true;
}

bool NamedDropFileGiven() { return g_named.given; }
bool NamedDropFileInUse() { return g_named.in_use; }

bool WriteBackNamedDropFile() {
  if (!g_named.in_use || g_named.format != DropFormat::kDoorSys) return true;
  DoorSysChanges changes;
  if (DoorState.TimeCheckOn) changes.minutes_left = TimeLeft();
  const long security = long(UserRecord.Num(user::SecLevel));
  if (security != g_named.security) changes.security = security;
  std::string text = DoorSysWithChanges(g_named.text, changes);
  if (text == g_named.text) return true;
  std::size_t same = 0;
  while (same < text.size() && same < g_named.text.size() && text[same] == g_named.text[same]) ++same;
  if (WriteFrom(g_named.path, text, same)) return true;
  Say("quillon: QUILLON_DROPFILE=" + g_named.path + ": the time left and security level could not be written back");
  return false;
}
