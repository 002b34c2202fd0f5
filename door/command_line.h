// The program's arguments, kept for the switch parser.
#pragma once
#include "platform/core/core.h"

void SetCommandLine(int argc, char** argv);
// Arguments after the program name.
int ParamCount();
// Argument i (0 is the program's name); empty past ParamCount. Cut to 255.
pc::String ParamStr(int i);
