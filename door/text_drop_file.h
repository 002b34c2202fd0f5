// The drop files today's boards write for a door (DOOR32.SYS, DOOR.SYS of
// 31 or 52 lines, DORINFO<n>.DEF), read into what the door needs to know of
// the caller, his line and the board. Pure text in, values out: the door's
// start-up builds its records from them (named_drop_file.h).
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/core.h"

enum class DropFormat : pc::u8 { kUnknown, kDoor32Sys, kDoorSys, kDorInfo };

struct DropFileCaller {
  enum class Line : pc::u8 {
    kLocal,    // the caller sits at the board's own keyboard
    kComPort,  // COM<com_port>, whatever QUILLON_COM<n> puts behind it
    kSocket,   // a telnet socket the board hands over as descriptor `handle`
    kSerial,   // a serial line the board hands over as descriptor `handle`
  };
  Line line = Line::kLocal;
  int com_port = 0;
  int handle = -1;
  // DOOR32.SYS: why line 2 is no descriptor (empty when it is one), for
  // the door to say when it has to use it.
  std::string handle_fault;
  long baud = 0;
  long node = -1;  // -1: the file does not say
  std::string real_name;
  std::string handle_name;  // empty when the file has none
  std::string location;
  std::string phone;
  long security = 0;
  long minutes = 0;
  bool ansi = false;
  long screen_length = 0;  // 0: the file does not say
  std::string board_name;
  std::string sysop_name;
};

// The format a file's name says (its last component, any case).
DropFormat DropFormatOfName(std::string_view path);
// "DOOR32.SYS", "DOOR.SYS", "DORINFO<n>.DEF".
const char* DropFormatName(DropFormat format);
// The node a DORINFO<n>.DEF's name carries (DORINFO3.DEF: 3), or -1.
long DorInfoNodeOfName(std::string_view path);

// Each false with `error` naming the line at fault; nothing is guessed.
bool ParseDoor32Sys(std::string_view text, DropFileCaller& out, std::string& error);
bool ParseDoorSys(std::string_view text, DropFileCaller& out, std::string& error);
bool ParseDorInfo(std::string_view text, DropFileCaller& out, std::string& error);
bool ParseDropFile(DropFormat format, std::string_view text, DropFileCaller& out, std::string& error);

// What the door writes back into a DOOR.SYS; a line without a value stays.
struct DoorSysChanges {
  std::optional<long> minutes_left;  // lines 18 (seconds) and 19 (minutes); below 0 as 0
  std::optional<long> security;      // line 15
};
// A DOOR.SYS with the changes on their lines, every other byte as it was.
// `text` is one ParseDoorSys took.
std::string DoorSysWithChanges(std::string_view text, const DoorSysChanges& changes);
