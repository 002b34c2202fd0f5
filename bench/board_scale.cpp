// quillon-board at scale: for each N (10, 100, 1000 by default) a board
// with N nodes and N scripted telnet callers on loopback that connect over
// a few seconds, give a handle, wait at the form's first field, then fill
// the form at 10 keys a second. It prints, beside N = 10's figure as a
// ratio: the latency from the connect to the door's first byte (and to
// the form's first field) p50/p99, the board's and the doors' RSS
// and PSS (smaps_rollup), CPU while all N wait and while all type (per
// key), descriptors, and failed calls (no form, or no whole report).
//
// usage: board_scale [--quick] [N...]   (--quick: shorter idle and typing)
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The verbs that carry an option byte, WILL to DONT, are the run 251 to 254 just below IAC, so
// Take can pick them out with one comparison once IAC itself is dealt with.
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr unsigned char kBinary = 0, kEcho = 1, kSga = 3, kNaws = 31;
// Where the form's first field starts: the cursor moved there, then the
// typing colour.
const std::string kFormStart = "\x1b[12;10H\x1b[0;37m";
const std::string kHandlePrompt = "Your handle: ";
// A caller's answers, the first one his handle.
const char* const kAnswers[] = {"", "k. elda", "main st. 1", "123456", "555-1234", "member", "fun", "zorvania", "12",
                                "19", "the dome", "krt?", "b1x", "moss", "vnq", "tzl", "zva"};
constexpr double kKeysPerSecond = 10;

// Reads to the end of the stream without asking for a size, as files under /proc report a length
// of 0. A file that can't be opened gives an empty string, so a process that has just gone counts
// as zeros in the figures.
std::string ReadFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// ---- one scripted caller ---------------------------------------------------

struct Caller {
  // The normal path is kWaiting, kHandle, kForm, kAtForm, kTyping, kDone. Read moves a caller on
  // by what he sees on the screen, Go starts the typing for all at once, and Fail can end the path
  // from any other phase.
  enum class Phase { kWaiting, kConnecting, kHandle, kForm, kAtForm, kTyping, kDone, kFailed };
  int fd = -1;
  Phase phase = Phase::kWaiting;
  std::string handle;
  std::string keys;  // what he types into the form
  // Keys already handed to `out`. Only when it equals keys.size(), the last Enter included, does
  // Read take a closed connection for a proper end.
  std::size_t typed = 0;
  Clock::time_point connect_at, next_key;
  // Below zero means never measured, and Percentiles leaves such callers out.
  double latency = -1;  // connect to the door's first byte, seconds
  double form_latency = -1;  // connect to the form's first field (after the title's hold)
  bool await_door = false;   // the handle is sent; the board's echo of it still to come
  std::string echo;          // the board's echo so far
  // Patterns can be split over two reads, so they are looked for here and not in the fresh bytes
  // alone.
  std::string tail;     // the last bytes seen, for the patterns
  std::string out;
  // Where the telnet decoder stands between reads: 0 plain data, 1 after IAC, 2 waiting for a
  // verb's option, 3 inside a subnegotiation, 4 after an IAC in there.
  int tstate = 0;
  unsigned char verb = 0;
  bool naws_on = false, bin_on = false, sga_on = false;
  int reports = 0;  // cursor reports given
  std::string why;  // kFailed
};

// Answers are only queued in `out`; Read sends them once the socket is drained. DONT and WONT get
// no answer.
void Negotiate(Caller& c, unsigned char verb, unsigned char opt) {
  // As today's clients: agree once to what they do, refuse the rest.
  if (verb == kDo) {
    // The flag remembers that WILL was sent, so a repeated DO for the same option stays unanswered
    // and the two sides can't go on confirming each other.
    bool* on = opt == kNaws ? &c.naws_on : opt == kBinary ? &c.bin_on : opt == kSga ? &c.sga_on : nullptr;
    if (!on) {
      c.out += {char(kIac), char(kWont), char(opt)};
    } else if (!*on) {
      *on = true;
      c.out += {char(kIac), char(kWill), char(opt)};
      // The window size goes as two 16-bit numbers, high byte first: 0 80 is 80 columns, 0 24 is
      // 24 rows. The braces keep the zero bytes, where a plain string literal would end at the
      // first one.
      if (opt == kNaws) c.out += {char(kIac), char(kSb), char(kNaws), 0, 80, 0, 24, char(kIac), char(kSe)};
    }
  } else if (verb == kWill) {
    bool ok = opt == kBinary || opt == kEcho || opt == kSga;
    c.out += {char(kIac), char(ok ? kDo : kDont), char(opt)};
  }
}

// Telnet decoded; the terminal's answers to cursor questions (the door's
// character-set probe: two columns apart, a code page 437 terminal).
void Take(Caller& c, const char* in, std::size_t n, std::string& data, Clock::time_point now) {
  // `echo` is a sliding window as long as this line, 12 bytes for caller0003 with its CR LF. Text
  // in front of the echo is pushed out a byte at a time until the window matches; the byte after
  // that stops the clock.
  const std::string echoed = c.handle + "\r\n";
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    // Whatever comes after the board's echo of the handle line is the
    // door's: its first byte, telnet or text.
    if (c.await_door && c.echo.size() == echoed.size() && c.echo == echoed) {
      // This test stands before the decoding below, so an IAC that opens the door's own
      // negotiation counts as its first byte too.
      c.latency = std::chrono::duration<double>(now - c.connect_at).count();
      c.await_door = false;
    } else if (c.await_door && c.tstate == 0 && b != kIac) {
      c.echo += char(b);
      if (c.echo.size() > echoed.size()) c.echo.erase(0, 1);
    }
    switch (c.tstate) {
      case 0:
        if (b == kIac) c.tstate = 1;
        else data += char(b);
        break;
      case 1:
        // A doubled IAC is the data byte 255. The order matters: 255 would also pass the `>=
        // kWill` test of the next branch.
        if (b == kIac) { data += char(b); c.tstate = 0; }
        else if (b >= kWill) { c.verb = b; c.tstate = 2; }
        else if (b == kSb) c.tstate = 3;
        else c.tstate = 0;
        break;
      case 2: Negotiate(c, c.verb, b); c.tstate = 0; break;
      case 3: if (b == kIac) c.tstate = 4; break;
      case 4: c.tstate = b == kSe ? 0 : 3; break;
    }
  }
  std::size_t at = 0;
  // The question is four bytes long, so three old bytes are enough to complete one cut by a read,
  // such as ESC [ 6 and then n. Three can't hold a whole question, so none is answered twice. This
  // needs `tail` to be still without `data`, which Read appends after this call.
  std::string probe = c.tail.substr(c.tail.size() > 3 ? c.tail.size() - 3 : 0) + data;
  while ((at = probe.find("\x1b[6n", at)) != std::string::npos) {
    // The column grows by two with each answer: 1, then 3, then 5.
    c.out += "\x1b[1;" + std::to_string(1 + 2 * c.reports++) + "R";
    at += 4;
  }
}

// ---- the board's processes, from /proc ------------------------------------

std::vector<int> Children(int pid) {
  std::vector<int> out;
  // The kernel keeps this list by thread, so it names the processes started by the board's main
  // thread. It shows only those not yet reaped at the moment of reading.
  std::istringstream s(ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (int c; s >> c;) out.push_back(c);
  return out;
}

struct Usage {
  // A door that has ended takes its share out of the sum, so the difference of two readings means
  // something only while the same doors live through both.
  double cpu = 0;  // seconds: the board's and its live doors'
  long rss_kb = 0, pss_kb = 0, board_pss_kb = 0;
  long board_fds = 0, door_fds = 0;
  int doors = 0;
};

// A process's CPU time in seconds, to the nanosecond (schedstat: the
// tick-sampled figures of stat miss a thousand doors' short wakes).
double CpuOf(int pid) {
  // The first number in the file is the time spent on a CPU, in nanoseconds.
  std::istringstream s(ReadFile("/proc/" + std::to_string(pid) + "/schedstat"));
  double ns = 0;
  s >> ns;
  return ns / 1e9;
}

long SmapsKb(int pid, const char* key) {
  // The key needs its colon: "Pss" alone would also match the lines that split PSS by kind, such
  // as Pss_Anon. atol skips the blanks before the number and stops at the unit, so the result is
  // in kB.
  std::istringstream s(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(s, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

long Fds(int pid) {
  // Entries starting with a dot are the directory's own two, not descriptors. A process that can't
  // be looked into counts as 0.
  long n = 0;
  if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Sums the board and its children. PSS divides a shared page among the processes that map it, so
// its sum counts the page once, while the RSS sum counts it again for each door. Without `memory`
// the kB fields stay 0, which spares the kernel a walk through every process's mappings when only
// CPU is wanted.
Usage Measure(int board, bool memory) {
  Usage u;
  u.cpu = CpuOf(board);
  u.board_fds = Fds(board);
  if (memory) {
    u.board_pss_kb = SmapsKb(board, "Pss:");
    u.pss_kb = u.board_pss_kb;
    u.rss_kb = SmapsKb(board, "Rss:");
  }
  for (int d : Children(board)) {
    u.cpu += CpuOf(d);
    ++u.doors;
    u.door_fds += Fds(d);
    if (memory) {
      u.pss_kb += SmapsKb(d, "Pss:");
      u.rss_kb += SmapsKb(d, "Rss:");
    }
  }
  return u;
}

// ---- one run ---------------------------------------------------------------

struct Figures {
  int n = 0;
  int failed = 0;
  // Go stops adding once this has reached 300 characters, so the text is cut at whole entries
  // while `failed` still counts everybody.
  std::string failures;
  double p50 = 0, p99 = 0;            // connect to the door's first byte
  double form_p50 = 0, form_p99 = 0;  // connect to the form (the title is held 3 s)
  long rss_kb = 0, pss_kb = 0, board_pss_kb = 0;
  double idle_pct = 0;
  double us_per_key = 0;
  long board_fds = 0, door_fds = 0;
};

std::string Board() {
  std::string door = QUILLON_DOOR_BINARY;
  // The board is looked for beside the door: /x/door gives /x/quillon-board. With no slash, rfind
  // gives npos, npos + 1 wraps to 0 and the name stands without a directory.
  return door.substr(0, door.rfind('/') + 1) + "quillon-board";
}

void Copy(const std::string& from, const std::string& to) {
  std::ofstream(to, std::ios::binary) << ReadFile(from);
}

// Port 0 lets the kernel choose a free port, so the board's own output, sent to `err`, is the only
// place to learn it. The parent polls that file until a port above 0 can be read, and returns the
// board's pid.
int StartBoard(const std::string& dir, int n, const std::string& err, int& port) {
  pid_t pid = fork();
  if (pid == 0) {
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(e, 1);
    dup2(e, 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    std::string nodes = std::to_string(n);
    std::string b = Board();
    execl(b.c_str(), b.c_str(), "--listen", "127.0.0.1:0", "--nodes", nodes.c_str(), "--handle-timeout", "120",
          dir.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit leaves without flushing the stdio buffers copied from
    // the parent, which would print its pending output twice.
    _exit(127);
  }
  // 3000 rounds of 10 ms give the board about 30 seconds to start.
  for (int i = 0; i < 3000; ++i) {
    std::string text = ReadFile(err);
    std::size_t at = text.find("waiting for callers on ");
    if (at != std::string::npos) {
      // 23 is the length of the text searched for, so this begins at the address; the port is the
      // number after its last colon.
      std::size_t end = text.find_first_of(" \n", at + 23);
      std::string where = text.substr(at + 23, end - at - 23);
      port = std::atoi(where.c_str() + where.rfind(':') + 1);
      if (port > 0) return pid;
    }
    int status;
    // A board that has already ended will never print its line, so the wait is cut short and its
    // output shown below.
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fprintf(stderr, "board_scale: the board did not start: %s\n", ReadFile(err).c_str());
  return -1;
}

void Fail(Caller& c, const std::string& why) {
  // The first reason stands: later trouble, such as the connection closing afterwards, doesn't
  // overwrite it. A caller who is kDone can still fail here when his report is checked.
  if (c.phase == Caller::Phase::kFailed) return;
  c.phase = Caller::Phase::kFailed;
  c.why = why;
}

class Run {
 public:
  Run(int n, bool quick) : n_(n), quick_(quick) {}

  bool Go(Figures& f) {
    f.n = n_;
    char tmpl[] = "/tmp/board_scale.XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    work_ = tmpl;
    std::string dir = work_ + "/bbs";
    mkdir(dir.c_str(), 0700);
    for (const char* s : {"DEMO.ANS", "DEMO.ASC"})
      Copy(std::string(QUILLON_SOURCE_DIR) + "/examples/board/" + s, dir + "/" + s);
    int port = 0;
    board_ = StartBoard(dir, n_, work_ + "/board.err", port);
    if (board_ < 0) return false;
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    // The vector gets its full size before any Connect, as epoll keeps pointers to its elements.
    // Growing it later would move them and leave those pointers dangling.
    callers_.resize(std::size_t(n_));
    for (int i = 0; i < n_; ++i) {
      Caller& c = callers_[std::size_t(i)];
      char h[16];
      std::snprintf(h, sizeof h, "caller%04d", i);
      c.handle = h;
      // The empty first answer stands for the handle. With a ten-character handle the 17 answers
      // and their Enters make 107 keys, 106 of them typed in the measured part, which takes about
      // 10.6 seconds.
      for (const char* a : kAnswers) c.keys += std::string(*a ? a : h) + "\r";
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Connects spread over a few seconds.
    const double spread = quick_ ? 1.0 : 3.0;
    Clock::time_point t0 = Clock::now();
    int next = 0;
    Clock::time_point give_up = t0 + std::chrono::seconds(60);
    while (Clock::now() < give_up) {
      Clock::time_point now = Clock::now();
      // Caller i is due at spread * i / n: of 1000 over 3 seconds, number 500 comes at 1.5 s. The
      // inner loop catches up when a Pump took longer than the gap between two callers.
      while (next < n_ && Seconds(t0, now) >= spread * next / n_) {
        Connect(callers_[std::size_t(next)], next, to);
        ++next;
      }
      // Failed callers count as settled, so one bad call doesn't hold the run for the whole
      // minute.
      if (next == n_ && Count(Caller::Phase::kAtForm) + Count(Caller::Phase::kFailed) == n_) break;
      Pump(2);
    }
    for (Caller& c : callers_)
      if (c.phase != Caller::Phase::kAtForm) Fail(c, "no form within 60 s");
    Percentiles(&Caller::latency, f.p50, f.p99);
    Percentiles(&Caller::form_latency, f.form_p50, f.form_p99);

    // All at the form, waiting: what idle costs.
    PumpFor(1.0);
    Usage before = Measure(board_, true);
    f.rss_kb = before.rss_kb;
    f.pss_kb = before.pss_kb;
    f.board_pss_kb = before.board_pss_kb;
    f.board_fds = before.board_fds;
    f.door_fds = before.door_fds;
    const double idle = quick_ ? 3.0 : 10.0;
    Clock::time_point i0 = Clock::now();
    // The sockets are still served while idle is measured, so anything the doors send or ask is
    // taken and answered.
    PumpFor(idle);
    Usage after = Measure(board_, false);
    // 0.05 s of CPU over 10 s is 0.5 % of one core. The divisor is the time that really passed, as
    // PumpFor may run a little over.
    f.idle_pct = 100.0 * (after.cpu - before.cpu) / Seconds(i0, Clock::now());

    // All type their answers at 10 keys a second, each a tenth of a
    // second apart from his neighbours; the last Enter (which ends the
    // form) is held back, so the figure is the keys' alone.
    Clock::time_point k0 = Clock::now();
    for (int i = 0; i < n_; ++i) {
      Caller& c = callers_[std::size_t(i)];
      if (c.phase != Caller::Phase::kAtForm) continue;
      c.phase = Caller::Phase::kTyping;
      // The first keys are spread over one key interval, a tenth of a second: with 100 callers,
      // number 50 starts 50 ms in. The doors are then woken evenly and not all in one burst.
      c.next_key = k0 + std::chrono::microseconds(long(1e6 / kKeysPerSecond * i / n_));
    }
    Usage k_before = Measure(board_, false);
    long keys = 0;
    for (;;) {
      Clock::time_point now = Clock::now();
      bool any = false;
      for (Caller& c : callers_) {
        // The `+ 1` leaves the last Enter unsent, so no door ends before k_after is read and takes
        // its CPU time out of the sum.
        if (c.phase != Caller::Phase::kTyping || c.typed + 1 >= c.keys.size()) continue;
        any = true;
        if (now < c.next_key) continue;
        c.out += c.keys[c.typed++];
        ++keys;
        // Counted from when the key was due, not from now, so a late round is made up for and the
        // average rate holds.
        c.next_key += std::chrono::microseconds(long(1e6 / kKeysPerSecond));
        Flush(c);
      }
      if (!any) break;
      Pump(1);
    }
    PumpFor(0.5);  // the last keys' echoes
    Usage k_after = Measure(board_, false);
    f.us_per_key = keys ? 1e6 * (k_after.cpu - k_before.cpu) / double(keys) : 0;

    // The last Enter: every door writes its report and ends.
    for (Caller& c : callers_) {
      if (c.phase != Caller::Phase::kTyping) continue;
      c.out += c.keys[c.typed++];
      Flush(c);
    }
    Clock::time_point end_by = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end_by && Count(Caller::Phase::kTyping) > 0) Pump(5);
    for (Caller& c : callers_)
      if (c.phase == Caller::Phase::kTyping) Fail(c, "not disconnected after the form");
    // Has to come before the working directory, with the log and the reports in it, is removed
    // below.
    CheckReports(dir);

    kill(board_, SIGTERM);
    int status;
    waitpid(board_, &status, 0);
    for (Caller& c : callers_) {
      if (c.phase != Caller::Phase::kFailed) continue;
      ++f.failed;
      if (f.failures.size() < 300) f.failures += c.handle + ": " + c.why + "; ";
    }
    for (Caller& c : callers_)
      if (c.fd >= 0) close(c.fd);
    close(ep_);
    std::system(("rm -rf " + work_).c_str());
    return true;
  }

 private:
  // Picks from the sorted values without interpolation: of 1000 the p50 is index 500 and the p99
  // index 990, while of 10 the p99 is index 9, simply the slowest. With no values at all the
  // results keep what they had.
  void Percentiles(double Caller::*what, double& p50, double& p99) const {
    std::vector<double> v;
    for (const Caller& c : callers_)
      if (c.*what >= 0) v.push_back(c.*what);
    std::sort(v.begin(), v.end());
    if (v.empty()) return;
    p50 = v[v.size() / 2];
    p99 = v[std::min(v.size() - 1, std::size_t(double(v.size()) * 0.99))];
  }

  int Count(Caller::Phase p) const {
    return int(std::count_if(callers_.begin(), callers_.end(), [p](const Caller& c) { return c.phase == p; }));
  }

  void Connect(Caller& c, int index, const sockaddr_in& to) {
    c.connect_at = Clock::now();
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) return Fail(c, std::string("socket: ") + std::strerror(errno));
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Each caller from an address of his own (127.1.x.y), as callers on
    // the network are: the board's limit of calls per address holds.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // 200 callers share a third byte and differ in the last one, which runs from 1 to 200 and so
    // stays clear of 0 and 255. Caller 250 gets third byte 1 and last byte 51. Linux takes all of
    // 127/8 as local, so nothing has to be configured for this.
    from.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | (unsigned(index) / 200 << 8) | (unsigned(index) % 200 + 1));
    if (bind(c.fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
      return Fail(c, std::string("bind: ") + std::strerror(errno));
    // The socket doesn't block, so EINPROGRESS is the normal answer. A connection refused later
    // shows up as an error from recv in Read.
    if (connect(c.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
      return Fail(c, std::string("connect: ") + std::strerror(errno));
    c.phase = Caller::Phase::kHandle;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.ptr = &c;
    epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
  }

  // Sends what the socket takes at once. The rest stays in `out`, in order, and goes with the next
  // Flush, after a read or a typed key.
  void Flush(Caller& c) {
    while (!c.out.empty() && c.fd >= 0) {
      ssize_t w = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w <= 0) return;
      c.out.erase(0, std::size_t(w));
    }
  }

  void Read(Caller& c) {
    char buf[16384];
    for (;;) {
      ssize_t r = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      // Leaving on EINTR loses nothing: epoll is level-triggered here and reports the socket again
      // while bytes are waiting.
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) break;
      if (r <= 0) {
        epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
        c.fd = -1;
        // The only way to kDone: the far side hangs up after the last Enter. A close at any other
        // moment is a failure, with the end of the screen as its reason.
        if (c.phase == Caller::Phase::kTyping && c.typed == c.keys.size()) {
          c.phase = Caller::Phase::kDone;
        } else {
          Fail(c, "disconnected early: " + Printable(c.tail));
        }
        return;
      }
      std::string data;
      Clock::time_point now = Clock::now();
      Take(c, buf, std::size_t(r), data, now);
      c.tail += data;
      if (c.phase == Caller::Phase::kHandle && c.tail.find(kHandlePrompt) != std::string::npos) {
        c.out += c.handle + "\r\n";
        c.phase = Caller::Phase::kForm;
        // Set only after Take has gone through the bytes that held the prompt, so the echo window
        // starts empty with what comes after them.
        c.await_door = true;
        c.tail.clear();
      } else if (c.phase == Caller::Phase::kForm && c.tail.find(kFormStart) != std::string::npos) {
        c.form_latency = Seconds(c.connect_at, now);
        c.phase = Caller::Phase::kAtForm;
      }
      // Cut only after both searches, so no whole pattern is lost. The 64 bytes kept are more than
      // enough to join a split one, as the longer pattern has 15.
      if (c.tail.size() > 256) c.tail.erase(0, c.tail.size() - 64);
    }
    Flush(c);
  }

  static std::string Printable(const std::string& s) {
    std::string out;
    for (char ch : s.substr(s.size() > 80 ? s.size() - 80 : 0)) out += (ch >= 32 && ch < 127) ? ch : '.';
    return out;
  }

  void Pump(int ms) {
    epoll_event evs[256];
    // Takes up to 256 sockets a call; others that are ready come with the next one. It returns
    // early when something arrives, so `ms` is only the longest wait.
    int k = epoll_wait(ep_, evs, 256, ms);
    for (int i = 0; i < k; ++i) Read(*static_cast<Caller*>(evs[i].data.ptr));
  }

  void PumpFor(double s) {
    Clock::time_point end = Clock::now() + std::chrono::microseconds(long(s * 1e6));
    while (Clock::now() < end) Pump(20);
  }

  // Each call logged with a whole report of its own caller's.
  void CheckReports(const std::string& dir) {
    // Maps handle to report file. If a handle is logged more than once, the last line that passes
    // the tests below counts.
    std::map<std::string, std::string> report_of;
    std::istringstream log(ReadFile(dir + "/calls.log"));
    std::string line;
    while (std::getline(log, line)) {
      std::size_t h = line.find(" handle \"");
      std::size_t r = line.find(" report reports/");
      if (h == std::string::npos || r == std::string::npos || line.find(" level 0 ") == std::string::npos) continue;
      // 9 is the length of the text before the handle and 16 that of the one before the file name,
      // slash included, so both cuts begin right at the value.
      std::string handle = line.substr(h + 9, line.find('"', h + 9) - h - 9);
      std::size_t end = line.find(' ', r + 16);
      report_of[handle] = line.substr(r + 16, end == std::string::npos ? end : end - r - 16);
    }
    for (Caller& c : callers_) {
      if (c.phase != Caller::Phase::kDone) continue;
      auto it = report_of.find(c.handle);
      if (it == report_of.end()) {
        Fail(c, "no report in calls.log");
        continue;
      }
      // A report that is logged but can't be read comes back empty and so fails the test for the
      // handle.
      std::string text = ReadFile(dir + "/reports/" + it->second);
      std::string upper = c.handle;
      for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      // The end marks are looked for as well as the handle, so a report broken off halfway doesn't
      // pass.
      bool closed = text.find("\r\n`----") != std::string::npos && text.find("\xef\r\n") != std::string::npos;
      if (text.find("hANDLE   : " + upper + "\r\n") == std::string::npos || !closed)
        Fail(c, "report " + it->second + " not whole or not his");
    }
  }

  int n_;
  bool quick_;
  std::string work_;
  int board_ = -1;
  int ep_ = -1;
  std::vector<Caller> callers_;
};

std::string Ratio(double v, double base) {
  // With a base of 0, as when nobody at N = 10 was measured, there is nothing to compare with and
  // no division is made.
  if (base <= 0) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%.2fx", v / base);
  return b;
}

// The format must take exactly one double; a result over 63 characters is cut.
std::string Fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {10, 100, 1000};
  // The first run is the base of every ratio and the table's labels call it N=10, so 10 is put in
  // front when another size was given first: "1000" runs 10 and then 1000.
  if (sizes[0] != 10) sizes.insert(sizes.begin(), 10);
  // The callers' sockets are this program's.
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  // Each caller holds a descriptor here, and the limit passes through fork and exec to the board,
  // which needs room for its side of the calls too.
  r.rlim_cur = r.rlim_max;
  setrlimit(RLIMIT_NOFILE, &r);
  signal(SIGPIPE, SIG_IGN);

  std::vector<Figures> all;
  for (int n : sizes) {
    Figures f;
    std::fprintf(stderr, "board_scale: %d callers...\n", n);
    // A new Run for each size, so callers, board and working directory start afresh.
    if (!Run(n, quick).Go(f)) {
      std::fprintf(stderr, "board_scale: the run with %d nodes could not start\n", n);
      return 1;
    }
    all.push_back(f);
  }
  // Taken only once the vector has stopped growing, as push_back could move the element away from
  // under the reference.
  const Figures& base = all[0];
  std::printf("connect: to the door's first byte after the handle line\n");
  std::printf("%-6s %-10s %-18s %-18s %-22s %-22s %-18s %-22s %-16s\n", "N", "failed", "p50 s", "p99 s",
              "RSS MB (board+doors)", "PSS MB (board+doors)", "idle % core", "CPU us/key", "fds board/doors");
  for (const Figures& f : all) {
    std::printf("%-6d %-10d %-18s %-18s %-22s %-22s %-18s %-22s %ld/%ld\n", f.n, f.failed,
                (Fmt("%.3f", f.p50) + " " + Ratio(f.p50, base.p50)).c_str(),
                (Fmt("%.3f", f.p99) + " " + Ratio(f.p99, base.p99)).c_str(),
                (Fmt("%.1f", double(f.rss_kb) / 1024) + " " + Ratio(double(f.rss_kb), double(base.rss_kb))).c_str(),
                (Fmt("%.1f", double(f.pss_kb) / 1024) + " " + Ratio(double(f.pss_kb), double(base.pss_kb))).c_str(),
                (Fmt("%.3f", f.idle_pct) + " " + Ratio(f.idle_pct, base.idle_pct)).c_str(),
                (Fmt("%.1f", f.us_per_key) + " " + Ratio(f.us_per_key, base.us_per_key)).c_str(), f.board_fds,
                f.door_fds);
    std::printf("       connect to the form's first field (the title held 3 s before it): p50 %.3f s, p99 %.3f s\n",
                f.form_p50, f.form_p99);
    std::printf("       board alone: PSS %.1f MB, %ld descriptors; per door: PSS %.2f MB, %.1f descriptors\n",
                double(f.board_pss_kb) / 1024, f.board_fds, double(f.pss_kb - f.board_pss_kb) / 1024 / f.n,
                double(f.door_fds) / f.n);
    if (f.failed) std::printf("       failed: %s\n", f.failures.c_str());
  }
  // The size given last, which is the largest only when the sizes were given in rising order.
  const Figures& top = all.back();
  auto row = [&](const std::string& name, const std::string& v, const std::string& anchor, const std::string& ratio,
                 const std::string& goal, bool met) {
    std::printf("@row\t%s (board_scale)\t%s\t%s\t%s\t%s\t%s\n", name.c_str(), v.c_str(), anchor.c_str(),
                ratio.c_str(), goal.c_str(), met ? "met" : "missed");
  };
  std::string at = "N=" + std::to_string(top.n);
  int failed = 0;
  // The goal is for every size, so the verdict adds up all runs, while the row shows the numbers
  // of the last one.
  for (const Figures& f : all) failed += f.failed;
  row("calls failed (no form or no whole report), " + at, std::to_string(top.failed) + " of " + std::to_string(top.n),
      std::to_string(base.failed) + " of 10 (N=10)", "-", "0 failed at every N", failed == 0);
  row("connect to the door's first byte p99, " + at, Fmt("%.3f s", top.p99), Fmt("%.3f s (N=10)", base.p99), Ratio(top.p99, base.p99),
      "< 3x and < 1 s", top.p99 < 1.0 && top.p99 < 3 * base.p99);
  row("idle CPU of all doors and the board, " + at, Fmt("%.3f %% of a core", top.idle_pct),
      Fmt("%.3f %% (N=10)", base.idle_pct), Ratio(top.idle_pct, base.idle_pct), "< 2 % of a core",
      top.idle_pct < 2.0);
  row("total PSS, board and doors, " + at, Fmt("%.0f MB", double(top.pss_kb) / 1024),
      Fmt("%.1f MB (N=10)", double(base.pss_kb) / 1024), Ratio(double(top.pss_kb), double(base.pss_kb)), "< 3 GB",
      double(top.pss_kb) < 3.0 * 1024 * 1024);
  row("CPU per key typed, " + at, Fmt("%.1f us", top.us_per_key), Fmt("%.1f us (N=10)", base.us_per_key),
      Ratio(top.us_per_key, base.us_per_key), "< 1.5x of N=10", top.us_per_key < 1.5 * base.us_per_key);
  return 0;
}
