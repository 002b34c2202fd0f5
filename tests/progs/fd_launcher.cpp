// Hands a caller to a door the way a Linux BBS does: waits for one TCP
// connection on loopback, then starts the door with the connected socket as
// an inherited descriptor named in QUILLON_COM1=fd:N. The connection belongs
// to the door from then on; this program only waits for it to end and exits
// with its error level (128 + the signal when it was killed).
//
// usage: fd_launcher [--raw] [--sndbuf BYTES] PROGRAM [ARG...]
// Says "fd_launcher: waiting for a caller on 127.0.0.1:PORT" on stderr.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

pid_t g_child = -1;

// A signal to the launcher is meant for the call: pass it on.
void Forward(int sig) {
  if (g_child > 0) kill(g_child, sig);
}

int Fail(const char* what) {
  std::fprintf(stderr, "fd_launcher: %s: %s\n", what, std::strerror(errno));
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  bool raw = false;
  int sndbuf = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string opt = argv[i];
    if (opt == "--raw") {
      raw = true;
    } else if (opt == "--sndbuf" && i + 1 < argc) {
      sndbuf = std::atoi(argv[++i]);
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: fd_launcher [--raw] [--sndbuf BYTES] PROGRAM [ARG...]\n");
    return 125;
  }

  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lfd < 0) return Fail("socket");
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(lfd, 1) != 0) return Fail("listen");
  socklen_t len = sizeof addr;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::fprintf(stderr, "fd_launcher: waiting for a caller on 127.0.0.1:%d\n", ntohs(addr.sin_port));
  std::fflush(stderr);

  int cfd;
  do {
    cfd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (cfd < 0 && errno == EINTR);
  if (cfd < 0) return Fail("accept");
  close(lfd);
  if (sndbuf > 0) setsockopt(cfd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);

  struct sigaction sa{};
  sa.sa_handler = Forward;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);

  g_child = fork();
  if (g_child < 0) return Fail("fork");
  if (g_child == 0) {
    // Only the connection is handed down.
    fcntl(cfd, F_SETFD, 0);
    std::string line = "fd:" + std::to_string(cfd) + (raw ? ",raw" : "");
    setenv("QUILLON_COM1", line.c_str(), 1);
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "fd_launcher: cannot start %s: %s\n", argv[i], std::strerror(errno));
    _exit(127);
  }
  close(cfd);

  int status = 0;
  while (waitpid(g_child, &status, 0) < 0) {
    if (errno != EINTR) return Fail("waitpid");
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
