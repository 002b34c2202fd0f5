// The command-line switches: read in two passes around the drop files, so
// node and screen switches act first and the overriding ones last.
#pragma once
#include <string_view>

#include "platform/core/core.h"

[[noreturn]] void ShowSwitchHelp();
[[noreturn]] void CommandLineError(pc::u8 number, std::string_view text);
// One pass over the arguments from FirstSwitchIndex: pass 1 acts on -?, -D,
// -N, -Q; pass 2 on -A, -C, -L, -T, -I. Any other letter is ignored.
void ReadSwitches(int pass);
