// The board's one loop: the listening sockets, every caller the board is
// talking to (and his Way's descriptors), the doors' ends and the signals,
// all in one poll().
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
#include "tools/quillon-board/descriptor_limit.h"
#include "tools/quillon-board/proxy_arrival.h"
#include "tools/quillon-board/recording.h"
#include "tools/quillon-board/status_file.h"
#include "tools/quillon-board/listener.h"
#include "tools/quillon-board/ssh_host_key.h"
#include "tools/quillon-board/way.h"

namespace board {
namespace {

// After a forwarded SIGTERM a door has this long to end before it is killed.
constexpr Millis kDoorEndMillis = 30000;
// After Enter, how long the LF of a CR LF may take to arrive.
constexpr Millis kLineEndMillis = 250;
// How long the board's last bytes before the door may take to leave.
constexpr Millis kHandOverMillis = 10000;
// Handshakes under way from one address, for each call it may make.
constexpr int kArrivingPerAddress = 3;
// With no descriptor left even after the reserve, how long the listeners
// rest before the next try (the callers wait in the queue meanwhile).
constexpr Millis kListenRestMillis = 250;

// Part seconds are dropped and hours do not roll over into days: 90061000 ms gives 25:01:01.
std::string Duration(Millis ms) {
  long s = long(ms / 1000);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

// A name from a handshake as a handle: what a typed handle may hold.
std::string CleanHandle(const std::string& name) {
  constexpr std::size_t kHandleMax = 30;
  std::string out;
  for (char ch : name)
    if (pc::u8(ch) >= 0x20 && pc::u8(ch) != 0x7F && pc::u8(ch) != 0xFF && out.size() < kHandleMax) out += ch;
  std::size_t first = out.find_first_not_of(' ');
  return first == std::string::npos ? "" : out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

std::unique_ptr<Way> NewWay(const Options& o, Scheme scheme, int fd, const std::string& peer, Millis now) {
  switch (scheme) {
    case Scheme::kSsh: return NewSshWay(o, fd, peer, now);
    case Scheme::kRlogin: return NewRloginWay(o, fd, peer, now);
    case Scheme::kWs: return NewWsWay(o, fd, peer, now);
    case Scheme::kTelnet: break;
  }
  return nullptr;
}

// A connection on a --proxy-protocol listener, its header still coming.
struct PendingProxy {
  ProxyArrival header;
  Scheme scheme;
};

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
    bool ssh = std::any_of(o_.listen.begin(), o_.listen.end(), [](const ListenAddress& l) { return l.scheme == Scheme::kSsh; });
    bool web = std::any_of(o_.listen.begin(), o_.listen.end(), [](const ListenAddress& l) { return l.scheme == Scheme::kWs; });
    if ((ssh && !PrepareSsh(o_, error)) || (web && !PrepareWeb(o_, error))) {
      std::fprintf(stderr, "quillon-board: %s\n", error.c_str());
      return 1;
    }
    std::string limit = RaiseDescriptorLimit(DescriptorsWanted(o_));
    if (!limit.empty()) std::fprintf(stderr, "quillon-board: %s\n", limit.c_str());
    reserve_.Take();
    if (signal_fd_ < 0 || !OpenListeners(o_, listeners_, error)) {
      std::fprintf(stderr, "quillon-board: %s\n", signal_fd_ < 0 ? std::strerror(errno) : error.c_str());
      return 1;
    }
    std::string where;
    for (const Listener& l : listeners_) where += (where.empty() ? "" : ", ") + ListenerName(l);
    std::fprintf(stderr, "quillon-board: %d nodes, waiting for callers on %s\n", o_.nodes, where.c_str());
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

  // A node is taken while a caller holds it, even before his door runs, and while a door process
  // is still unreaped.
  Node* FreeNode() {
    for (Node& n : nodes_)
      if (!n.caller && n.pid < 0) return &n;
    return nullptr;
  }

  void Step() {
    std::vector<pollfd> fds;
    // Whose each descriptor is: a caller's own (his fd), or his Way's;
    // nobody's for the board's own and the taps'.
    std::vector<std::pair<Caller*, bool>> owners;
    fds.push_back({signal_fd_, POLLIN, 0});
    owners.push_back({nullptr, false});
    Millis now = NowMillis();
    Millis wake = now + 60000;
    bool listening = now >= listen_rest_until_;
    if (!listening) wake = std::min(wake, listen_rest_until_);
    for (const Listener& l : listeners_) {
      fds.push_back({l.fd, short(listening ? POLLIN : 0), 0});
      owners.push_back({nullptr, false});
    }
    std::size_t first_arrival = fds.size();
    for (const PendingProxy& p : arrivals_) {
      fds.push_back({p.header.fd(), POLLIN, 0});
      owners.push_back({nullptr, false});
      wake = std::min(wake, p.header.deadline());
    }
    std::size_t first_caller = fds.size();
    for (Caller& c : callers_) {
      if (c.way && !c.way->Done()) {
        std::size_t before = fds.size();
        c.way->Want(fds);
        owners.resize(fds.size(), {&c, true});
        if (fds.size() > before) wake = std::min(wake, c.way->Deadline());
      }
      if (c.fd < 0 || c.phase == Caller::Phase::kInDoor || c.phase == Caller::Phase::kArriving) continue;
      short ev = POLLIN;
      if (!c.out.empty()) ev |= POLLOUT;
      fds.push_back({c.fd, ev, 0});
      owners.push_back({&c, false});
      wake = std::min(wake, c.deadline);
    }
    for (const auto& t : taps_) {
      t->Want(fds);
      owners.resize(fds.size(), {nullptr, false});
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
    std::size_t i_arrival = first_arrival;
    for (auto p = arrivals_.begin(); p != arrivals_.end(); ++i_arrival) {
      bool ready = fds[i_arrival].revents || now >= p->header.deadline();
      p = ready && HeaderRead(*p, now) ? arrivals_.erase(p) : std::next(p);
    }
    for (std::size_t i = 1; i < first_arrival; ++i)
      if (fds[i].revents && !ending_) Accept(listeners_[i - 1], now);
    for (std::size_t i = first_caller; i < fds.size(); ++i) {
      if (!fds[i].revents || !owners[i].first) continue;  // a tap's own, stepped below
      if (owners[i].second) {
        owners[i].first->way_ready = true;
      } else {
        Serve(*owners[i].first, now);
      }
    }
    for (Caller& c : callers_) {
      if (c.way && (c.way_ready || now >= c.way->Deadline())) StepWay(c, now);
      c.way_ready = false;
    }
    // Deadlines pass whether or not the caller sent anything.
    for (Caller& c : callers_)
      if (c.fd >= 0 && c.phase != Caller::Phase::kInDoor && c.phase != Caller::Phase::kArriving &&
          now >= c.deadline)
        Serve(c, now);
    // A caller leaves the list once his line and his Way are both closed
    // (a Way whose handshake failed never had a line).
    callers_.remove_if([](const Caller& c) { return c.fd < 0 && (!c.way || c.way->Done()); });
    for (const auto& t : taps_) t->Step(now);
    taps_.remove_if([](const std::shared_ptr<CallerTap>& t) { return t->Done(); });
    status_.Tick(now, nodes_);
    if (ending_ && Running() > 0 && now >= kill_at_) KillDoors();
  }

  // Every connection comes in here, whatever its way: who may call is
  // decided before a byte of his is read (after the balancer's PROXY
  // header, on a listener that takes one).
  void Accept(const Listener& l, Millis now) {
    for (;;) {
      std::string peer;
      int fd = AcceptOne(l, peer);
      if (fd < 0) {
        if (OutOfDescriptors(errno)) TurnAwayForWantOfDescriptors(l, now);
        return;
      }
      Scheme scheme = l.where.scheme;
      if (!RoomAfter(fd)) {
        TurnAway(fd, scheme, peer);
        continue;
      }
      if (l.where.proxy) {
        // Only a balancer the sysop named may say who the caller is.
        if (!InNetworks(peer, o_.proxy_from)) {
          LogLine(o_, board_text::LocalTime(std::time(nullptr)) + " refused: a PROXY header is not taken from " + peer + " via " +
                          SchemeName(scheme) + " (--proxy-from)");
          close(fd);
          continue;
        }
        arrivals_.push_back({ProxyArrival(fd, peer, now), scheme});
        continue;
      }
      Admit(scheme, fd, peer, now);
    }
  }

  // The header is read (true: the connection is no longer waiting on it):
  // the caller comes in under his own address, or the connection is
  // refused.
  bool HeaderRead(PendingProxy& p, Millis now) {
    switch (p.header.Read(now)) {
      case ProxyArrival::State::kReading:
        return false;
      case ProxyArrival::State::kDone:
        Admit(p.scheme, p.header.fd(), p.header.peer(), now);
        return true;
      case ProxyArrival::State::kRefused:
        LogLine(o_, board_text::LocalTime(std::time(nullptr)) + " refused: " + p.header.why() + " from " + p.header.balancer() +
                        " via " + SchemeName(p.scheme));
        close(p.header.fd());
        return true;
      case ProxyArrival::State::kGone:
        // A balancer's health check: nothing to log.
        close(p.header.fd());
        return true;
    }
    return true;
  }

  // No descriptor left for the caller waiting: the reserve is given up
  // for the moment it takes to accept him, tell him, and let him go, for
  // each caller waiting. Never a loop on a refused accept.
  void TurnAwayForWantOfDescriptors(const Listener& l, Millis now) {
    for (;;) {
      reserve_.Free();
      std::string peer;
      int fd = AcceptOne(l, peer);
      int e = errno;
      if (fd >= 0) TurnAway(fd, l.where.scheme, peer);
      bool held = reserve_.Take();
      if (fd >= 0 && held) continue;
      if (fd < 0 && !OutOfDescriptors(e)) return;  // no one else waiting
      // Not even the reserve: the callers wait in the queue a moment.
      listen_rest_until_ = now + kListenRestMillis;
      std::fprintf(stderr, "quillon-board: no descriptor free to take a caller (%s)\n", std::strerror(e));
      return;
    }
  }

  // A caller the host's descriptors have no room for: told, logged, let go.
  // calls.log is written once his descriptor is closed: it may be the
  // only one the board has.
  void TurnAway(int fd, Scheme scheme, const std::string& peer) {
    if (scheme == Scheme::kTelnet) {
      std::string text = "\r\nSorry, the board is busy. Please call again later.\r\n";
      send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      shutdown(fd, SHUT_WR);
    }
    close(fd);
    LogLine(o_, board_text::LocalTime(std::time(nullptr)) + " refused: board busy (no descriptor free) via " + SchemeName(scheme) +
                    " from " + peer);
  }

  // A connection let in from `peer` (the caller's own address, from a
  // PROXY header when there was one).
  void Admit(Scheme scheme, int fd, const std::string& peer, Millis now) {
    std::string refusal = Admission(scheme, peer);
    if (!refusal.empty()) {
      LogLine(o_, board_text::LocalTime(std::time(nullptr)) + " refused: " + refusal + " via " + SchemeName(scheme) + " from " +
                      peer);
      if (scheme == Scheme::kTelnet) {
        std::string text = "\r\nSorry, " + refusal + ". Please call again later.\r\n";
        send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      close(fd);
      return;
    }
    callers_.emplace_back();
    Caller& c = callers_.back();
    c.scheme = scheme;
    c.peer = peer;
    if (scheme == Scheme::kTelnet) {
      c.fd = fd;
      TakeOn(c, "", now);
    } else {
      c.phase = Caller::Phase::kArriving;
      c.way = NewWay(o_, scheme, fd, peer, now);
      StepWay(c, now);
    }
  }

  // Why a caller from `peer` is not let in; empty when he is. A call is
  // counted from the end of his handshake (a browser opens connections it
  // may never use); handshakes under way are bounded on their own.
  std::string Admission(Scheme scheme, const std::string& peer) const {
    // RLogin has no authentication: only the boards the sysop named.
    if (scheme == Scheme::kRlogin && !AddressIn(peer, o_.rlogin_allow)) return "RLogin not allowed from there";
    int calls = 0, arriving = 0;
    for (const Caller& c : callers_) {
      if (c.peer != peer) continue;
      if (c.phase == Caller::Phase::kArriving) {
        arriving += c.way && !c.way->Done();
      } else if (c.fd >= 0 || (c.way && !c.way->Done())) {
        ++calls;
      }
    }
    if (calls >= o_.per_address) return "already " + std::to_string(calls) + " calls from this address";
    if (arriving >= kArrivingPerAddress * o_.per_address) return "too many connections from this address";
    return "";
  }

  // The caller's Way does what it can; once his handshake is done he is
  // taken on like a telnet caller, on the Way's line.
  void StepWay(Caller& c, Millis now) {
    c.way->Step(now);
    if (!c.way->Arrived()) return;
    Arrival a = c.way->TakeArrival();
    c.fd = a.door_fd;
    c.phase = Caller::Phase::kHandle;
    if (ending_) {
      Close(c, "\r\nThe board is shutting down. Please call again later.\r\n", now);
      return;
    }
    // Handshakes that started together may end together: counted again.
    int calls = 0;
    for (const Caller& other : callers_)
      calls += &other != &c && other.peer == c.peer && other.phase != Caller::Phase::kArriving &&
               (other.fd >= 0 || (other.way && !other.way->Done()));
    if (calls >= o_.per_address) {
      LogLine(o_, board_text::LocalTime(std::time(nullptr)) + " refused: already " + std::to_string(calls) +
                      " calls from this address" + Via(c));
      Close(c, "\r\nSorry, already " + std::to_string(calls) +
                   " calls from this address. Please call again later.\r\n",
            now);
      return;
    }
    std::string handle = CleanHandle(a.handle);
    // Some SSH clients must send a user name; these say the caller has none.
    if (c.scheme == Scheme::kSsh &&
        std::find(o_.ask_handle_for.begin(), o_.ask_handle_for.end(), Lower(handle)) != o_.ask_handle_for.end())
      handle.clear();
    TakeOn(c, handle, now);
  }

  // A caller with a line: a node, then his handle asked, or the door at
  // once when his way in named him.
  void TakeOn(Caller& c, const std::string& handle, Millis now) {
    Node* node = FreeNode();
    if (!node) {
      LogLine(o_, board_text::LocalTime(std::time(nullptr)) + " refused: all " + std::to_string(o_.nodes) + " nodes busy" + Via(c));
      Close(c, "\r\nSorry, all " + std::to_string(o_.nodes) +
                   " nodes of this board are busy. Please call again later.\r\n",
            now);
      return;
    }
    // The node is the caller's from now on, so a full board is known
    // at the connect.
    node->caller = &c;
    c.node = node->number;
    c.connected = std::time(nullptr);
    if (o_.record) Record(c, now);
    if (!handle.empty()) {
      c.handle = handle;
      c.phase = Caller::Phase::kLineEnd;
      c.line_done = true;
      StartCall(c, now);
      return;
    }
    c.deadline = now + Millis(o_.handle_seconds) * 1000;
    StartTelnet(c);
    Say(c, "\r\nWelcome to " + o_.name + ", node " + std::to_string(c.node) + ".\r\n\r\nYour handle: ");
    Flush(c);
  }

  std::string Via(const Caller& c) const { return std::string(" via ") + SchemeName(c.scheme) + " from " + c.peer; }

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

  // Can be called twice: once node is -1 it does nothing. Log lines that name the node must
  // therefore be written before it.
  void Release(Caller& c) {
    if (c.node >= 0 && NodeOf(c).caller == &c) NodeOf(c).caller = nullptr;
    c.node = -1;
  }

  // One calls.log line for a call that held a node, however it ends
  // before its door starts: the sysop sees every caller who came.
  void LogCall(Caller& c, const std::string& what) {
    std::string who = c.phase == Caller::Phase::kHandle ? "" : " handle " + board_text::Quoted(c.handle);
    LogLine(o_, board_text::LocalTime(std::time(nullptr)) + " node " + std::to_string(c.node) + who + " " + what + Via(c));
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
      case Caller::Phase::kArriving:
        return;
    }
  }

  void StartCall(Caller& c, Millis now) {
    // His Way's connection closed as his handshake ended: no door for a
    // line that is already dead.
    if (c.way && c.way->Done()) return Drop(c);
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
    // Drains the descriptor; a read that finds no signal fails and ends the loop.
    while (read(signal_fd_, &si, sizeof si) == ssize_t(sizeof si)) {
      if (si.ssi_signo == SIGCHLD) {
        Reap();
      } else if (!ending_) {
        BeginEnd(int(si.ssi_signo));
      }
    }
  }

  // Every door that has ended, however many ended together: one wait
  // each, never one per node.
  void Reap() {
    for (;;) {
      int status = 0;
      pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid <= 0) return;
      for (Node& n : nodes_) {
        if (n.pid != pid) continue;
        EndCall(n, status);
        break;
      }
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
      if (level == kDoorNotStarted) {
        std::string why = "see nodes/" + std::to_string(n.number) + "/door.log";
        std::fprintf(stderr, "quillon-board: node %d: the door could not be started (%s)\n", n.number, why.c_str());
        outcome = "door not started (" + why + ")";
        goodbye = "\r\nThe door cannot be started just now. Please call again later.\r\n";
      }
    } else {
      outcome = "crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
      goodbye = "\r\nThe door stopped unexpectedly. Goodbye.\r\n";
    }
    std::string report = CollectReport(o_, n.number, n.start);
    LogLine(o_, board_text::LocalTime(n.start) + " node " + std::to_string(n.number) + " handle " + board_text::Quoted(handle) + " " + outcome +
                    " minutes-left " + std::to_string(MinutesLeft(o_, n.number)) + " duration " +
                    Duration(now - n.start_millis) + " report " + (report.empty() ? "-" : "reports/" + report) +
                    (c && c->recording ? " recording " + c->recording->Name() : "") + (c ? Via(*c) : ""));
    if (!c) return;
    Release(*c);
    Close(*c, goodbye ? goodbye : "", now);
  }

  void BeginEnd(int signo) {
    ending_ = true;
    std::fprintf(stderr, "quillon-board: %s: no new callers; ending %d running door(s)\n", strsignal(signo),
                 Running());
    CloseListeners(listeners_);
    for (PendingProxy& p : arrivals_) close(p.header.fd());
    arrivals_.clear();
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
    // Moves the next attempt 30 seconds on; otherwise Step would kill and report the same doors
    // each round until they are reaped.
    kill_at_ = NowMillis() + kDoorEndMillis;
  }

  const Options& o_;
  std::vector<Node> nodes_;
  std::list<Caller> callers_;
  std::list<std::shared_ptr<CallerTap>> taps_;  // each until both its sides are closed
  StatusFile status_{o_};
  std::vector<Listener> listeners_;
  std::list<PendingProxy> arrivals_;  // connections whose PROXY header is still coming
  ReserveDescriptor reserve_;
  Millis listen_rest_until_ = 0;
  int signal_fd_ = -1;
  bool ending_ = false;
  // Counts only while ending_ is set; BeginEnd gives it its first value.
  Millis kill_at_ = 0;
};

}  // namespace

int RunBoard(const Options& o) {
  Board b(o);
  return b.Run();
}

}  // namespace board
