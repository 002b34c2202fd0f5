// The DOS shell of the Alt-J key.
#pragma once
#include <string_view>

#include "platform/core/core.h"

// The environment entry the shell inherits, in the command processor's
// prompt syntax ($_ new line, $p drive and directory, $g ">").
inline constexpr std::string_view kShellPromptEntry =
    "PROMPT=Type \"EXIT\" to return to MARLOX Version 2.67$_$p$g";

// Puts kShellPromptEntry into the shell's environment and runs the command
// processor until the sysop types EXIT. Always true: the hot key does not
// look at how the shell went.
bool RunDosShell();

// Runs `command` through the command processor (empty: the command
// processor itself, interactively) with the door swapped out and the port
// quiet meanwhile; SwapExec's result.
pc::u16 ShellToDos(const pc::String& command);

// Hand the caller's port back to its state before the door around a child
// program, and take it again (nothing in local mode).
void PortPauseForShell();
void PortResumeAfterShell();
