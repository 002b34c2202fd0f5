// The process's own stdin and stdout as the line, as when a BBS (or inetd)
// runs the door with the caller on its standard streams.
#include <fcntl.h>
#include <unistd.h>

#include "line_fd.h"

namespace pc {

std::unique_ptr<HostLine> OpenStdioLine(bool raw, std::string& error, bool offer) {
  if (fcntl(STDIN_FILENO, F_GETFD) < 0 || fcntl(STDOUT_FILENO, F_GETFD) < 0) {
    error = "stdin or stdout is not open";
    return nullptr;
  }
  FdLineSetup s;
  s.in_fd = STDIN_FILENO;
  s.out_fd = STDOUT_FILENO;
  s.owns_fds = false;
  if (IsSocket(STDIN_FILENO)) {
    s.kind = FdKind::kSocket;
    s.telnet = !raw;
    s.telnet_offer = offer;
  } else {
    s.kind = FdKind::kStream;
  }
  return std::make_unique<FdLine>(s);
}

}  // namespace pc
