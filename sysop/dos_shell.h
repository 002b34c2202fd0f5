// The DOS shell of the Alt-J key.
#pragma once
#include <string_view>

// The environment entry the shell inherits, in the command processor's
// prompt syntax ($_ new line, $p drive and directory, $g ">").
inline constexpr std::string_view kShellPromptEntry =
    "PROMPT=Type \"EXIT\" to return to MARLOX Version 2.67$_$p$g";

// Puts kShellPromptEntry into the shell's environment and runs the command
// processor until the sysop types EXIT. Not there yet: does nothing.
bool RunDosShell();
