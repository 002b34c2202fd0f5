// The board's share of the host's descriptors, with one in reserve.
#include "tools/quillon-board/descriptor_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace board {
namespace {

// The board's own: stdin, stdout, stderr, the signals, the listeners,
// the reserve, and the files it opens while it takes on or ends a call.
constexpr long kOwn = 16;
// Each node: the caller's socket, and for a caller who came by SSH,
// RLogin or the browser the line the board gives his door and its peer.
constexpr long kPerNode = 4;
// What a new caller must leave free: a drop file being written, calls.log,
// a report being copied, and one to spare.
constexpr int kRoom = 4;

}  // namespace

long DescriptorsWanted(const Options& o) {
  return kOwn + 2 * long(o.listen.size()) + kPerNode * long(o.nodes);
}

std::string RaiseDescriptorLimit(long wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return std::string("cannot read the descriptor limit: ") + std::strerror(errno);
  if (r.rlim_cur != RLIM_INFINITY && rlim_t(wanted) > r.rlim_cur) {
    rlimit want = r;
    want.rlim_cur = (r.rlim_max == RLIM_INFINITY || rlim_t(wanted) < r.rlim_max) ? rlim_t(wanted) : r.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &want) == 0) r = want;
  }
  if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= rlim_t(wanted)) return "";
  return "the host lets the board open " + std::to_string(r.rlim_cur) + " descriptors (hard limit " +
         std::to_string(r.rlim_max) + "), " + std::to_string(wanted) +
         " are needed for every node; callers beyond that are told the board is busy (raise it with "
         "ulimit -Hn or LimitNOFILE=)";
}

bool RoomAfter(int fd) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return true;
  // Descriptors are given lowest first: every one below `fd` is in use.
  return rlim_t(fd) + 1 + kRoom <= r.rlim_cur;
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

void ReserveDescriptor::Free() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool ReserveDescriptor::Take() {
  if (fd_ < 0) fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

}  // namespace board
