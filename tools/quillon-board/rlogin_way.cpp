// A caller by RLogin, as door servers take them from other boards: the
// handshake names him (no handle is asked), the board answers with a NUL
// and asks the client for its window size with the urgent byte 80h.
#include <sys/socket.h>

#include <cerrno>

#include "tools/quillon-board/rlogin_wire.h"
#include "tools/quillon-board/way.h"

namespace board {
namespace {

constexpr char kWindowRequest = char(0x80);

class RloginWay : public Way {
 public:
  RloginWay(const Options& o, int fd, std::string peer, Millis now)
      : Way(o, Scheme::kRlogin, fd, std::move(peer), now) {}

 protected:
  void Handshake(Millis) override {
    bool gone = false;
    while (got_.size() < kRloginHandshakeMax) {
      char buf[kRloginHandshakeMax];
      ssize_t n = recv(socket_, buf, kRloginHandshakeMax - got_.size(), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      if (n <= 0) {
        gone = true;
        break;
      }
      got_.append(buf, std::size_t(n));
    }
    RloginHandshake h;
    std::size_t used = 0;
    switch (ParseRloginHandshake(got_, h, used)) {
      // A whole handshake and then the end: he came and left at once, and
      // the board says so as it does of any caller gone before his door.
      case RloginParse::kMore:
        if (gone) Fail("the caller left during the RLogin handshake");
        return;
      case RloginParse::kBad: return Fail("not an RLogin handshake");
      case RloginParse::kDone: break;
    }
    // The NUL says the call is taken; the urgent byte asks for the window.
    out_ += '\0';
    if (!FlushCaller()) return Fail("the caller left during the RLogin handshake");
    send(socket_, &kWindowRequest, 1, MSG_OOB | MSG_NOSIGNAL | MSG_DONTWAIT);
    Arrive(o_.rlogin_client_user ? h.client_user : h.server_user, h.terminal);
    // Keys typed ahead of the board's answer are the door's.
    Feed(reinterpret_cast<const std::uint8_t*>(got_.data()) + used, got_.size() - used);
    got_.clear();
  }

  bool ReadCaller() override {
    while (Room() > 0) {
      std::uint8_t buf[4096];
      std::size_t want = Room() < sizeof buf ? Room() : sizeof buf;
      ssize_t n = recv(socket_, buf, want, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
      if (n <= 0) return false;
      Feed(buf, std::size_t(n));
    }
    return true;
  }

  void SendCaller(std::string_view text) override { out_ += text; }

  bool FlushCaller() override {
    while (!out_.empty()) {
      ssize_t n = send(socket_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        out_.erase(0, std::size_t(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return true;
      } else {
        out_.clear();
        return false;
      }
    }
    return true;
  }

  std::size_t CallerBacklog() const override { return out_.size(); }

 private:
  void Feed(const std::uint8_t* in, std::size_t n) {
    std::string keys;
    input_.Feed(in, n, keys);
    if (!keys.empty()) Keys(keys);
    int columns = 0, rows = 0;
    if (input_.TakeWindow(columns, rows)) Window(columns, rows);
  }

  std::string got_;  // the handshake so far
  std::string out_;  // for the caller
  RloginInput input_;
};

}  // namespace

std::unique_ptr<Way> NewRloginWay(const Options& o, int fd, std::string peer, Millis now) {
  return std::make_unique<RloginWay>(o, fd, std::move(peer), now);
}

}  // namespace board
