// libFuzzer target: any bytes as a DOOR32.SYS, DOOR.SYS or DORINFO<n>.DEF
// (the first byte chooses). A file the reader takes must give values the
// door's records can hold, names without line ends, and a line that
// matches its port; a DOOR.SYS write-back must change lines 18 and 19 and
// nothing else, and read back with the minutes it was given and every
// other value as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/text_drop_file.h"
#include "door/text_drop_lines.h"

namespace {

[[noreturn]] void Broken(const char* what, int line) {
  std::fprintf(stderr, "text_drop_file_fuzz.cpp:%d: broken: %s\n", line, what);
  std::abort();
}
#define CHECK(cond) ((cond) ? void(0) : Broken(#cond, __LINE__))

constexpr DropFormat kFormats[] = {DropFormat::kDoor32Sys, DropFormat::kDoorSys, DropFormat::kDorInfo};

bool Clean(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

void CheckTaken(const DropFileCaller& c) {
  using Line = DropFileCaller::Line;
  CHECK(c.security >= 0 && c.security <= 65535);
  CHECK(c.minutes >= 0 && c.minutes <= 32767);
  CHECK(c.node >= -1 && c.node <= 255);
  CHECK(c.baud >= 0);
  CHECK(c.screen_length >= 0 && c.screen_length <= 999);
  CHECK(c.com_port >= 0 && c.com_port <= 8);
  CHECK((c.line == Line::kComPort) == (c.com_port > 0) || c.line == Line::kSocket || c.line == Line::kSerial);
  // A descriptor, or the reason line 2 is none, for the door to say when
  // it has to use it.
  CHECK(c.handle_fault.empty() || c.handle < 0);
  CHECK(c.line != Line::kSocket && c.line != Line::kSerial ? true : c.handle >= 0 || !c.handle_fault.empty());
  CHECK(c.handle_fault.size() < 200);
  for (const std::string* s : {&c.real_name, &c.handle_name, &c.location, &c.phone, &c.board_name, &c.sysop_name})
    CHECK(Clean(*s));
}

// Everything a caller's record holds but the time left.
bool SameButTime(const DropFileCaller& a, const DropFileCaller& b) {
  return a.line == b.line && a.com_port == b.com_port && a.handle == b.handle && a.baud == b.baud &&
         a.node == b.node && a.real_name == b.real_name && a.handle_name == b.handle_name &&
         a.location == b.location && a.phone == b.phone && a.security == b.security && a.ansi == b.ansi &&
         a.screen_length == b.screen_length && a.board_name == b.board_name && a.sysop_name == b.sysop_name;
}

void CheckWriteBack(std::string_view text, const DropFileCaller& before, long minutes) {
  DoorSysChanges changes;
  changes.minutes_left = minutes;
  std::string after = DoorSysWithChanges(text, changes);
  TextDropLines a(text), b(after);
  CHECK(a.LineCount() == b.LineCount());
  for (std::size_t n = 1; n <= a.LineCount(); ++n) {
    std::size_t a_end = n < a.LineCount() ? a.LineStart(n + 1) : text.size();
    std::size_t b_end = n < b.LineCount() ? b.LineStart(n + 1) : after.size();
    if (n == 18 || n == 19) {
      // The line end stays; the text is the number.
      CHECK(text.substr(a.LineEnd(n), a_end - a.LineEnd(n)) ==
            std::string_view(after).substr(b.LineEnd(n), b_end - b.LineEnd(n)));
      CHECK(b.Line(n) == std::to_string(n == 18 ? minutes * 60 : minutes));
    } else {
      CHECK(text.substr(a.LineStart(n), a_end - a.LineStart(n)) ==
            std::string_view(after).substr(b.LineStart(n), b_end - b.LineStart(n)));
    }
  }
  DropFileCaller again;
  std::string error;
  CHECK(ParseDoorSys(after, again, error));
  CHECK(again.minutes == minutes);
  CHECK(SameButTime(before, again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  DropFormat format = kFormats[data[0] % 3];
  long minutes = long((data[1] << 8 | data[2]) % 32768);
  std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
  DropFileCaller c;
  std::string error;
  if (!ParseDropFile(format, text, c, error)) {
    CHECK(!error.empty());
    return 0;
  }
  CheckTaken(c);
  if (format == DropFormat::kDoorSys) CheckWriteBack(text, c, minutes);
  return 0;
}
