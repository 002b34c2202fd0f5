// The idle wait's descriptors, kept registered with the kernel between
// waits. A wait that asks the kernel about every descriptor afresh makes it
// look at each one (a terminal's look flushes its input work first), which
// costs an idle door more than the wake-up itself; a kept set is looked at
// only when something arrives, and changes only when what the machine
// waits for changes.
#pragma once
#include <cstdint>
#include <vector>

struct pollfd;

namespace pc {

class HostWaitSet {
 public:
  HostWaitSet() = default;
  ~HostWaitSet();
  HostWaitSet(const HostWaitSet&) = delete;
  HostWaitSet& operator=(const HostWaitSet&) = delete;

  // Waits up to wait_us for any of `fds` (their events as poll() takes
  // them) and fills in their revents as poll() would. Answers how many
  // are ready, 0 on time-out, -1 when a signal ended the wait.
  // `hold_hangups`: a long wait, which must not sleep through a hang-up
  // signal that comes just before it blocks.
  int Wait(std::vector<::pollfd>& fds, std::int64_t wait_us, bool hold_hangups = false);
  // A descriptor about to be closed: its number may come back for
  // another file, which must be registered afresh.
  void Forget(int fd);

 private:
  struct Kept {
    int fd;
    std::uint32_t events;
  };
  // Registers what `fds` wants, drops what it no longer wants. False when
  // some descriptor cannot be kept (a regular file, /dev/null): such a
  // descriptor is always ready, as poll() says of it.
  bool Sync(const std::vector<::pollfd>& fds);
  // Whether the set already waits for exactly `fds`, as on nearly every
  // wait; otherwise Resync brings it up to date.
  bool Unchanged(const std::vector<::pollfd>& fds) const;
  bool Resync(const std::vector<::pollfd>& fds);
  void Drop(int fd);

  int epoll_fd_ = -1;
  std::vector<Kept> kept_;
  // Descriptors the kernel will not watch, with the events asked of them.
  std::vector<Kept> always_ready_;
};

}  // namespace pc
