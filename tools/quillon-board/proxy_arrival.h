// A connection on a --proxy-protocol listener before the board takes it
// on: the load balancer's PROXY header is read (no byte past it, so the
// caller's own bytes stay in the socket for the board and the door), with
// a deadline, and the caller's own address learnt from it.
#pragma once
#include <string>

#include "tools/quillon-board/board.h"
#include "tools/quillon-board/proxy_wire.h"

namespace board {

// How long a balancer may take to send the header; it sends it at once.
constexpr Millis kProxyHeaderMillis = 5000;

class ProxyArrival {
 public:
  enum class State {
    kReading,  // the header is not all here yet
    kDone,     // `peer` is the caller's own address
    kRefused,  // a bad header or none in time: `why` says, the socket is to be closed
    kGone,     // closed with nothing sent (a balancer's health check)
  };
  ProxyArrival(int fd, std::string balancer, Millis now);

  // Reads what the header still needs now, without waiting.
  State Read(Millis now);
  State state() const { return state_; }
  int fd() const { return fd_; }
  Millis deadline() const { return deadline_; }
  const std::string& balancer() const { return balancer_; }
  // The caller's address (the balancer's own for a LOCAL or UNKNOWN header).
  const std::string& peer() const { return peer_; }
  int version() const { return version_; }
  const std::string& why() const { return why_; }

 private:
  int fd_;
  std::string balancer_;
  Millis deadline_;
  std::string got_;
  State state_ = State::kReading;
  std::string peer_;
  int version_ = 0;
  std::string why_;
};

}  // namespace board
