// The host's file system as DOS on the virtual PC needs it.
#include "platform/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/core/hangup.h"

namespace pc::host {

namespace {

FileError FromErrno(int e) {
  switch (e) {
    case ENOENT:
      return FileError::kNotFound;
    case ENOTDIR:
      return FileError::kNotDir;
    case EISDIR:
      return FileError::kIsDir;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return FileError::kNoAccess;
    case EEXIST:
      return FileError::kExists;
    case EMFILE:
    case ENFILE:
      return FileError::kTooMany;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::kNoSpace;
    default:
      return FileError::kOther;
  }
}

LocalTime LocalOf(time_t t) {
  tm parts{};
  LocalTime lt;
  if (!localtime_r(&t, &parts)) return lt;
  lt.year = parts.tm_year + 1900;
  lt.month = parts.tm_mon + 1;
  lt.day = parts.tm_mday;
  lt.hour = parts.tm_hour;
  lt.minute = parts.tm_min;
  lt.second = parts.tm_sec;
  lt.day_of_week = parts.tm_wday;
  return lt;
}

}  // namespace

FileError StatPath(const std::string& path, FileInfo& info) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FromErrno(errno);
  info.is_dir = S_ISDIR(st.st_mode);
  // Write bits count even for root, who could write anyway: they are what
  // the file says about itself, like DOS's read-only attribute.
  info.writable = (st.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
  info.size = info.is_dir ? 0 : std::uint64_t(st.st_size);
  info.modified = LocalOf(st.st_mtime);
  return FileError::kNone;
}

FileError ListDir(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* d = opendir(path.c_str());
  if (!d) return FromErrno(errno);
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return FileError::kNone;
}

namespace {

int OpenRetrying(const std::string& path, int how, mode_t perms) {
  int f;
  // A name that blocks the open (a FIFO nobody writes) gives way to a
  // hang-up or termination signal.
  do {
    f = open(path.c_str(), how, perms);
  } while (f < 0 && errno == EINTR && !rt::StopInterruptedCall());
  return f;
}

// The protected-symlinks rule of sticky directories, for every directory:
// a link at the name is followed only when its owner is this user, so
// nobody else can point the door's writes at a file of his choosing.
int OpenOwnerOnly(const std::string& path, int how) {
  int f = OpenRetrying(path, how | O_NOFOLLOW, 0600);
  if (f >= 0 || errno != ELOOP) return f;
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) return -1;
  if (!S_ISLNK(link.st_mode) || link.st_uid != geteuid()) {
    errno = EACCES;
    return -1;
  }
  f = OpenRetrying(path, how, 0600);
  if (f < 0) return f;
  // The link may have been swapped for another between the test and the open.
  if (lstat(path.c_str(), &link) != 0 || (S_ISLNK(link.st_mode) && link.st_uid != geteuid())) {
    close(f);
    errno = EACCES;
    return -1;
  }
  return f;
}

}  // namespace

FileError OpenFile(const std::string& path, const OpenFlags& flags, int& fd) {
  fd = -1;
  int how = flags.read && flags.write ? O_RDWR : flags.write ? O_WRONLY : O_RDONLY;
  how |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (flags.create) how |= O_CREAT;
  if (flags.create && flags.exclusive) how |= O_EXCL;
  mode_t perms = flags.read_only ? 0444 : 0666;
  int f = flags.owner_only ? OpenOwnerOnly(path, how) : OpenRetrying(path, how, perms);
  if (f < 0) return FromErrno(errno);
  struct stat st;
  if (fstat(f, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(f);
    return FileError::kIsDir;
  }
  // Only a FIFO or socket keeps reads that never wait; a file or a device
  // behaves as it always did.
  if (fstat(f, &st) == 0 && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) {
    fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
  }
  fd = f;
  return FileError::kNone;
}

bool IsRegularFd(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

FileError ReadFd(int fd, void* buf, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    ssize_t n = read(fd, static_cast<char*>(buf) + done, count - done);
    if (n < 0 && errno == EINTR && !rt::StopInterruptedCall()) continue;
    if (n < 0) return done ? FileError::kNone : FromErrno(errno);
    if (n == 0) break;
    done += std::size_t(n);
    // A terminal or pipe hands over what it has; do not wait for more.
    if (done < count) {
      struct stat st;
      if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) break;
    }
  }
  return FileError::kNone;
}

FileError WriteFd(int fd, const void* buf, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    ssize_t n = write(fd, static_cast<const char*>(buf) + done, count - done);
    if (n < 0 && errno == EINTR && !rt::StopInterruptedCall()) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) return FileError::kNoSpace;
    done += std::size_t(n);
  }
  return FileError::kNone;
}

FileError SeekFd(int fd, std::int64_t offset, int whence, std::int64_t& pos) {
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  off_t r = lseek(fd, off_t(offset), w);
  if (r < 0) return FromErrno(errno);
  pos = r;
  return FileError::kNone;
}

FileError TruncateFd(int fd, std::int64_t length) {
  // A device (a name that leads to /dev/full, say) has no length to cut.
  struct stat st;
  if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return FileError::kNone;
  int r;
  do {
    r = ftruncate(fd, off_t(length));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? FileError::kNone : FromErrno(errno);
}

FileError ReserveForWrite(int fd, std::int64_t pos, std::int64_t count) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || pos <= st.st_size) return FileError::kNone;
  // Seeking past the end and writing would leave a hole here, and a full
  // disk would surface only later, halfway through the data.
  int e;
  do {
    e = posix_fallocate(fd, st.st_size, off_t(pos + count) - st.st_size);
  } while (e == EINTR);
  if (e == 0) return FileError::kNone;
  // What an attempt that ran out of room did allocate goes again.
  if (ftruncate(fd, st.st_size) != 0) return FromErrno(errno);
  return FromErrno(e);
}

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

FileError RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 ? FileError::kNone : FromErrno(errno);
}

FileError CreateReplacement(const std::string& path, int& fd, std::string& fresh, std::string& target) {
  fd = -1;
  target = path;
  mode_t perms = 0600;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // Someone else's link must not steer the door's write (as OpenOwnerOnly).
      if (st.st_uid != geteuid()) return FileError::kNoAccess;
      char* real = realpath(path.c_str(), nullptr);
      if (!real) return FromErrno(errno);
      target = real;
      std::free(real);
      if (stat(target.c_str(), &st) != 0) return FromErrno(errno);
    }
    if (!S_ISREG(st.st_mode)) return FileError::kIsDir;
    perms = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return FromErrno(errno);
  }
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(UniqueSeed() + std::uint32_t(attempt) * 7919u));
    fresh = dir + "." + base + suffix;
    fd = OpenRetrying(fresh, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno != EEXIST) return FromErrno(errno);
  }
  if (fd < 0) return FileError::kExists;
  // The mode the sysop gave the old file, whatever the umask says.
  if (fchmod(fd, perms) != 0) {
    close(fd);
    unlink(fresh.c_str());
    fd = -1;
    return FromErrno(errno);
  }
  return FileError::kNone;
}

FileError RenameOver(const std::string& fresh, const std::string& target) {
  return rename(fresh.c_str(), target.c_str()) == 0 ? FileError::kNone : FromErrno(errno);
}

std::string CurrentDirectory() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return std::string();
  return CanonicalPath(buf);
}

std::string CanonicalPath(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return std::string();
  std::string s(r);
  std::free(r);
  return s;
}

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::uint32_t UniqueSeed() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return std::uint32_t(getpid()) * 2654435761u ^ std::uint32_t(ts.tv_nsec) ^ std::uint32_t(ts.tv_sec);
}

void WriteStdout(const void* buf, std::size_t count) {
  std::size_t done = 0;
  WriteFd(STDOUT_FILENO, buf, count, done);
}

}  // namespace pc::host

namespace pc::host {

void WriteStderr(const void* buf, std::size_t count) {
  std::size_t done = 0;
  WriteFd(STDERR_FILENO, buf, count, done);
}

}  // namespace pc::host
