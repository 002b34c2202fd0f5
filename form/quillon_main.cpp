// The door's program: boots the virtual PC, starts the modules, runs the form.
#include "door/command_line.h"
#include "form/application.h"
#include "form/form.h"
#include "form/startup.h"
#include "platform/boot/boot.h"
#include "platform/core/core.h"
#include "platform/runtime/runtime.h"

// The door's program: boots the virtual PC, starts the modules in their
// order and runs the form; the machine's halt ends the process.
int main(int argc, char** argv) {
  pc::BootOptions opts;
  opts.virtual_clock = false;
  opts.clock_from_env = true;
  opts.headless = false;
  // Before anything can block: a hang-up or termination signal always ends
  // the door through its exit chain.
  pc::rt::InstallSignalHandlers();
  pc::Boot(opts);
  SetCommandLine(argc, argv);
  StartModules();
  QuillonForm();
}
