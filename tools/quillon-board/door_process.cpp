// Starting the door for one call: the caller's socket as descriptor 3, the
// node's directory as the working directory, its output in door.log there.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/quillon-board/board.h"
#include "tools/quillon-board/status_file.h"

namespace board {
namespace {

constexpr int kCallerFd = 3;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "quillon-board: the door could not start (%s: %s)\n", what, std::strerror(errno));
  _exit(kDoorNotStarted);
}

}  // namespace

pid_t StartDoor(const Options& o, int node, int socket_fd, std::string& error) {
  std::string dir = NodeDir(o, node);
  std::string log = dir + "/door.log";
  std::string node_switch = "-N" + std::to_string(DoorNode(node));
  std::string board_files = BoardFilesDir(o, node);
  std::string spy = dir + "/spy";

  // The field the door keeps for the board's status starts afresh.
  std::string field_file = dir + "/" + kFieldFileName;
  unlink(field_file.c_str());

  pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    return -1;
  }
  if (pid > 0) return pid;

  // The door: its own process group (a ^C at the board's terminal is the
  // board's to handle), the signals as a fresh program expects them.
  setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) signal(s, SIG_DFL);

  if (socket_fd == kCallerFd) {
    fcntl(kCallerFd, F_SETFD, 0);
  } else if (dup2(socket_fd, kCallerFd) < 0) {
    Fail("dup2");
  }
  int flags = fcntl(kCallerFd, F_GETFL);
  if (flags >= 0) fcntl(kCallerFd, F_SETFL, flags & ~O_NONBLOCK);
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (null_fd < 0 || log_fd < 0) Fail(null_fd < 0 ? "/dev/null" : log.c_str());
  if (dup2(null_fd, 0) < 0 || dup2(log_fd, 1) < 0 || dup2(log_fd, 2) < 0) Fail("dup2");
  // Nothing else of the board's: other callers, the listener, the signals.
  syscall(SYS_close_range, kCallerFd + 1, ~0U, 0);
  if (chdir(dir.c_str()) != 0) Fail(dir.c_str());

  setenv("PCEXPRESS", board_files.c_str(), 1);
  setenv("QUILLON_COM1", ("fd:" + std::to_string(kCallerFd)).c_str(), 1);
  setenv("QUILLON_STATUS", kFieldFileName, 1);
  if (o.spy) {
    setenv("QUILLON_SPY", spy.c_str(), 1);
  } else {
    unsetenv("QUILLON_SPY");
  }
  char* argv[] = {const_cast<char*>(o.door.c_str()), const_cast<char*>(node_switch.c_str()), nullptr};
  execv(o.door.c_str(), argv);
  Fail(o.door.c_str());
}

void LogLine(const Options& o, const std::string& line) {
  std::string path = o.dir + "/calls.log";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::string text = line + "\n";
  // One write per line: lines of calls that end together never mix.
  if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size()))
    std::fprintf(stderr, "quillon-board: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  if (fd >= 0) close(fd);
}

}  // namespace board
