// Host descriptors as DOS's handle calls need them beyond reading and
// writing: a second descriptor for the same open file, and whether the file
// lies on a network file system.
#pragma once

namespace pc::host {

// A new descriptor for the same open file (not inherited by programs the
// door starts); -1 when the host has none left.
int DuplicateFd(int fd);
// True when the file behind `fd` is on NFS, SMB/CIFS, AFS, Coda or 9P.
bool OnNetworkFileSystem(int fd);

}  // namespace pc::host
