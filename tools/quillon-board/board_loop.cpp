// The board's one loop: the listening socket, every caller the board is
// talking to, the doors' ends and the signals, all in one poll().
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "tools/quillon-board/board.h"
#include "tools/quillon-board/caller_io.h"
#include "tools/quillon-board/caller_tap.h"
#include "tools/quillon-board/recording.h"
#include "tools/quillon-board/status_file.h"

namespace board {
namespace {

// After a forwarded SIGTERM a door has this long to end before it is killed.
constexpr Millis kDoorEndMillis = 30000;
// After Enter, how long the LF of a CR LF may take to arrive.
constexpr Millis kLineEndMillis = 250;
// How long the board's last bytes before the door may take to leave.
constexpr Millis kHandOverMillis = 10000;

std::string Duration(Millis ms) {
  long s = long(ms / 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

int Listen(const Options& o, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string port = std::to_string(o.port);
  int rc = getaddrinfo(o.host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    error = "cannot listen on " + o.host + ":" + port + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = res; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 64) == 0) break;
    error = "cannot listen on " + o.host + ":" + port + ": " + std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  return fd;
}

int BoundPort(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
  if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return -1;
}

class Board {
 public:
  explicit Board(const Options& o) : o_(o), nodes_(std::size_t(o.nodes)) {
    for (int i = 0; i < o.nodes; ++i) nodes_[std::size_t(i)].number = i;
  }

  int Run() {
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&mask, s);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal_fd_ = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    std::string error;
    listen_fd_ = Listen(o_, error);
    if (signal_fd_ < 0 || listen_fd_ < 0) {
      std::fprintf(stderr, "quillon-board: %s\n", signal_fd_ < 0 ? std::strerror(errno) : error.c_str());
      return 1;
    }
    std::fprintf(stderr, "quillon-board: %d nodes, waiting for callers on %s:%d\n", o_.nodes, o_.host.c_str(),
                 BoundPort(listen_fd_));
    if (o_.record) PruneRecordings(o_);
    while (!(ending_ && callers_.empty() && Running() == 0 && taps_.empty())) Step();
    status_.Stopped();
    std::fprintf(stderr, "quillon-board: every call has ended; the board is down\n");
    return 0;
  }

 private:
  int Running() const {
    return int(std::count_if(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.pid > 0; }));
  }

  Node* FreeNode() {
    for (Node& n : nodes_)
      if (!n.caller && n.pid < 0) return &n;
    return nullptr;
  }

  void Step() {
    std::vector<pollfd> fds;
    std::vector<Caller*> owners;
    fds.push_back({signal_fd_, POLLIN, 0});
    owners.push_back(nullptr);
    if (listen_fd_ >= 0) {
      fds.push_back({listen_fd_, POLLIN, 0});
      owners.push_back(nullptr);
    }
    Millis now = NowMillis();
    Millis wake = now + 60000;
    for (Caller& c : callers_) {
      if (c.phase == Caller::Phase::kInDoor) continue;
      short ev = POLLIN;
      if (!c.out.empty()) ev |= POLLOUT;
      fds.push_back({c.fd, ev, 0});
      owners.push_back(&c);
      wake = std::min(wake, c.deadline);
    }
    for (const auto& t : taps_) {
      t->Want(fds);
      owners.resize(fds.size(), nullptr);
      wake = std::min(wake, t->Deadline());
    }
    wake = std::min(wake, status_.Next());
    if (ending_ && Running() > 0) wake = std::min(wake, kill_at_);
    int timeout = int(std::clamp<Millis>(wake - now, 0, 60000));
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      std::fprintf(stderr, "quillon-board: poll: %s\n", std::strerror(errno));
      return;
    }
    now = NowMillis();
    if (fds[0].revents) Signals();
    if (listen_fd_ >= 0 && fds[1].revents) Accept(now);
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (owners[i]) Serve(*owners[i], now);
    // Deadlines pass whether or not the caller sent anything.
    for (Caller& c : callers_)
      if (c.phase != Caller::Phase::kInDoor && now >= c.deadline) Serve(c, now);
    callers_.remove_if([](const Caller& c) { return c.fd < 0; });
    for (const auto& t : taps_) t->Step(now);
    taps_.remove_if([](const std::shared_ptr<CallerTap>& t) { return t->Done(); });
    status_.Tick(now, nodes_);
    if (ending_ && Running() > 0 && now >= kill_at_) KillDoors();
  }

  void Accept(Millis now) {
    for (;;) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
          std::fprintf(stderr, "quillon-board: accept: %s\n", std::strerror(errno));
        return;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      callers_.emplace_back();
      Caller& c = callers_.back();
      c.fd = fd;
      Node* node = FreeNode();
      if (!node) {
        LogLine(o_, Timestamp(std::time(nullptr)) + " refused: all " + std::to_string(o_.nodes) + " nodes busy");
        Close(c, "\r\nSorry, all " + std::to_string(o_.nodes) +
                            " nodes of this board are busy. Please call again later.\r\n",
                     now);
        continue;
      }
      // The node is the caller's from now on, so a full board is known
      // at the connect.
      node->caller = &c;
      c.node = node->number;
      c.connected = std::time(nullptr);
      if (o_.record) Record(c, now);
      c.deadline = now + Millis(o_.handle_seconds) * 1000;
      StartTelnet(c);
      Say(c, "\r\nWelcome to " + o_.name + ", node " + std::to_string(c.node) + ".\r\n\r\nYour handle: ");
      Flush(c);
    }
  }

  Node& NodeOf(const Caller& c) { return nodes_[std::size_t(c.node)]; }

  // With --record the caller's socket goes behind a tap that keeps what he
  // sees; the board and the door use the tap's end as they would his socket.
  void Record(Caller& c, Millis now) {
    std::string error;
    auto recording = std::make_shared<CallRecording>();
    if (recording->Open(o_, c.node, c.connected, now, error)) {
      auto tap = std::make_shared<CallerTap>(c.fd, error);
      if (tap->BoardEnd() >= 0) {
        tap->Record(recording);
        c.fd = tap->BoardEnd();
        c.recording = recording;
        taps_.push_back(tap);
        return;
      }
    }
    std::fprintf(stderr, "quillon-board: node %d: the call is not recorded: %s\n", c.node, error.c_str());
  }

  // The last words go out now, and FIN right after them.
  void Close(Caller& c, std::string_view text, Millis now) {
    StartClosing(c, text, now);
    Serve(c, now);
  }

  void Release(Caller& c) {
    if (c.node >= 0 && NodeOf(c).caller == &c) NodeOf(c).caller = nullptr;
    c.node = -1;
  }

  // One calls.log line for a call that held a node, however it ends
  // before its door starts: the sysop sees every caller who came.
  void LogCall(Caller& c, const std::string& what) {
    std::string who = c.phase == Caller::Phase::kHandle ? "" : " handle " + Quoted(c.handle);
    LogLine(o_, Timestamp(std::time(nullptr)) + " node " + std::to_string(c.node) + who + " " + what);
    c.logged = true;
  }

  void Drop(Caller& c) {
    if (c.node >= 0 && !c.logged)
      LogCall(c, c.phase == Caller::Phase::kHandle ? "caller left before giving a handle"
                                                   : "caller left before the door started");
    Release(c);
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
  }

  void Serve(Caller& c, Millis now) {
    if (c.fd < 0) return;
    switch (c.phase) {
      case Caller::Phase::kHandle: {
        Read r = ReadHandle(c);
        if (r == Read::kGone) return Drop(c);
        if (r == Read::kLine) {
          if (c.handle.find_first_not_of(' ') == std::string::npos) {
            c.handle.clear();
            Say(c, "Your handle: ");
          } else {
            c.phase = Caller::Phase::kLineEnd;
            c.deadline = now + kLineEndMillis;
            return Serve(c, now);
          }
        } else if (now >= c.deadline) {
          LogCall(c, "no handle given in time");
          Release(c);
          Close(c, "\r\n\r\nNo handle given in time. Goodbye.\r\n", now);
          return;
        }
        if (!Flush(c)) Drop(c);
        return;
      }
      case Caller::Phase::kLineEnd: {
        if (!c.line_done) {
          Read r = ReadLineEnd(c);
          if (r == Read::kGone) return Drop(c);
          if (r == Read::kLine || now >= c.deadline) {
            c.line_done = true;
            c.deadline = now + kHandOverMillis;
          }
        }
        if (!Flush(c)) return Drop(c);
        // Our own bytes go out before the door's.
        if (c.line_done && c.out.empty()) return StartCall(c, now);
        if (c.line_done && now >= c.deadline) {
          LogCall(c, "caller took nothing from the board; disconnected");
          return Drop(c);
        }
        return;
      }
      case Caller::Phase::kClosing:
        if (CloseDone(c, now)) Drop(c);
        return;
      case Caller::Phase::kInDoor:
        return;
    }
  }

  void StartCall(Caller& c, Millis now) {
    Node& n = NodeOf(c);
    std::string error;
    n.start = std::time(nullptr);
    n.start_millis = now;
    if (WriteNodeFiles(o_, n.number, c.handle, error)) n.pid = StartDoor(o_, n.number, c.fd, error);
    if (n.pid < 0) {
      std::fprintf(stderr, "quillon-board: node %d: %s\n", n.number, error.c_str());
      LogCall(c, "door not started: " + error);
      Release(c);
      Close(c, "\r\nThe door cannot be started just now. Please call again later.\r\n", now);
      return;
    }
    c.phase = Caller::Phase::kInDoor;
    c.logged = true;  // EndCall writes the call's line
  }

  void Signals() {
    signalfd_siginfo si;
    while (read(signal_fd_, &si, sizeof si) == ssize_t(sizeof si)) {
      if (si.ssi_signo == SIGCHLD) {
        Reap();
      } else if (!ending_) {
        BeginEnd(int(si.ssi_signo));
      }
    }
  }

  void Reap() {
    for (Node& n : nodes_) {
      if (n.pid < 0) continue;
      int status = 0;
      pid_t r = waitpid(n.pid, &status, WNOHANG);
      if (r == n.pid) EndCall(n, status);
    }
  }

  void EndCall(Node& n, int status) {
    Millis now = NowMillis();
    n.pid = -1;
    Caller* c = n.caller;
    std::string handle = c ? c->handle : "";
    std::string outcome;
    const char* goodbye = nullptr;
    if (WIFEXITED(status)) {
      int level = WEXITSTATUS(status);
      outcome = "level " + std::to_string(level);
      // Level 1 sends the caller back to the board with his line kept.
      if (level == 1) goodbye = "\r\nBack at the board. Goodbye.\r\n";
    } else {
      outcome = "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
      goodbye = "\r\nThe door stopped unexpectedly. Goodbye.\r\n";
    }
    std::string report = CollectReport(o_, n.number, n.start);
    LogLine(o_, Timestamp(n.start) + " node " + std::to_string(n.number) + " handle " + Quoted(handle) + " " + outcome +
                    " minutes-left " + std::to_string(MinutesLeft(o_, n.number)) + " duration " +
                    Duration(now - n.start_millis) + " report " + (report.empty() ? "-" : "reports/" + report) +
                    (c && c->recording ? " recording " + c->recording->Name() : ""));
    if (!c) return;
    Release(*c);
    Close(*c, goodbye ? goodbye : "", now);
  }

  void BeginEnd(int signo) {
    ending_ = true;
    std::fprintf(stderr, "quillon-board: %s: no new callers; ending %d running door(s)\n", strsignal(signo),
                 Running());
    if (listen_fd_ >= 0) close(listen_fd_);
    listen_fd_ = -1;
    Millis now = NowMillis();
    for (Caller& c : callers_) {
      if (c.phase == Caller::Phase::kHandle || c.phase == Caller::Phase::kLineEnd) {
        LogCall(c, "board shutting down before the door started");
        Release(c);
        Close(c, "\r\n\r\nThe board is shutting down. Please call again later.\r\n", now);
      }
    }
    for (Node& n : nodes_)
      if (n.pid > 0) kill(n.pid, SIGTERM);
    kill_at_ = now + kDoorEndMillis;
  }

  void KillDoors() {
    for (Node& n : nodes_) {
      if (n.pid <= 0) continue;
      std::fprintf(stderr, "quillon-board: node %d's door did not end; killing it\n", n.number);
      kill(n.pid, SIGKILL);
    }
    kill_at_ = NowMillis() + kDoorEndMillis;
  }

  const Options& o_;
  std::vector<Node> nodes_;
  std::list<Caller> callers_;
  std::list<std::shared_ptr<CallerTap>> taps_;  // each until both its sides are closed
  StatusFile status_{o_};
  int listen_fd_ = -1;
  int signal_fd_ = -1;
  bool ending_ = false;
  Millis kill_at_ = 0;
};

}  // namespace

int RunBoard(const Options& o) {
  Board b(o);
  return b.Run();
}

}  // namespace board
