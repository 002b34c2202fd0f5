// The door's terminal: output pipeline, key input, codes, macros, the local
// ANSI emulator and file display.
#pragma once
