// Host descriptors for DOS's handle calls: duplicates, network files, waits.
#include "platform/host/descriptors.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/machine.h"
#include "platform/core/hangup.h"

namespace pc::host {

namespace {

// statfs magic numbers of the network file systems.
constexpr unsigned long kNetworkMagic[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x5346414F,  // AFS
    0x73757245,  // Coda
    0x01021997,  // 9P
};

}  // namespace

int WaitForDescriptors(pollfd* fds, std::size_t n, int timeout_ms) {
  return rt::WaitLettingHangupsIn([&](const sigset_t* during) {
    // 1500 ms becomes 1 s and 500000000 ns; a negative timeout's value goes unused, as ppoll then
    // gets null.
    timespec ts{timeout_ms / 1000, long(timeout_ms % 1000) * 1000000};
    return ppoll(fds, n, timeout_ms < 0 ? nullptr : &ts, during);
  });
}

// The duplicate shares file offset and status flags with `fd`.
int DuplicateFd(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void CloseWatchedFd(int fd) {
  ForgetHostDescriptor(fd);
  close(fd);
}

bool OnNetworkFileSystem(int fd) {
  struct statfs fs;
  // A failed query counts as not networked.
  if (fstatfs(fd, &fs) != 0) return false;
  for (unsigned long m : kNetworkMagic) {
    if ((unsigned long)(fs.f_type) == m) return true;
  }
  return false;
}

}  // namespace pc::host
