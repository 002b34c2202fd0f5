// Sharing modes between opens of one host file, held across processes.
#include "platform/host/share_locks.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc::host {

namespace {

// Marker bytes, well past anything a file on this machine will hold.
constexpr off_t kMarkerBase = off_t(0x7FFFFFFF00000000LL);
enum Marker { kReading = 0, kWriting = 1, kDenyingRead = 2, kDenyingWrite = 3, kMarkers = 4 };

// How often the guard is tried before the open goes ahead without it.
constexpr int kGuardAttempts = 2000;

struct flock LockOf(short type, off_t start, off_t len) {
  struct flock f;
  std::memset(&f, 0, sizeof f);
  f.l_type = type;
  f.l_whence = SEEK_SET;
  f.l_start = start;
  f.l_len = len;
  return f;
}

// 1 when another description holds a lock on the marker, 0 when none, -1
// when the file system cannot tell.
int HeldByOther(int fd, int marker, int count = 1) {
  struct flock f = LockOf(F_WRLCK, kMarkerBase + marker, count);
  if (fcntl(fd, F_OFD_GETLK, &f) != 0) return -1;
  return f.l_type == F_UNLCK ? 0 : 1;
}

bool Take(int fd, int marker) {
  struct flock f = LockOf(F_RDLCK, kMarkerBase + marker, 1);
  int r;
  do {
    r = fcntl(fd, F_OFD_SETLK, &f);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

void ReleaseAll(int fd) {
  struct flock f = LockOf(F_UNLCK, kMarkerBase, kMarkers);
  fcntl(fd, F_OFD_SETLK, &f);
}

class Guard {
 public:
  explicit Guard(int fd) : fd_(fd) {
    for (int i = 0; i < kGuardAttempts; ++i) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      sched_yield();
    }
  }
  ~Guard() {
    if (held_) flock(fd_, LOCK_UN);
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace

bool ShareAcquire(int fd, const ShareRequest& rq) {
  Guard guard(fd);
  bool marked = true;
  if (rq.read) marked = Take(fd, kReading) && marked;
  if (rq.write) marked = Take(fd, kWriting) && marked;
  if (rq.deny_read) marked = Take(fd, kDenyingRead) && marked;
  if (rq.deny_write) marked = Take(fd, kDenyingWrite) && marked;
  (void)marked;  // a descriptor that cannot lock still gets the test below

  bool conflict = (rq.read && HeldByOther(fd, kDenyingRead) == 1) ||
                  (rq.write && HeldByOther(fd, kDenyingWrite) == 1) ||
                  (rq.deny_read && HeldByOther(fd, kReading) == 1) ||
                  (rq.deny_write && HeldByOther(fd, kWriting) == 1);
  if (conflict) ReleaseAll(fd);
  return !conflict;
}

bool ShareInUse(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = HeldByOther(fd, 0, kMarkers) == 1;
  close(fd);
  return held;
}

}  // namespace pc::host
