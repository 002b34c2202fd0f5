// The host lines behind a UART: memory, TCP with telnet, pty, tty, stdio.
#include "host_line.h"

namespace pc {

// A line open from the start has nothing to do when the program first uses
// its port.
bool HostLine::Activate() { return false; }

}  // namespace pc
