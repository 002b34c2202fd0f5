// quillon-spy: the sysop's console of a door that runs without a terminal
// (under quillon-board, or with QUILLON_SPY set). Shows the door's local
// screen in this terminal and types the keys pressed here as the local
// keyboard's: the status bar, the hot keys, chat and hang-up all work.
// Ctrl-] detaches; the door goes on.
//
//   quillon-spy PATH
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Connects to a door's console socket and passes bytes both ways: screen output goes to stdout
// unchanged, while keys and the window size go to the door as small frames. After the greeting is
// accepted, signals are turned into a readable descriptor and the terminal is made raw, in that
// order. One poll loop then serves the socket, the keyboard and the signals. Once the terminal may
// be raw, every way out goes through Leave, which gives it back its saved settings.
constexpr unsigned char kDetachKey = 0x1D;  // Ctrl-]
// Applies to each wait for a byte of the greeting, not to the greeting as a whole.
constexpr int kGreetingMillis = 5000;

termios g_saved;
// True only while g_saved holds settings that must be put back; RestoreTerminal clears it, so a
// second call does nothing.
bool g_raw = false;

void RestoreTerminal() {
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  g_raw = false;
}

// write() may take only part of the data, so the loop goes on from where it stopped.
bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

// MSG_NOSIGNAL turns a closed connection into an error return. A SIGPIPE would end the program
// with the terminal still raw.
bool SendAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

// 25 by 80 stands when stdout is no terminal or reports a zero size.
void TerminalSize(int& rows, int& cols) {
  winsize ws{};
  rows = 25, cols = 80;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) rows = ws.ws_row, cols = ws.ws_col;
}

// Five bytes: W, then rows and columns, each with the high byte first. 50 rows by 300 columns
// gives 00 32 01 2C in hex after the W.
std::string SizeFrame() {
  int rows, cols;
  TerminalSize(rows, cols);
  std::string f = "W";
  for (int v : {rows, cols}) {
    f += char((v >> 8) & 0xFF);
    f += char(v & 0xFF);
  }
  return f;
}

// The length is a single byte, so longer input is split: 600 bytes become frames of 255, 255 and
// 90.
std::string KeyFrames(const char* p, std::size_t n) {
  std::string out;
  while (n > 0) {
    std::size_t part = n > 255 ? 255 : n;
    out += 'K';
    out += char(part);
    out.append(p, part);
    p += part;
    n -= part;
  }
  return out;
}

// The door's first line: "QSPY OK" or "QSPY NO <why>". Read a byte at a
// time so no screen byte after it is taken.
bool ReadGreeting(int fd, std::string& line) {
  line.clear();
  while (line.size() < 512) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kGreetingMillis) <= 0) return false;
    char c;
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// The terminal as the door's screen left it, with our own line below.
void Leave(const char* why) {
  // Comes first, so that the text below is printed with the terminal's normal settings.
  RestoreTerminal();
  int rows, cols;
  TerminalSize(rows, cols);
  // Resets colours and cursor shape, shows the cursor, and goes to the bottom row, where the line
  // feed scrolls the screen up for the message.
  std::string s = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[" + std::to_string(rows) + ";1H\r\n";
  WriteAll(STDOUT_FILENO, s.data(), s.size());
  std::fprintf(stderr, "quillon-spy: %s\n", why);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("usage: quillon-spy PATH\n"
               "  shows the local screen of the door whose console is at PATH (QUILLON_SPY, or\n"
               "  BOARDDIR/nodes/<n>/spy under quillon-board --spy); keys go to the door as the\n"
               "  sysop's; Ctrl-] detaches.\n",
               stderr);
    return 2;
  }
  std::string path = argv[1];
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // A length equal to the array is refused too, as the copy below includes the final NUL.
  if (path.size() >= sizeof a.sun_path) {
    std::fprintf(stderr, "quillon-spy: the path %s is too long for a socket\n", path.c_str());
    return 1;
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::fprintf(stderr, "quillon-spy: no door's console at %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  std::string greeting;
  if (!ReadGreeting(fd, greeting)) {
    std::fprintf(stderr, "quillon-spy: the door at %s did not answer\n", path.c_str());
    return 1;
  }
  if (greeting.rfind("QSPY NO ", 0) == 0) {
    std::fprintf(stderr, "quillon-spy: refused: %s\n", greeting.c_str() + 8);
    return 1;
  }
  if (greeting != "QSPY OK") {
    std::fprintf(stderr, "quillon-spy: %s is not a door's console\n", path.c_str());
    return 1;
  }

  // Blocked before the terminal turns raw, so none of these signals can end the program without
  // restoring it. They are read from sig_fd in the loop.
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : {SIGWINCH, SIGTERM, SIGINT, SIGHUP}) sigaddset(&mask, s);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int sig_fd = signalfd(-1, &mask, SFD_CLOEXEC);

  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved) == 0) {
    termios t = g_saved;
    // Without these, Enter arrives as a plain CR and Ctrl-S, Ctrl-Q and Ctrl-C reach the door as
    // keys instead of acting on this terminal.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    g_raw = tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0;
  }
  if (!SendAll(fd, SizeFrame())) {
    Leave("the door went away");
    return 0;
  }

  bool keys_open = true;
  for (;;) {
    // poll() skips a negative descriptor. After the end of the keyboard input this keeps stdin
    // from waking the loop again and again.
    pollfd p[3] = {{fd, POLLIN, 0}, {keys_open ? STDIN_FILENO : -1, POLLIN, 0}, {sig_fd, POLLIN, 0}};
    if (poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Tests for any event, since a hang-up or error may come without POLLIN; recv() then tells
    // which it was.
    if (p[0].revents) {
      char buf[16384];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Leave("the door has ended");
        return 0;
      }
      if (!WriteAll(STDOUT_FILENO, buf, std::size_t(n))) break;
    }
    if (p[1].revents) {
      char buf[1024];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        keys_open = false;  // no more keys; go on showing the screen
      } else {
        // Keys typed before Ctrl-] still go to the door, those after it are dropped: with a, b,
        // Ctrl-], c in one read, keys is 2.
        const char* end = static_cast<const char*>(std::memchr(buf, kDetachKey, std::size_t(n)));
        std::size_t keys = end ? std::size_t(end - buf) : std::size_t(n);
        if (keys && !SendAll(fd, KeyFrames(buf, keys))) {
          Leave("the door has ended");
          return 0;
        }
        if (end) {
          Leave("detached; the door goes on");
          return 0;
        }
      }
    }
    if (sig_fd >= 0 && p[2].revents) {
      signalfd_siginfo si;
      if (read(sig_fd, &si, sizeof si) == ssize_t(sizeof si)) {
        // A resize only sends the new size; the other three signals end the session here.
        if (si.ssi_signo != SIGWINCH) {
          Leave("ended; the door goes on");
          return 0;
        }
        SendAll(fd, SizeFrame());
      }
    }
  }
  Leave("the connection to the door failed");
  return 1;
}
