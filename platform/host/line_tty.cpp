// A serial device as the line: raw termios, real DTR and RTS, and CTS and
// DCD read from the device where it has them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line_fd.h"

namespace pc {

std::unique_ptr<HostLine> OpenTtyLine(const std::string& path, std::string& error) {
  // Without O_NONBLOCK the open would wait for DCD.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    error = path + " is not a terminal device";
    close(fd);
    return nullptr;
  }
  FdLineSetup s;
  s.in_fd = s.out_fd = fd;
  s.kind = FdKind::kTty;
  return std::make_unique<FdLine>(s);
}

}  // namespace pc
