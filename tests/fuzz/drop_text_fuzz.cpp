// libFuzzer target: any text as each of the plain-text drop files today's
// boards write (DOOR32.SYS, DOOR.SYS, DORINFO<n>.DEF), the first byte
// choosing which. A file is either read, or refused with a message saying
// which line is at fault; nothing in between. A DOOR.SYS read and given
// back with the time left still reads the same, but for the time, which
// is the one written (and nothing else may change: the bytes before, after
// and between its two time lines are the file's own).
#include <algorithm>
#include <string>

#include "door/board_drop_file.h"
#include "fuzz_support.h"

namespace {

bool SameCaller(const DropFileCaller& a, const DropFileCaller& b) {
  return a.line == b.line && a.com_port == b.com_port && a.handle == b.handle && a.baud == b.baud &&
         a.node == b.node && a.real_name == b.real_name && a.handle_name == b.handle_name &&
         a.location == b.location && a.phone == b.phone && a.security == b.security && a.ansi == b.ansi &&
         a.screen_length == b.screen_length && a.board_name == b.board_name && a.sysop_name == b.sysop_name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  static const DropFormat kFormats[] = {DropFormat::kDoor32Sys, DropFormat::kDoorSys, DropFormat::kDorInfo};
  const DropFormat format = kFormats[in.Range(0, 2)];
  const long minutes = long(in.Byte()) * 7 - 20;
  const std::string text(in.Rest());

  DropFileCaller caller;
  std::string error;
  const bool read = ParseDropFile(format, text, caller, error);
  FUZZ_CHECK(read == error.empty());
  if (!read) return 0;
  FUZZ_CHECK(caller.com_port >= 0 && caller.com_port <= 8);
  FUZZ_CHECK(caller.line != DropFileCaller::Line::kComPort || caller.com_port >= 1);
  FUZZ_CHECK(caller.node >= -1);
  FUZZ_CHECK(caller.minutes >= 0 && caller.security >= 0 && caller.screen_length >= 0 && caller.baud >= 0);
  if (format != DropFormat::kDoorSys) return 0;

  const std::string back = DoorSysWithTimeLeft(text, minutes);
  DropFileCaller again;
  FUZZ_CHECK(ParseDoorSys(back, again, error));
  FUZZ_CHECK(SameCaller(caller, again));
  FUZZ_CHECK(again.minutes == (minutes < 0 ? 0 : minutes));
  // Only the two time lines changed: same start, same end.
  std::size_t head = 0;
  while (head < text.size() && head < back.size() && text[head] == back[head]) ++head;
  std::size_t tail = 0;
  while (tail < text.size() - head && tail < back.size() - head &&
         text[text.size() - 1 - tail] == back[back.size() - 1 - tail])
    ++tail;
  const std::string changed_from = text.substr(head, text.size() - head - tail);
  const std::string changed_to = back.substr(head, back.size() - head - tail);
  FUZZ_CHECK(std::count(changed_from.begin(), changed_from.end(), '\n') ==
             std::count(changed_to.begin(), changed_to.end(), '\n'));
  return 0;
}
