// The door's command-line switches, read in two passes around drop files.
#include "door/switches.h"

#include <string>

#include "door/command_line.h"
#include "door/door_setup.h"
#include "door/drop_files.h"
#include "door/named_drop_file.h"
#include "platform/bios/bios.h"
#include "platform/devices/devices.h"
#include "platform/dos/dos.h"
#include "platform/runtime/runtime.h"
#include "term/door_state.h"
#include "term/text_helpers.h"

namespace {

// Start-up messages go to the local screen only, through standard output.
// With the caller on the process's own stdin/stdout there is no local
// screen and standard output is his: they go to standard error, which the
// sysop reads there.
void Text(std::string_view s) {
  if (pc::StdioLineInUse()) {
    pc::u16 done = 0;
    pc::dos::Write(2, s.data(), pc::u16(s.size()), done);
    return;
  }
  pc::rt::WriteText(pc::rt::Output(), s);
  pc::rt::IOCheck();
}

void Line(std::string_view s) {
  Text(s);
  // The line end goes out as a second write, through the same choice of output as the text.
  Text("\r\n");
}

constexpr char kHorizontal = char(196);

struct Switch {
  char letter;
  int pass;
  void (*act)(const pc::String& arg);
};

void NodeSwitch(const pc::String& arg) {
  // "-N5" has three characters and gives node 5; "-N12" has four and ends the door with level 2.
  if (arg.size() > 3) CommandLineError(2, "");
  // The third character alone: a digit gives that node, anything else 0.
  DoorState.NodeNumber = pc::u8(StrToNum(arg.size() >= 3 ? arg.view().substr(2, 1) : std::string_view()));
}

const Switch kSwitches[] = {
    {'?', 1, [](const pc::String&) { ShowSwitchHelp(); }},
    {'D', 1, [](const pc::String&) { pc::LocalConsole::DirectScreenWrites = false; }},
    {'N', 1, NodeSwitch},
    {'Q', 1, [](const pc::String&) { DoorState.QuietMode = 1; }},
    {'A', 2, [](const pc::String&) { DoorState.AnsiOn = 0; }},
    {'C', 2, [](const pc::String&) { DoorState.CarrierCheck = 0; }},
    {'L', 2, [](const pc::String&) { DoorState.LocalMode = 1; }},
    {'T', 2, [](const pc::String&) { DoorState.TimeCheckOn = 0; }},
    // The internal emulator is the only local output path already.
    {'I', 2, [](const pc::String&) {}},
};

}  // namespace

void ShowSwitchHelp() {
  static const char* const kLines[] = {
      "",
      " Valid command line switches for all doors written with MARLOX Version 2.67",
      "",
      " -A  Force no ANSI color switch",
      " -C  Force no carrier checking switch",
      " -D  Force no direct screen writes switch",
      " -L  Force local mode switch",
      " -I  Force internal ansi emulation switch",
      " -N  Node number switch",
      " -T  Time limit override switch",
      " -Q  Local quiet mode switch",
      " -?  This help screen switch",
      "",
  };
  for (const char* l : kLines) Line(l);
  // 1 + 25 + 29 + 24 makes 79 characters, so the line end comes before an 80-column row is full.
  std::string footer = " " + std::string(25, kHorizontal) + "[MARLOX (c) 2026 quillon dev]" + std::string(24, kHorizontal);
  Line(footer);
  pc::rt::Halt(0);
}

void CommandLineError(pc::u8 number, std::string_view text) {
  Line("");
  Line("MARLOX 2.67: Abnormal termination.");
  Text("ERROR #");
  Text(NumToStr(number, 0).view());
  Text(" ");
  // With an empty text the "ERROR #2 " line is left open, and the message below continues on it.
  if (!text.empty()) Line(text);
  Line("Invalid or missing value in -N:x. \"x\" should be 0..9");
  Line("");
  Line("Use /? or -? for help with command line switches...");
  Line("");
  // The number shown is also the process's exit level.
  pc::rt::Halt(number);
}

void ReadSwitches(int pass) {
  for (int i = DoorState.FirstSwitchIndex; i <= ParamCount(); ++i) {
    pc::String arg = ParamStr(i);
    // How a Linux sysop asks any program for its help: the same screen.
    if (arg.view() == "--help") {
      if (pass == 1) ShowSwitchHelp();
      continue;
    }
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) CommandLineError(2, "");
    char letter = char(arg[1]);
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 32);
    for (const Switch& s : kSwitches)
      if (s.letter == letter && s.pass == pass) s.act(arg);
  }
}

void ReadDoorSetup() {
  ReadSwitches(1);
  ReadBbsDir();
  if (!ReadNamedDropFile()) {
    ReadUserRecord();
    ReadBoardConfig();
  }
  // Runs after the records are in, so that a switch such as -L has the last word over what they
  // set.
  ReadSwitches(2);
}
