// Shared by the benchmarks that run the real door binary: the program in a
// pseudo terminal of 80x25 (its local screen, read and kept by a thread as
// a sysop's terminal would show it), optionally with a caller on COM1 over
// a loopback TCP connection handed down as fd:N; and the CPU time a child
// process has used.
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "bench/remote_door.h"

namespace bench {

// User plus system CPU seconds of process `pid` so far, from /proc.
inline double CpuSeconds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The fields after the command name's closing parenthesis: state is the
  // 3rd field of the line, utime the 14th and stime the 15th.
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  unsigned long long utime = 0, stime = 0;
  int field = 2;
  for (const char* q = p + 1; *q && field < 15; ++q) {
    if (*q == ' ') {
      ++field;
      if (field == 14) utime = std::strtoull(q + 1, nullptr, 10);
      if (field == 15) stime = std::strtoull(q + 1, nullptr, 10);
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

class RealDoor {
 public:
  // Starts the door in `dir` (remote: with a caller on COM1).
  RealDoor(const std::string& binary, const std::string& dir, bool remote) {
    int door_fd = -1;
    if (remote) {
      sockaddr_in a{};
      int lfd = ListenLoopback(a);
      call.fd = socket(AF_INET, SOCK_STREAM, 0);
      if (call.fd < 0 || connect(call.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("connect");
      door_fd = accept(lfd, nullptr, nullptr);
      if (door_fd < 0) Die("accept");
      close(lfd);
      int one = 1;
      setsockopt(call.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) Die("forkpty");
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(2);
      setenv("TERM", "xterm", 1);
      unsetenv("QUILLON_SCREEN_DUMP");
      if (remote) {
        setenv("QUILLON_COM1", ("fd:" + std::to_string(door_fd)).c_str(), 1);
      } else {
        unsetenv("QUILLON_COM1");
      }
      execl(binary.c_str(), "quillon", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (door_fd >= 0) close(door_fd);
    call.pid = pid_;
    reader_ = std::thread([this] { ReadScreen(); });
  }
  ~RealDoor() { Stop(); }

  pid_t pid() const { return pid_; }
  // Keys as the sysop types them on the local terminal.
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != ssize_t(keys.size())) Die("write to the pty");
  }
  // Waits until the local terminal has been sent `text` since the last
  // call that found something.
  bool ScreenGot(const std::string& text, double timeout = 30) {
    double end = Now() + timeout;
    while (Now() < end) {
      {
        std::lock_guard<std::mutex> g(mu_);
        std::size_t at = screen_.find(text);
        if (at != std::string::npos) {
          screen_.erase(0, at + text.size());
          return true;
        }
      }
      usleep(2000);
    }
    return false;
  }
  std::size_t ScreenBytes() const { return screen_bytes_.load(); }
  // Ends the door (SIGTERM, then SIGKILL) and answers its exit status.
  int Stop() {
    if (pid_ <= 0) return -1;
    if (call.fd >= 0) close(call.fd);
    call.fd = -1;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    stop_ = true;
    reader_.join();
    close(master_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  Call call;  // the caller's side of COM1 (fd -1 for a local door)

 private:
  void ReadScreen() {
    char buf[65536];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) {
        usleep(5000);
        continue;
      }
      screen_bytes_ += std::size_t(n);
      std::lock_guard<std::mutex> g(mu_);
      screen_.append(buf, std::size_t(n));
      if (screen_.size() > (1u << 20)) screen_.erase(0, screen_.size() - (1u << 19));
    }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> screen_bytes_{0};
  std::mutex mu_;
  std::string screen_;
};

// Prints one row of the benchmark report for bench/run to collect:
// figure, quillon's value, the anchor's, their ratio and the goal, and
// whether the goal is met.
inline void ReportRow(const std::string& figure, const std::string& quillon, const std::string& anchor,
                      double ratio, const std::string& goal, bool met) {
  std::printf("@row\t%s\t%s\t%s\t%.2f\t%s\t%s\n", figure.c_str(), quillon.c_str(), anchor.c_str(), ratio,
              goal.c_str(), met ? "met" : "NOT MET");
}

}  // namespace bench
