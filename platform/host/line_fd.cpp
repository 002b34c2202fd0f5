// The descriptor-backed host line, and fd:N (a socket or tty that a Linux
// BBS hands over).
#include "line_fd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/descriptors.h"

namespace pc {

namespace {

// How long Close may wait for the host to take what is still queued.
constexpr int kCloseFlushMillis = 1000;
constexpr int kPtySettleMillis = 10;

int SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

void SetModemBit(int fd, int bit, bool on) { ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit); }

std::int64_t MonotonicMillis() { return HostMonotonicMicros() / 1000; }

}  // namespace

bool IsSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool MakeRawTty(int fd, termios* saved) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  if (saved) *saved = t;
  cfmakeraw(&t);
  // The modem lines are read through TIOCMGET; DCD must not gate reads.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CRTSCTS | HUPCL);
  t.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, 0 only at hang-up
  t.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

FdLine::FdLine(const FdLineSetup& setup) : setup_(setup) {
  saved_in_flags_ = SetNonBlocking(setup_.in_fd);
  if (setup_.out_fd != setup_.in_fd) saved_out_flags_ = SetNonBlocking(setup_.out_fd);
  if (setup_.kind == FdKind::kTty || (setup_.kind == FdKind::kStream && isatty(setup_.in_fd))) {
    termios_saved_ = MakeRawTty(setup_.in_fd, &saved_termios_);
  }
  if (setup_.kind == FdKind::kTty) {
    int bits = 0;
    modem_lines_ = ioctl(setup_.in_fd, TIOCMGET, &bits) == 0;
    ReadModemLines();
  }
  // A write to a pipe or pty nobody reads must come back as EPIPE, not end
  // the process.
  if (setup_.kind != FdKind::kSocket) signal(SIGPIPE, SIG_IGN);
  if (setup_.kind == FdKind::kPty) CheckPtySlave();
  if (setup_.telnet && setup_.telnet_offer) {
    codec_.Start(replies_);
    asked_at_ = HostMonotonicMicros();
  }
  if (setup_.telnet && !setup_.telnet_offer) codec_.Adopt();
}

// A client that never answers DO NAWS (a raw TCP one) is waited for no
// longer than any other question's answer. Timed on the host's clock: the
// answer comes over the host's network whatever the machine's clock does.
bool FdLine::Learning() const {
  return setup_.telnet && up_ && codec_.WindowSizePending() && HostMonotonicMicros() - asked_at_ < kAnswerMicros;
}

FdLine::~FdLine() { Close(); }

std::size_t FdLine::Read(u8* buf, std::size_t limit) {
  return in_.Take(buf, limit);
}

bool FdLine::Write(const u8* data, std::size_t n) {
  if (!up_) return true;
  if (out_.empty()) held_since_ = HostMonotonicMicros();
  // A UART hands over one byte at a time.
  if (n == 1 && data[0] != telnet::kIac) {
    out_ += char(data[0]);
    return out_.size() < kOutCapacity;
  }
  if (setup_.telnet) {
    telnet::Codec::Encode(data, n, out_);
  } else {
    out_.append(reinterpret_cast<const char*>(data), n);
  }
  return CanWrite();
}

bool FdLine::CanWrite() const { return !up_ || out_.size() < kOutCapacity; }

LineSignals FdLine::Signals() const {
  LineSignals s;
  s.carrier = up_ && (!modem_lines_ || dcd_);
  s.clear_to_send = CanWrite() && (!modem_lines_ || cts_);
  s.data_set_ready = !modem_lines_ || dsr_;
  s.ring = modem_lines_ && ri_;
  return s;
}

void FdLine::SetDtr(bool on) {
  if (dtr_ && !on) {
    Hangup();
  } else if (!dtr_ && on && modem_lines_ && open_) {
    SetModemBit(setup_.in_fd, TIOCM_DTR, true);
  }
  dtr_ = on;
}

void FdLine::SetRts(bool on) {
  if (modem_lines_ && open_) SetModemBit(setup_.in_fd, TIOCM_RTS, on);
}

// While it has something to send now, a line with two descriptors waits on
// the one it writes.
int FdLine::FdFor(bool sending) const {
  return (sending && setup_.out_fd != setup_.in_fd) ? setup_.out_fd : setup_.in_fd;
}

int FdLine::PollFd() const { return open_ ? FdFor(!replies_.empty() || SendDue()) : -1; }

short FdLine::PollEvents() const {
  if (!open_ || !up_) return 0;
  bool sending = !replies_.empty() || SendDue();
  int fd = FdFor(sending);
  short ev = 0;
  if (fd == setup_.in_fd && in_.Size() < kInCapacity) ev |= POLLIN;
  if (fd == setup_.out_fd && sending) ev |= POLLOUT;
  // The caller's hang-up wakes the door even while it reads nothing.
  if (setup_.kind == FdKind::kSocket) ev |= POLLRDHUP;
  return ev;
}

// Without a poll of the machine's: as if the descriptor were ready for
// everything, the caller's hang-up asked of the socket itself, and then
// whatever waits is sent.
void FdLine::Service() {
  if (!open_) return;
  short revents = POLLIN | POLLOUT;
  if (up_ && setup_.kind == FdKind::kSocket && PeerClosed()) revents |= POLLRDHUP;
  ServiceReady(revents);
  if (open_) Flush();
}

bool FdLine::SendDue() const {
  if (out_.empty()) return false;
  return flush_wanted_ || out_.size() >= kSendAt || HostMonotonicMicros() - held_since_ >= kHoldMicros;
}

// After the machine's poll: only what the descriptor said it is ready for.
void FdLine::ServiceReady(short revents) {
  if (!open_) return;
  if (setup_.kind == FdKind::kPty) CheckPtySlave();
  if (modem_lines_) ReadModemLines();
  if (!up_) return;
  if (setup_.kind == FdKind::kSocket && (revents & (POLLRDHUP | POLLHUP | POLLERR))) {
    // As a modem's DCD drops while bytes still sit in its UART: a caller
    // who has hung up is gone now, not once his backlog has been read.
    // What fits in the line stays readable; the rest is dropped.
    Fill();
    Lost();
    return;
  }
  if (revents & POLLOUT) Flush();
  if (revents & (POLLIN | POLLHUP | POLLERR)) Fill();
  if (!replies_.empty()) SendQueue(replies_);  // the answers to what came in
}

void FdLine::BeforeBlock() {
  if (!open_ || !up_ || out_.empty()) return;
  Flush();
  // What the host did not take goes as soon as it can.
  flush_wanted_ = !out_.empty();
}

void FdLine::CheckPtySlave() {
  // The master reports a hang-up while no one has the slave open.
  pollfd p{setup_.in_fd, POLLIN, 0};
  bool connected = poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
  if (up_ && !connected) {
    out_.clear();
    replies_.clear();
  }
  up_ = connected;
}

void FdLine::Fill() {
  if (!up_) return;
  if (in_.pos > 0 && in_.pos * 2 >= in_.bytes.size()) {
    in_.bytes.erase(0, in_.pos);
    in_.pos = 0;
  }
  std::size_t room = kInCapacity - std::min(kInCapacity, in_.Size());
  if (room == 0) return;
  // Decoding only shrinks, so reading `room` bytes never overfills.
  u8 buf[kInCapacity];
  ssize_t r = read(setup_.in_fd, buf, room);
  if (r > 0) {
    if (setup_.telnet) {
      codec_.Decode(buf, std::size_t(r), in_.bytes, replies_);
    } else {
      in_.bytes.append(reinterpret_cast<const char*>(buf), std::size_t(r));
    }
  } else if (r == 0) {
    Lost();
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    if (setup_.kind == FdKind::kPty && errno == EIO) {
      up_ = false;  // the slave closed; a new caller may open it again
      out_.clear();
      replies_.clear();
    } else {
      Lost();
    }
  }
}

void FdLine::Flush() {
  if (SendQueue(replies_)) SendQueue(out_);
  if (out_.empty()) flush_wanted_ = false;
}

// Sends as much of `queue` as the host takes now; true when all went.
bool FdLine::SendQueue(std::string& queue) {
  while (up_ && !queue.empty()) {
    ssize_t w = setup_.kind == FdKind::kSocket ? send(setup_.out_fd, queue.data(), queue.size(), MSG_NOSIGNAL)
                                               : write(setup_.out_fd, queue.data(), queue.size());
    if (w > 0) {
      queue.erase(0, std::size_t(w));
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else if (setup_.kind == FdKind::kPty && w < 0 && errno == EIO) {
      up_ = false;
      out_.clear();
      replies_.clear();
    } else {
      Lost();
    }
  }
  return queue.empty();
}

// The peer has closed its side (or the connection failed), whatever is
// still unread.
bool FdLine::PeerClosed() const {
  pollfd p{setup_.in_fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// The connection is gone for good: queued output goes nowhere; what came
// in before stays readable.
void FdLine::Lost() {
  up_ = false;
  out_.clear();
  replies_.clear();
  if (setup_.kind == FdKind::kSocket || setup_.kind == FdKind::kPty) CloseFds();
}

void FdLine::Hangup() {
  if (!open_) return;
  if (modem_lines_) {
    // A real modem line: the modem hangs up; carrier follows its DCD.
    SetModemBit(setup_.in_fd, TIOCM_DTR, false);
    return;
  }
  if (!up_) return;
  std::int64_t deadline = MonotonicMillis() + kCloseFlushMillis;
  FlushUntil(deadline);
  if (setup_.kind == FdKind::kPty) WaitForSlaveToRead(deadline);
  if (setup_.kind == FdKind::kSocket) {
    // An orderly end: our data, then FIN. Closing with unread input would
    // reset the connection, and a reset can cost the caller the last bytes.
    shutdown(setup_.in_fd, SHUT_WR);
    char sink[4096];
    while (read(setup_.in_fd, sink, sizeof sink) > 0) {
    }
    shutdown(setup_.in_fd, SHUT_RDWR);
  }
  Lost();
}

void FdLine::FlushUntil(std::int64_t deadline) {
  for (;;) {
    Flush();
    if (!up_ || (out_.empty() && replies_.empty())) return;
    std::int64_t left = deadline - MonotonicMillis();
    if (left <= 0) return;
    pollfd p{setup_.out_fd, POLLOUT, 0};
    poll(&p, 1, int(left));
  }
}

// Closing the master throws away what the slave has not read yet, so give
// the caller's side its time. Bytes written to the master reach the slave's
// queue a moment later (the kernel passes them on from a work queue), so
// the count is only trusted after a short settling time.
void FdLine::WaitForSlaveToRead(std::int64_t deadline) {
  char name[128];
  if (ptsname_r(setup_.in_fd, name, sizeof name) != 0) return;
  int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return;
  poll(nullptr, 0, kPtySettleMillis);
  int queued = 0;
  while (ioctl(slave, FIONREAD, &queued) == 0 && queued > 0 && MonotonicMillis() < deadline) {
    poll(nullptr, 0, kPtySettleMillis);
  }
  close(slave);
}

void FdLine::ReadModemLines() {
  int bits = 0;
  if (!open_ || ioctl(setup_.in_fd, TIOCMGET, &bits) != 0) return;
  dcd_ = bits & TIOCM_CAR;
  cts_ = bits & TIOCM_CTS;
  dsr_ = bits & TIOCM_DSR;
  ri_ = bits & TIOCM_RNG;
}

void FdLine::CloseFds() {
  if (!open_) return;
  open_ = false;
  if (termios_saved_) {
    // Leaving the door does not end the call, as on DOS: the last close
    // must not drop DTR.
    termios t = saved_termios_;
    if (setup_.kind == FdKind::kTty) t.c_cflag &= ~HUPCL;
    tcsetattr(setup_.in_fd, TCSANOW, &t);
  }
  // The descriptions may be shared with the program that handed them over.
  if (saved_in_flags_ >= 0) fcntl(setup_.in_fd, F_SETFL, saved_in_flags_);
  if (saved_out_flags_ >= 0) fcntl(setup_.out_fd, F_SETFL, saved_out_flags_);
  if (setup_.owns_fds) {
    host::CloseWatchedFd(setup_.in_fd);
    if (setup_.out_fd != setup_.in_fd) host::CloseWatchedFd(setup_.out_fd);
  }
}

void FdLine::Close() {
  if (!open_) return;
  std::int64_t deadline = MonotonicMillis() + kCloseFlushMillis;
  FlushUntil(deadline);
  if (setup_.kind == FdKind::kPty && up_) WaitForSlaveToRead(deadline);
  CloseFds();
}

std::unique_ptr<HostLine> OpenFdLine(int fd, bool raw, std::string& error, bool offer) {
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
    error = "descriptor " + std::to_string(fd) + " is not open";
    return nullptr;
  }
  FdLineSetup s;
  s.in_fd = s.out_fd = fd;
  if (IsSocket(fd)) {
    s.kind = FdKind::kSocket;
    s.telnet = !raw;
    // An echo must not wait for the caller's acknowledgement of the last
    // one (the line sends what it holds in one write anyway). A socket that
    // is not TCP refuses this, which is as good.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    s.telnet_offer = offer;
  } else if (isatty(fd)) {
    s.kind = FdKind::kTty;
  } else {
    s.kind = FdKind::kStream;
  }
  return std::make_unique<FdLine>(s);
}

}  // namespace pc
