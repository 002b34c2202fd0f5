// The door's terminal: output pipeline, key input, codes, macros, the local
// ANSI emulator and file display.
#pragma once
#include "term/ansi.h"
#include "term/codes.h"
#include "term/text_helpers.h"
