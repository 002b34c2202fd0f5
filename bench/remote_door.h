// Shared by the remote benchmarks: a door in a child process, its caller on
// COM1 over a loopback TCP connection handed down as fd:N, and the caller's
// side of that connection in the parent (telnet stripped, timed reads).
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "door/door_open.h"
#include "form/startup.h"
#include "platform/boot/boot.h"
#include "platform/core/core.h"
#include "platform/runtime/runtime.h"
#include "term/board_records.h"

namespace bench {

inline double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

[[noreturn]] inline void Die(const char* what) {
  std::perror(what);
  std::exit(2);
}

// One transfer to the caller: how long it took, how many bytes came,
// whether they were the bytes sent, and the door's exit level where the
// call ended with it.
struct Transfer {
  double seconds = 0;
  std::size_t bytes = 0;
  bool intact = false;
  int level = -1;
};

inline double Rate(const Transfer& t) { return t.seconds > 0 ? double(t.bytes) / t.seconds / 1e6 : 0.0; }

// One line of a transfer, with its size, time, rate and check.
inline void PrintTransfer(const char* what, const Transfer& t) {
  std::printf("%-48s %8zu bytes  %7.3f s  %8.2f MB/s  %s\n", what, t.bytes, t.seconds, Rate(t),
              t.intact ? "intact" : "BYTES DIFFER");
}

// Line `n` of the text the output benchmarks send: 78 columns, numbered,
// without its line end.
inline std::string TextLine(std::size_t n) {
  std::string line = "line " + std::to_string(100000 + n) +
                     " the quick brown fox jumps over the lazy dog while the sysop reads";
  line.resize(78, '.');
  return line;
}

// The fastest of the runs; a run that lost or changed bytes spoils the lot.
inline Transfer Best(const std::vector<Transfer>& runs) {
  Transfer best = runs.front();
  for (const Transfer& t : runs) {
    if (!t.intact) return t;
    if (Rate(t) > Rate(best)) best = t;
  }
  return best;
}

// A fresh directory with a remote caller's drop files: COM1 through the
// UART, ANSI, an hour to go; an empty board configuration.
inline std::string MakeBoard() {
  char tmpl[] = "/tmp/quillon-bench-XXXXXX";
  if (!mkdtemp(tmpl)) Die("mkdtemp");
  std::string dir = tmpl;
  UserRecordData user;
  user.SetNum(user::ComPort, 1);
  user.SetNum(user::CommDriver, 0);
  user.SetNum(user::LocalLogon, 0);
  user.SetNum(user::AnsiGraphics, 1);
  user.SetNum(user::MinutesAllowed, 60);
  BoardConfigData config;
  auto write = [&](const char* name, const pc::u8* data, std::size_t n) {
    std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, n, f) != n) Die(path.c_str());
    std::fclose(f);
  };
  write("PCEDOOR.DA0", user.bytes.data(), user.bytes.size());
  write("EXPRESS.CF0", config.bytes.data(), config.bytes.size());
  return dir;
}

inline void RemoveBoard(const std::string& dir) {
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
}

// The caller's end of a connection; the other end is a child process.
struct Call {
  pid_t pid = -1;
  int fd = -1;
  std::string pending;  // data bytes read but not yet taken
  int telnet_skip = 0;  // bytes of a telnet command still to drop
};

// A socket listening on a loopback port the system picks; `a` is its
// address.
inline int ListenLoopback(sockaddr_in& a) {
  a = sockaddr_in{};
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(lfd, 1) != 0) Die("listen");
  socklen_t len = sizeof a;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  return lfd;
}

// A loopback connection whose far end is handed to `child` (which never
// returns). The caller's side keeps Nagle off, as a terminal would.
inline Call Connect(const std::function<void(int fd)>& child) {
  sockaddr_in a{};
  int lfd = ListenLoopback(a);
  Call call;
  // What the parent has printed but not yet written would be written again
  // by the child when it ends.
  std::fflush(nullptr);
  call.pid = fork();
  if (call.pid < 0) Die("fork");
  if (call.pid == 0) {
    close(lfd);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("connect");
    child(fd);
    _exit(0);
  }
  call.fd = accept(lfd, nullptr, nullptr);
  if (call.fd < 0) Die("accept");
  close(lfd);
  int one = 1;
  setsockopt(call.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return call;
}

// The child side: the door with the connection as COM1, run from `dir`.
// `body` runs after DoorOpen; the door then ends with level 0.
[[noreturn]] inline void RunDoor(int fd, const std::string& dir, const std::function<void()>& body) {
  if (chdir(dir.c_str()) != 0) Die("chdir");
  std::string line = "fd:" + std::to_string(fd);
  setenv("QUILLON_COM1", line.c_str(), 1);
  pc::BootOptions opts;
  opts.virtual_clock = false;
  opts.headless = true;
  pc::Boot(opts);
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  SetCommandLine(1, argv);
  StartModules();
  DoorOpen();
  body();
  pc::rt::Halt(0);
}

// Reads what came, without telnet commands (the door's offers), into
// call.pending. False at the end of the connection or after `timeout` s.
inline bool ReadMore(Call& call, double timeout) {
  pollfd p{call.fd, POLLIN, 0};
  if (poll(&p, 1, int(timeout * 1000)) <= 0) return false;
  char buf[65536];
  ssize_t n = read(call.fd, buf, sizeof buf);
  if (n <= 0) return false;
  for (ssize_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(buf[i]);
    if (call.telnet_skip > 0) {
      --call.telnet_skip;
    } else if (b == 0xFF) {
      call.telnet_skip = 2;  // IAC verb option; the door sends no other
    } else {
      call.pending += char(b);
    }
  }
  return true;
}

// Waits until `text` has come; drops everything up to and including it.
inline bool WaitFor(Call& call, const std::string& text, double timeout = 30) {
  double end = Now() + timeout;
  for (;;) {
    std::size_t at = call.pending.find(text);
    if (at != std::string::npos) {
      call.pending.erase(0, at + text.size());
      return true;
    }
    double left = end - Now();
    if (left <= 0 || !ReadMore(call, left)) return false;
  }
}

inline void Send(Call& call, const std::string& bytes) {
  if (write(call.fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) Die("write");
}

// Closes the caller's side and reaps the child; answers its exit status.
inline int Finish(Call& call) {
  if (call.fd >= 0) close(call.fd);
  call.fd = -1;
  int status = 0;
  while (waitpid(call.pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace bench
