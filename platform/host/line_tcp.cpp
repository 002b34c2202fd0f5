// TCP lines: tcp-listen (wait for one caller) and tcp (call out).
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line_fd.h"
#include "platform/core/stderr_lines.h"
#include "platform/host/descriptors.h"
#include "platform/core/hangup.h"

namespace pc {

namespace {

// Linux doubles it for its own bookkeeping.
constexpr int kSocketSendBuffer = 16384;

std::string Describe(const sockaddr* sa, socklen_t len) {
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (getnameinfo(sa, len, host, sizeof host, serv, sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0) return "?";
  return std::string(sa->sa_family == AF_INET6 ? "[" : "") + host + (sa->sa_family == AF_INET6 ? "]" : "") + ":" + serv;
}

std::unique_ptr<HostLine> SocketLine(int fd, bool telnet) {
  // Keys and echoes are single bytes; do not hold them back for a full
  // segment.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A caller who stops reading must hold the UART's transmitter soon, as a
  // modem's small buffer would: the kernel's own would take megabytes first,
  // beyond the reach of the door's flow control and output flush.
  int send_buffer = kSocketSendBuffer;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  FdLineSetup s;
  s.in_fd = s.out_fd = fd;
  s.kind = FdKind::kSocket;
  s.telnet = telnet;
  return std::make_unique<FdLine>(s);
}

}  // namespace

int ListenTcp(const std::string& host, int port, int& bound_port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  error.clear();
  for (addrinfo* a = list; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) break;
    error = std::string("cannot listen on port ") + service + ": " + std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) return -1;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  bound_port = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

std::unique_ptr<HostLine> AcceptTcpLine(int listen_fd, bool telnet, std::string& error) {
  // A caller who gives up between the wake-up and the accept leaves
  // nothing to take: the accept must not block then.
  fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
  int fd = -1;
  for (;;) {
    pollfd p{listen_fd, POLLIN, 0};
    if (host::WaitForDescriptors(&p, 1, -1) < 0) {
      if (errno == EINTR && !rt::HangupPending()) continue;
      error = errno == EINTR ? "the wait for a caller was ended by a signal"
                             : std::string("cannot wait for a caller: ") + std::strerror(errno);
      break;
    }
    fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) break;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
      error = std::string("accept failed: ") + std::strerror(errno);
      break;
    }
  }
  close(listen_fd);
  if (fd < 0) return nullptr;
  return SocketLine(fd, telnet);
}

std::unique_ptr<HostLine> OpenTcpListenLine(const std::string& host, int port, bool telnet, std::string& error) {
  int bound = 0;
  int fd = ListenTcp(host, port, bound, error);
  if (fd < 0) return nullptr;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  SayOnStderr("quillon: waiting for a caller on " + Describe(reinterpret_cast<sockaddr*>(&ss), len));
  return AcceptTcpLine(fd, telnet, error);
}

std::unique_ptr<HostLine> OpenTcpLine(const std::string& host, int port, bool telnet, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return nullptr;
  }
  int fd = -1;
  for (addrinfo* a = list; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r < 0 && errno == EINTR && !rt::HangupPending()) {
      // The connection goes on being made: wait for its outcome.
      pollfd p{fd, POLLOUT, 0};
      int soerr = 0;
      socklen_t len = sizeof soerr;
      while (host::WaitForDescriptors(&p, 1, -1) < 0 && errno == EINTR && !rt::HangupPending()) {
      }
      if (p.revents && getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0) {
        r = soerr == 0 ? 0 : -1;
        errno = soerr;
      }
    }
    if (r == 0) break;
    error = "cannot connect to " + host + ":" + service + ": " + std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) return nullptr;
  return SocketLine(fd, telnet);
}

}  // namespace pc
