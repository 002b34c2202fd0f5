// The idle wait's host descriptors, kept registered between waits.
#include "host_wait.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/core/hangup.h"
#include "types.h"

namespace pc {

namespace {

// poll() and epoll share their bit values for everything the machine asks.
constexpr std::uint32_t kAlwaysTold = POLLHUP | POLLERR;

std::uint32_t Wanted(const std::vector<::pollfd>& fds, int fd) {
  std::uint32_t ev = 0;
  for (const ::pollfd& p : fds) {
    if (p.fd == fd) ev |= std::uint16_t(p.events);
  }
  return ev;
}

// `mask`: the signal mask during the call, or null for the thread's own.
int WaitKernel(int epoll_fd, epoll_event* out, int room, std::int64_t wait_us, const sigset_t* mask) {
  timespec ts{time_t(wait_us / 1000000), long(wait_us % 1000000) * 1000};
  int n = epoll_pwait2(epoll_fd, out, room, &ts, mask);
  if (n >= 0 || errno != ENOSYS) return n;
  // A kernel older than nanosecond waits: whole milliseconds, rounded up
  // so the wait never ends before its deadline.
  return epoll_pwait(epoll_fd, out, room, int((wait_us + 999) / 1000), mask);
}

// A wait of many ticks: a hang-up signal that came between the machine's
// last look at the request and the kernel call would go unseen until the
// wait ends. The signals are held from the look until the call lets them
// in; a request already made ends the wait at once.
int WaitHoldingHangups(int epoll_fd, epoll_event* out, int room, std::int64_t wait_us) {
  return rt::WaitLettingHangupsIn(
      [&](const sigset_t* during) { return WaitKernel(epoll_fd, out, room, wait_us, during); });
}

}  // namespace

HostWaitSet::~HostWaitSet() {
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

void HostWaitSet::Drop(int fd) {
  if (epoll_fd_ >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

void HostWaitSet::Forget(int fd) {
  auto kept = std::find_if(kept_.begin(), kept_.end(), [fd](const Kept& k) { return k.fd == fd; });
  if (kept != kept_.end()) {
    Drop(fd);
    kept_.erase(kept);
  }
  always_ready_.erase(std::remove_if(always_ready_.begin(), always_ready_.end(), [fd](const Kept& k) { return k.fd == fd; }),
                      always_ready_.end());
}

bool HostWaitSet::Unchanged(const std::vector<::pollfd>& fds) const {
  if (epoll_fd_ < 0 || !always_ready_.empty()) return false;
  for (const Kept& k : kept_) {
    if (Wanted(fds, k.fd) != k.events) return false;
  }
  for (const ::pollfd& p : fds) {
    if (std::none_of(kept_.begin(), kept_.end(), [&p](const Kept& k) { return k.fd == p.fd; })) return false;
  }
  return true;
}

bool HostWaitSet::Sync(const std::vector<::pollfd>& fds) { return Unchanged(fds) || Resync(fds); }

// Runs only when what is waited for changed.
bool HostWaitSet::Resync(const std::vector<::pollfd>& fds) {
  if (epoll_fd_ < 0) epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) return false;
  // What is no longer waited for, or now asked differently, goes first.
  for (std::size_t i = kept_.size(); i-- > 0;) {
    std::uint32_t ev = Wanted(fds, kept_[i].fd);
    if (ev == kept_[i].events) continue;
    if (ev != 0) {
      epoll_event e{};
      e.events = ev;
      e.data.fd = kept_[i].fd;
      if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, kept_[i].fd, &e) == 0) {
        kept_[i].events = ev;
        continue;
      }
    }
    Drop(kept_[i].fd);
    kept_.erase(kept_.begin() + std::ptrdiff_t(i));
  }
  always_ready_.erase(std::remove_if(always_ready_.begin(), always_ready_.end(),
                                     [&fds](const Kept& k) { return Wanted(fds, k.fd) == 0; }),
                      always_ready_.end());
  bool all_kept = true;
  for (const ::pollfd& p : fds) {
    auto same = [&p](const Kept& k) { return k.fd == p.fd; };
    if (std::any_of(kept_.begin(), kept_.end(), same)) continue;
    if (std::any_of(always_ready_.begin(), always_ready_.end(), same)) {
      all_kept = false;
      continue;
    }
    epoll_event e{};
    e.events = Wanted(fds, p.fd);
    e.data.fd = p.fd;
    int r = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, p.fd, &e);
    if (r != 0 && errno == EEXIST) r = epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, p.fd, &e);
    if (r == 0) {
      kept_.push_back(Kept{p.fd, e.events});
    } else {
      always_ready_.push_back(Kept{p.fd, e.events});
      all_kept = false;
    }
  }
  return all_kept;
}

int HostWaitSet::Wait(std::vector<::pollfd>& fds, std::int64_t wait_us, bool hold_hangups) {
  for (::pollfd& p : fds) p.revents = 0;
  if (!Sync(fds)) {
    // A descriptor that is always ready ends the wait at once.
    return poll(fds.data(), fds.size(), 0);
  }
  epoll_event got[16];
  if (wait_us < 0) wait_us = 0;
  int n = hold_hangups ? WaitHoldingHangups(epoll_fd_, got, int(std::size(got)), wait_us)
                       : WaitKernel(epoll_fd_, got, int(std::size(got)), wait_us, nullptr);
  if (n <= 0) return n;
  int ready = 0;
  for (::pollfd& p : fds) {
    for (int i = 0; i < n; ++i) {
      if (got[i].data.fd != p.fd) continue;
      p.revents = short(got[i].events & (std::uint16_t(p.events) | kAlwaysTold));
    }
    if (p.revents) ++ready;
  }
  return ready;
}

}  // namespace pc
