// Host descriptors as DOS's handle calls need them beyond reading and
// writing: a second descriptor for the same open file, and whether the file
// lies on a network file system; and the one wait on descriptors that a
// hang-up or termination signal always ends.
#pragma once
#include <poll.h>

#include <cstddef>

namespace pc::host {

// As poll(), but a hang-up or termination request ends the wait: then -1
// with errno EINTR, the request left for the exit chain to take. The look
// at the request and the wait are one step, so a signal that comes just
// before the wait cannot be missed. timeout_ms < 0 waits without a limit.
int WaitForDescriptors(pollfd* fds, std::size_t n, int timeout_ms);

// A new descriptor for the same open file (not inherited by programs the
// door starts); -1 when the host has none left.
int DuplicateFd(int fd);
// Closes a descriptor the machine's idle wait may be watching; the wait
// forgets it first, so a file that gets the number next is watched anew.
void CloseWatchedFd(int fd);
// True when the file behind `fd` is on NFS, SMB/CIFS, AFS, Coda or 9P.
bool OnNetworkFileSystem(int fd);

}  // namespace pc::host
