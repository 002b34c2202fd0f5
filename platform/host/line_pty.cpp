// A new pseudo terminal as the line: the caller is whoever opens its slave
// (a terminal program, a test). Carrier is up while the slave is open.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line_fd.h"
#include "platform/core/stderr_lines.h"
#include "platform/host/descriptors.h"
#include "platform/core/hangup.h"

namespace pc {

namespace {
constexpr int kWaitPollMillis = 20;
}

std::unique_ptr<HostLine> OpenPtyLine(bool wait_for_caller, std::string& slave_name, std::string& error) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    error = std::string("cannot create a pty: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return nullptr;
  }
  const char* name = ptsname(master);
  slave_name = name ? name : "";
  // The pair's line discipline is the slave's: raw, so bytes pass as sent.
  MakeRawTty(master, nullptr);
  // Opening and closing the slave once makes the master report a hang-up
  // until the caller opens it; a slave never opened looks connected.
  int probe = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (probe >= 0) close(probe);
  if (wait_for_caller) {
    SayOnStderr("quillon: waiting for a caller on " + slave_name);
    // The hang-up condition cannot be waited for with poll (it is always
    // reported), so look again at short intervals.
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP)) break;
      if (host::WaitForDescriptors(nullptr, 0, kWaitPollMillis) < 0 && rt::HangupPending()) {
        error = "the wait for a caller was ended by a signal";
        close(master);
        return nullptr;
      }
    }
  }
  FdLineSetup s;
  s.in_fd = s.out_fd = master;
  s.kind = FdKind::kPty;
  return std::make_unique<FdLine>(s);
}

}  // namespace pc
