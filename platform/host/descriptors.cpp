#include "platform/host/descriptors.h"

#include <fcntl.h>
#include <sys/vfs.h>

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

int DuplicateFd(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

bool OnNetworkFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  for (unsigned long m : kNetworkMagic) {
    if ((unsigned long)(fs.f_type) == m) return true;
  }
  return false;
}

}  // namespace pc::host
