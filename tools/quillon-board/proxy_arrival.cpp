// A connection on a --proxy-protocol listener, its PROXY header read.
#include "tools/quillon-board/proxy_arrival.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace board {

ProxyArrival::ProxyArrival(int fd, std::string balancer, Millis now)
    : fd_(fd), balancer_(std::move(balancer)), deadline_(now + kProxyHeaderMillis) {}

ProxyArrival::State ProxyArrival::Read(Millis now) {
  while (state_ == State::kReading) {
    ProxyHeader h;
    std::size_t used = 0;
    ProxyParse p = ParseProxyHeader(got_, h, used, why_);
    if (p == ProxyParse::kBad) {
      state_ = State::kRefused;
      break;
    }
    if (p == ProxyParse::kDone) {
      // A header marked local names no caller, so the balancer's own address stands in.
      peer_ = h.local ? balancer_ : h.address;
      version_ = h.version;
      state_ = State::kDone;
      break;
    }
    char buf[kProxyV2Max];
    // While the header is incomplete, `used` is the number of bytes to ask for, so recv takes no
    // more than the parser wants next.
    ssize_t n = recv(fd_, buf, used < sizeof buf ? used : sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      got_.append(buf, std::size_t(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // Closing before the first byte is no error and gets no `why`; after even one byte it is a
      // refusal.
      if (got_.empty()) {
        state_ = State::kGone;
      } else {
        state_ = State::kRefused;
        why_ = "the connection closed inside the PROXY header";
      }
      break;
    }
    // Looked at only when the socket has nothing more to give, so a header already waiting there
    // is still accepted late.
    if (now >= deadline_) {
      state_ = State::kRefused;
      why_ = got_.empty() ? "no PROXY header in time" : "the PROXY header not complete in time";
    }
    break;
  }
  return state_;
}

}  // namespace board
