// Child programs on the host: started with their setting, and waited for.
#include "platform/host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/core/hangup.h"

extern char** environ;

namespace pc::host {

namespace {

// Descriptors at or above this are free for the shuffle before exec.
constexpr int kHighFd = 20;
// How long the wait for a child with captured output sleeps between looks.
constexpr int kCapturePollMs = 50;

StartError Classify(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return StartError::kNotFound;
    case EACCES:
    case EPERM:
      return StartError::kNoAccess;
    case ENOEXEC:
    case ELIBBAD:
    case EISDIR:
      return StartError::kBadFormat;
    case ENOMEM:
    case EAGAIN:
      return StartError::kNoMemory;
    case E2BIG:
      return StartError::kTooBig;
    default:
      return StartError::kOther;
  }
}

std::vector<char*> Pointers(const std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (const std::string& s : v) p.push_back(const_cast<char*>(s.c_str()));
  p.push_back(nullptr);
  return p;
}

// Ctrl-C typed at the terminal is the child's (the kernel sends it to the
// terminal's whole foreground group); an interrupt a process sends the door
// (kill -INT) ends the door once the child is done, as it does outside the
// shell.
void OnInterruptBesideChild(int, siginfo_t* info, void*) {
  if (info->si_code != SI_KERNEL) rt::RequestHangupHalt();
}

// The terminal's signals are the child's while it has the terminal.
struct TerminalSignals {
  static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTSTP};
  struct sigaction saved[3];
  void PassToChild() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    struct sigaction interrupt {};
    interrupt.sa_sigaction = OnInterruptBesideChild;
    interrupt.sa_flags = SA_SIGINFO;
    sigemptyset(&interrupt.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], kSignals[i] == SIGINT ? &interrupt : &ign, &saved[i]);
  }
  void Restore() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved[i], nullptr);
  }
};

// Closes every descriptor from `from` on but `keep`. close_range first; a
// kernel before 5.9 or a container's seccomp profile refuses it, and then
// the open ones are read from /proc/self/fd (or, without /proc, each number
// up to the limit is closed), so a child never holds what the door was
// given by its own parent. Only async-signal-safe calls.
void CloseFrom(int from, int keep) {
  bool refused = keep > from && close_range(unsigned(from), unsigned(keep - 1), 0) != 0;
  refused |= close_range(unsigned(std::max(from, keep + 1)), ~0U, 0) != 0;
  if (!refused) return;
  int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    rlimit lim{};
    long top = getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY ? long(lim.rlim_cur) : 65536;
    for (long fd = from; fd < top; ++fd) {
      if (fd != keep) close(int(fd));
    }
    return;
  }
  char buf[4096];
  for (long n; (n = syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0;) {
    for (long at = 0; at < n;) {
      auto* d = reinterpret_cast<const dirent64*>(buf + at);
      at += d->d_reclen;
      int fd = 0;
      bool number = d->d_name[0] != 0;
      for (const char* c = d->d_name; *c && number; ++c) {
        number = *c >= '0' && *c <= '9';
        fd = fd * 10 + (*c - '0');
      }
      if (number && fd >= from && fd != keep && fd != dir) close(fd);
    }
  }
  close(dir);
}

// Only async-signal-safe calls from here to exec.
[[noreturn]] void StartInChild(const char* program, char* const* argv, char* const* envp, const char* dir,
                               const int (&src)[3], int err_fd) {
  err_fd = fcntl(err_fd, F_DUPFD_CLOEXEC, kHighFd + 4);
  int devnull = -1;
  int tmp[3];
  for (int i = 0; i < 3; ++i) {
    int s = src[i];
    if (s < 0) {
      if (devnull < 0) devnull = open("/dev/null", O_RDWR);
      s = devnull;
    }
    tmp[i] = fcntl(s, F_DUPFD, kHighFd + 1 + i);
  }
  int e = 0;
  for (int i = 0; i < 3 && e == 0; ++i) {
    if (tmp[i] < 0 || dup2(tmp[i], i) < 0) e = errno ? errno : EBADF;
  }
  if (e == 0) {
    CloseFrom(3, err_fd);
    if (*dir && chdir(dir) != 0) e = errno;
  }
  if (e == 0) {
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program, argv, envp);
    e = errno;
  }
  ssize_t w = write(err_fd, &e, sizeof e);
  (void)w;
  _exit(127);
}

// A hang-up or termination request for the door while the child runs is
// passed on to it (an interactive shell ignores SIGTERM but not SIGHUP),
// so the child ends, the door comes back and ends through its exit chain
// with nothing left behind. One that does not go within a few seconds is
// killed.
class HangupRelay {
 public:
  explicit HangupRelay(pid_t pid) : pid_(pid) {}
  void Check() {
    if (!rt::HangupPending()) return;
    if (!sent_) {
      sent_ = true;
      kill(pid_, SIGHUP);
      kill(pid_, SIGCONT);
      return;
    }
    if (++polls_ == kPollsBeforeKill) kill(pid_, SIGKILL);
  }

 private:
  static constexpr int kPollsBeforeKill = 5000 / kCapturePollMs;
  pid_t pid_;
  bool sent_ = false;
  int polls_ = 0;
};

int WaitFor(pid_t pid) {
  HangupRelay relay(pid);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;
    relay.Check();
    poll(nullptr, 0, kCapturePollMs);
  }
}

// Waits for the child while passing on what it writes to the pipe.
int WaitCapturing(pid_t pid, int out_fd, const std::function<void(const unsigned char*, std::size_t)>& out) {
  fcntl(out_fd, F_SETFL, fcntl(out_fd, F_GETFL) | O_NONBLOCK);
  unsigned char buf[4096];
  auto drain = [&] {
    for (;;) {
      ssize_t n = read(out_fd, buf, sizeof buf);
      if (n > 0) {
        if (out) out(buf, std::size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n == 0 || errno != EAGAIN;  // true: the end of the output
    }
  };
  HangupRelay relay(pid);
  for (;;) {
    relay.Check();
    pollfd p{out_fd, POLLIN, 0};
    poll(&p, 1, kCapturePollMs);
    bool ended = (p.revents & (POLLIN | POLLHUP | POLLERR)) && drain();
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      drain();  // what it wrote last; a program it left running may write on
      return status;
    }
    if (r < 0 && errno != EINTR) return 0;
    if (ended) return WaitFor(pid);
  }
}

}  // namespace

ChildOutcome RunChild(const ChildSpec& spec, const std::function<void(const unsigned char*, std::size_t)>& console_out) {
  ChildOutcome outcome;
  std::vector<char*> argv = Pointers(spec.args);
  std::vector<char*> envp = Pointers(spec.env);

  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    outcome.start_error = StartError::kNoMemory;
    return outcome;
  }
  bool capture = false;
  for (int i = 1; i < 3; ++i) capture |= spec.fds[i] == kChildConsole && !spec.console_is_terminal;
  int out_pipe[2] = {-1, -1};
  if (capture && pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(err_pipe[0]);
    close(err_pipe[1]);
    outcome.start_error = StartError::kNoMemory;
    return outcome;
  }
  int src[3];
  for (int i = 0; i < 3; ++i) {
    int f = spec.fds[i];
    // The console is the keyboard and the screen: the terminal's input,
    // and its output for both output handles (this process's stderr may
    // well be a log).
    if (f == kChildConsole) f = i == 0 ? (spec.console_is_terminal ? 0 : kChildNothing) : (spec.console_is_terminal ? 1 : out_pipe[1]);
    src[i] = f;
  }

  bool terminal = spec.console_is_terminal;
  bool foreground = terminal && tcgetpgrp(STDIN_FILENO) == getpgrp();
  TerminalSignals signals;
  if (terminal) signals.PassToChild();

  pid_t pid = fork();
  if (pid == 0) StartInChild(spec.program.c_str(), argv.data(), envp.data(), spec.dir.c_str(), src, err_pipe[1]);
  close(err_pipe[1]);
  if (out_pipe[1] >= 0) close(out_pipe[1]);

  if (pid < 0) {
    outcome.start_error = StartError::kNoMemory;
  } else {
    int err = 0;
    ssize_t n;
    do {
      n = read(err_pipe[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    if (n == ssize_t(sizeof err)) {
      WaitFor(pid);
      outcome.start_error = Classify(err);
    } else {
      status = capture ? WaitCapturing(pid, out_pipe[0], console_out) : WaitFor(pid);
      outcome.signalled = WIFSIGNALED(status);
      outcome.code = outcome.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    }
  }
  close(err_pipe[0]);
  if (out_pipe[0] >= 0) close(out_pipe[0]);

  if (terminal) {
    // A shell with job control may leave its own group in the foreground.
    if (foreground && tcgetpgrp(STDIN_FILENO) != getpgrp()) {
      struct sigaction ign {}, old {};
      ign.sa_handler = SIG_IGN;
      sigemptyset(&ign.sa_mask);
      sigaction(SIGTTOU, &ign, &old);
      tcsetpgrp(STDIN_FILENO, getpgrp());
      sigaction(SIGTTOU, &old, nullptr);
    }
    signals.Restore();
  }
  return outcome;
}

bool ConsoleIsTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < all.size()) {
    std::size_t j = all.find('\0', i);
    if (j == std::string::npos) j = all.size();
    args.push_back(all.substr(i, j - i));
    i = j + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::string FindHostProgram(const std::string& name) {
  auto runnable = [](const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t i = 0;
  while (i <= dirs.size()) {
    std::size_t j = dirs.find(':', i);
    if (j == std::string::npos) j = dirs.size();
    std::string dir = j > i ? dirs.substr(i, j - i) : std::string(".");
    std::string candidate = dir + "/" + name;
    if (runnable(candidate)) return candidate;
    i = j + 1;
  }
  return std::string();
}

}  // namespace pc::host
