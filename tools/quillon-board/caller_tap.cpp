// The tap's two directions, each holding at most kBacklogMax bytes: when
// one side does not take what the other sends, the tap stops reading the
// other, so a slow caller slows the door and never the board. An end on one
// side is passed on to the other once what was on its way has gone.
#include "tools/quillon-board/caller_tap.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace board {
namespace {

constexpr std::size_t kTapBacklog = 64 * 1024;
// After the board's last byte, how long his client may take to close.
constexpr Millis kCallerCloseMillis = 10000;

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

}  // namespace

CallerTap::CallerTap(int caller_fd, std::string& error) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) {
    error = std::string("cannot make a socket pair for the caller: ") + std::strerror(errno);
    return;
  }
  caller_ = caller_fd;
  board_end_ = sv[0];
  pair_ = sv[1];
  caller_telnet_.Adopt();
}

CallerTap::~CallerTap() { CloseAll(); }

void CallerTap::CloseAll() {
  if (caller_ >= 0) close(caller_);
  if (pair_ >= 0) close(pair_);
  caller_ = pair_ = -1;
}

void CallerTap::Want(std::vector<pollfd>& fds) const {
  if (caller_ >= 0) {
    short ev = 0;
    if (!caller_eof_ && to_board_.size() < kTapBacklog) ev |= POLLIN;
    if (!to_caller_.empty()) ev |= POLLOUT;
    fds.push_back({caller_, ev, 0});
  }
  if (pair_ >= 0) {
    short ev = 0;
    if (!board_eof_ && to_caller_.size() < kTapBacklog) ev |= POLLIN;
    if (!to_board_.empty()) ev |= POLLOUT;
    fds.push_back({pair_, ev, 0});
  }
}

bool CallerTap::Flush(int fd, std::string& out) {
  while (!out.empty()) {
    ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out.erase(0, std::size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

void CallerTap::FromCaller(Millis now) {
  char buf[8192];
  while (!caller_eof_ && to_board_.size() < kTapBacklog) {
    ssize_t n = recv(caller_, buf, std::min(sizeof buf, kTapBacklog - to_board_.size()), MSG_DONTWAIT);
    if (n > 0) {
      to_board_.append(buf, std::size_t(n));
      // His window, for the recording; the door answers his telnet itself.
      std::string data, reply;
      caller_telnet_.Decode(reinterpret_cast<const pc::u8*>(buf), std::size_t(n), data, reply);
      if (recording_) recording_->Window(caller_telnet_.WindowColumns(), caller_telnet_.WindowRows(), now);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    caller_eof_ = true;  // hung up (or the connection broke)
    if (n < 0) to_caller_.clear();
  }
}

void CallerTap::FromBoard(Millis now) {
  char buf[8192];
  while (!board_eof_ && to_caller_.size() < kTapBacklog) {
    ssize_t n = recv(pair_, buf, std::min(sizeof buf, kTapBacklog - to_caller_.size()), MSG_DONTWAIT);
    if (n > 0) {
      to_caller_.append(buf, std::size_t(n));
      if (recording_) {
        std::string text;
        Strip(buf, std::size_t(n), text);
        recording_->Output(text, now);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    board_eof_ = true;
  }
}

// The door's telnet commands are for his client, not his screen: an
// escaped IAC is a byte of text, every other command is left out.
void CallerTap::Strip(const char* in, std::size_t n, std::string& text) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    switch (strip_) {
      case Telnet::kData:
        if (b == kIac) {
          strip_ = Telnet::kIac;
        } else {
          text += char(b);
        }
        break;
      case Telnet::kIac:
        if (b == kIac) {
          text += char(b);
          strip_ = Telnet::kData;
        } else if (b >= kWill && b <= kDont) {
          strip_ = Telnet::kOption;
        } else {
          strip_ = b == kSb ? Telnet::kSb : Telnet::kData;
        }
        break;
      case Telnet::kOption:
        strip_ = Telnet::kData;
        break;
      case Telnet::kSb:
        if (b == kIac) strip_ = Telnet::kSbIac;
        break;
      case Telnet::kSbIac:
        strip_ = b == kSe ? Telnet::kData : Telnet::kSb;
        break;
    }
  }
}

void CallerTap::Step(Millis now) {
  if (Done()) return;
  if (caller_ >= 0) FromCaller(now);
  if (pair_ >= 0) FromBoard(now);
  if (caller_ >= 0 && !Flush(caller_, to_caller_)) {
    caller_eof_ = true;
    to_caller_.clear();
  }
  if (pair_ >= 0 && !Flush(pair_, to_board_)) {
    board_eof_ = true;
    to_board_.clear();
  }
  // His end reaches the board (carrier loss for the door) once his last
  // keys have; the board's end reaches him once its last text has.
  if (caller_eof_ && to_board_.empty() && !board_shut_ && pair_ >= 0) {
    shutdown(pair_, SHUT_WR);
    board_shut_ = true;
  }
  if (board_eof_ && to_caller_.empty() && !caller_shut_ && caller_ >= 0) {
    shutdown(caller_, SHUT_WR);
    caller_shut_ = true;
    closing_deadline_ = now + kCallerCloseMillis;
  }
  bool both_ended = caller_eof_ && board_eof_ && to_caller_.empty() && to_board_.empty();
  if (both_ended || (caller_shut_ && now >= closing_deadline_)) CloseAll();
}

}  // namespace board
