// The board's listening sockets and the one way every connection comes in.
#include "tools/quillon-board/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace board {
namespace {

std::string HostPort(const std::string& host, int port) {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Tries the addresses the host resolves to in order and keeps the first that binds and listens, so
// a name with several addresses still gets one socket. The caller owns the descriptor. `error`
// counts only when -1 comes back: an address that failed before a good one leaves its message
// there.
int Listen(const ListenAddress& l, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string port = std::to_string(l.port);
  std::string where = std::string(SchemeName(l.scheme)) + "://" + HostPort(l.host, l.port);
  int rc = getaddrinfo(l.host.c_str(), port.c_str(), &hints, &res);
  if (rc != 0) {
    error = "cannot listen on " + where + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = res; a; a = a->ai_next) {
    // Non-blocking, so that AcceptOne gets EAGAIN from an empty queue instead of stopping the
    // board.
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    // Lets a restarted board bind its port while connections of the last run are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The system's longest queue: a burst of callers waits there, not in SYN retries.
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) break;
    error = "cannot listen on " + where + ": " + std::strerror(errno);
    close(fd);
    // After the last address this is what the caller gets, not the number of a closed descriptor.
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

// The address as the board compares and logs it.
std::string Numeric(const sockaddr_storage& ss) {
  // An address family other than the two below comes out as "?", which Canonical cannot parse and
  // AddressIn therefore never matches.
  char buf[INET6_ADDRSTRLEN] = "?";
  if (ss.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
  } else if (ss.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      inet_ntop(AF_INET, a.s6_addr + 12, buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, &a, buf, sizeof buf);
    }
  }
  return buf;
}

// An address in one form for comparing: IPv4 as its IPv4-mapped IPv6.
bool Canonical(const std::string& s, in6_addr& out) {
  in_addr v4;
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    std::memset(&out, 0, sizeof out);
    out.s6_addr[10] = out.s6_addr[11] = 0xFF;
    std::memcpy(out.s6_addr + 12, &v4, 4);
    return true;
  }
  return inet_pton(AF_INET6, s.c_str(), &out) == 1;
}

}  // namespace

bool OpenListeners(const Options& o, std::vector<Listener>& out, std::string& error) {
  for (const ListenAddress& where : o.listen) {
    Listener l;
    l.where = where;
    l.fd = Listen(where, error);
    if (l.fd < 0) {
      // All or nothing: the sockets opened so far are closed and the list emptied, with Listen's
      // message left in `error`.
      CloseListeners(out);
      return false;
    }
    l.port = BoundPort(l.fd);
    out.push_back(l);
  }
  return true;
}

void CloseListeners(std::vector<Listener>& ls) {
  for (Listener& l : ls)
    if (l.fd >= 0) close(l.fd);
  ls.clear();
}

// Shows the bound port, not the one asked for, so a --listen with port 0 is named by its real
// port.
std::string ListenerName(const Listener& l) {
  // Telnet goes unnamed, as in --listen.
  if (l.where.scheme == Scheme::kTelnet) return HostPort(l.where.host, l.port);
  return HostPort(l.where.host, l.port) + " (" + SchemeName(l.where.scheme) + ")";
}

int AcceptOne(const Listener& l, std::string& peer) {
  for (;;) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = accept4(l.fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      // The interrupted call is tried again, and a caller who hung up while queued is passed over
      // for the next.
      if (e == EINTR || e == ECONNABORTED) continue;
      // Out of descriptors is the board's to handle (the reserve); the
      // caller still waits in the queue.
      if (e != EAGAIN && e != EWOULDBLOCK && e != EMFILE && e != ENFILE)
        std::fprintf(stderr, "quillon-board: accept: %s\n", std::strerror(e));
      // fprintf may have changed errno, and the caller decides by it.
      errno = e;
      return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    peer = Numeric(ss);
    return fd;
  }
}

bool AddressIn(const std::string& peer, const std::vector<std::string>& list) {
  in6_addr p;
  // Both sides are compared as 16 bytes, so "::1" matches "0:0:0:0:0:0:0:1". Text that is no
  // numeric address matches nothing.
  if (!Canonical(peer, p)) return false;
  for (const std::string& s : list) {
    in6_addr a;
    if (Canonical(s, a) && std::memcmp(&a, &p, sizeof a) == 0) return true;
  }
  return false;
}

}  // namespace board
