// The door's command-line arguments, kept for the switch parser.
#include "door/command_line.h"

namespace {
int arg_count = 0;
char** arg_values = nullptr;
}  // namespace

void SetCommandLine(int argc, char** argv) {
  arg_count = argc;
  arg_values = argv;
}

int ParamCount() { return arg_count > 0 ? arg_count - 1 : 0; }

pc::String ParamStr(int i) {
  if (i < 0 || i >= arg_count || !arg_values || !arg_values[i]) return pc::String();
  return pc::String(arg_values[i]);
}
