// The modules' start-ups, in the one order the kit depends on.
#pragma once

void StartModules();

// What the door and the sysop console lend the terminal's key wait and
// macros; part of StartModules, and on its own for tests that boot a bare
// machine.
void InstallSessionHooks();
