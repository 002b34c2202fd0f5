// The sysop's console socket, met as quillon-spy meets it: a real Unix
// socket, a viewer that attaches, reads the screen and types keys, a second
// viewer and another user turned away, a viewer that stops reading.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/bios/console.h"
#include "platform/bios/keyboard.h"
#include "platform/bios/speaker.h"
#include "platform/host/spy_server.h"
#include "support/vpc.h"

namespace {

constexpr int kNobody = 65534;

std::int64_t NowMillis() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A few service points and an idle pass of the door.
void Pump() {
  for (int i = 0; i < 4; ++i) pc::Pc().ServicePoint();
  pc::Pc().IdleUntil(pc::Pc().clock().Now());
}

int Connect(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendFrame(int fd, const std::string& frame) {
  ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
}

std::string Keys(const std::string& k) { return std::string("K") + char(k.size()) + k; }
std::string Size(int rows, int cols) {
  return std::string{'W', char(rows >> 8), char(rows & 0xFF), char(cols >> 8), char(cols & 0xFF)};
}

class Viewer {
 public:
  explicit Viewer(const std::string& path) : fd_(Connect(path)) {}
  ~Viewer() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& got() const { return got_; }
  bool closed() const { return closed_; }

  // Runs the door until `pred` holds for what arrived (or 10 s pass).
  template <typename P>
  bool Until(P pred) {
    std::int64_t deadline = NowMillis() + 10000;
    while (!pred(got_) && !closed_ && NowMillis() < deadline) {
      Pump();
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) closed_ = true;
        if (n > 0) got_.append(buf, std::size_t(n));
      }
    }
    return pred(got_);
  }
  bool UntilHas(const std::string& s, std::size_t from = 0) {
    return Until([&](const std::string& g) { return g.find(s, from) != std::string::npos; });
  }
  bool UntilClosed() {
    Until([&](const std::string&) { return closed_; });
    return closed_;
  }
  void Close() {
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string got_;
  bool closed_ = false;
};

class SpyTest : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    char tmpl[] = "/tmp/spy-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/spy";
  }
  void TearDown() override {
    VpcTest::TearDown();
    std::system(("rm -rf " + dir_).c_str());
  }
  void Serve() {
    std::string error;
    ASSERT_TRUE(pc::host::SpyServe(path_, error)) << error;
  }
  std::string dir_, path_;
};

TEST_F(SpyTest, AViewerSeesTheWholeScreenThenOnlyChangesAndTypesLocalKeys) {
  Serve();
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  pc::LocalConsole::GotoXY(5, 3);
  pc::LocalConsole::Write("FIRST SCREEN");
  Viewer v(path_);
  ASSERT_TRUE(v.connected());
  ASSERT_TRUE(v.UntilHas("QSPY OK\n"));
  // Nothing is drawn before the viewer has said how big its terminal is.
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_EQ(v.got(), "QSPY OK\n");
  SendFrame(v.fd(), Size(25, 80));
  ASSERT_TRUE(v.UntilHas("FIRST SCREEN"));
  EXPECT_NE(v.got().find("\x1b[2J"), std::string::npos) << "the first frame clears and draws all";

  std::size_t mark = v.got().size();
  pc::LocalConsole::GotoXY(1, 10);
  pc::LocalConsole::Write("LATER");
  ASSERT_TRUE(v.UntilHas("LATER", mark));
  std::string change = v.got().substr(mark);
  EXPECT_EQ(change.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(change.find("FIRST SCREEN"), std::string::npos) << "an unchanged cell was sent again";
  // The viewer's terminal was resized: the whole screen again, for its size.
  mark = v.got().size();
  SendFrame(v.fd(), Size(40, 100));
  ASSERT_TRUE(v.UntilHas("LATER", mark));
  EXPECT_NE(v.got().find("\x1b[2J", mark), std::string::npos);
  EXPECT_NE(v.got().find("FIRST SCREEN", mark), std::string::npos);

  // F2, Alt-C and a letter, split across frames as a terminal may send them.
  SendFrame(v.fd(), Keys("\x1b[12"));
  SendFrame(v.fd(), Keys("~\x1b" "c"));
  SendFrame(v.fd(), Keys("x"));
  struct Want {
    pc::u8 ch, scan;
  };
  const Want kWant[] = {{0, 0x3C}, {0, 0x2E}, {'x', 0x2D}};
  for (const Want& w : kWant) {
    std::int64_t deadline = NowMillis() + 10000;
    while (!pc::BiosKeyAvailable() && NowMillis() < deadline) Pump();
    ASSERT_TRUE(pc::BiosKeyAvailable());
    pc::KeyStroke k = pc::BiosReadKey();
    EXPECT_EQ(k.ch, w.ch);
    EXPECT_EQ(k.scan, w.scan);
  }
}

TEST_F(SpyTest, TheHeadlessDoorsBeepsRingTheViewersBell) {
  Serve();
  Viewer v(path_);
  SendFrame(v.fd(), Size(25, 80));
  pc::LocalConsole::Write("QUIET");
  ASSERT_TRUE(v.UntilHas("QUIET"));
  EXPECT_EQ(v.got().find('\a'), std::string::npos);
  std::size_t mark = v.got().size();
  pc::SpeakerOn(880);
  pc::SpeakerOff();
  EXPECT_TRUE(v.UntilHas("\a", mark));
}

TEST_F(SpyTest, OneViewerAtATimeAndTheNextAfterADetach) {
  Serve();
  Viewer first(path_);
  ASSERT_TRUE(first.UntilHas("QSPY OK\n"));
  Viewer second(path_);
  ASSERT_TRUE(second.connected());
  EXPECT_TRUE(second.UntilClosed());
  EXPECT_EQ(second.got(), "QSPY NO another viewer is attached\n");

  first.Close();
  Pump();
  Viewer third(path_);
  SendFrame(third.fd(), Size(25, 80));
  pc::LocalConsole::Write("AFTER THE DETACH");
  EXPECT_TRUE(third.UntilHas("AFTER THE DETACH"));
  EXPECT_EQ(third.got().rfind("QSPY OK\n", 0), 0u);
}

TEST_F(SpyTest, AnotherUserIsTurnedAwayByTheSocketsModeAndByHisCredentials) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Serve();
  // The child, as nobody: connect and read the door's first line. Exit 10
  // when connect is refused, 20 on "belongs to another user", 30 otherwise.
  auto attach_as_nobody = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(40);
      int fd = Connect(path_);
      if (fd < 0) _exit(10);
      char buf[128] = {};
      pollfd p{fd, POLLIN, 0};
      std::string line;
      while (poll(&p, 1, 10000) > 0) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        line.append(buf, std::size_t(n));
      }
      _exit(line == "QSPY NO this door's console belongs to another user\n" ? 20 : 30);
    }
    int status = 0;
    std::int64_t deadline = NowMillis() + 20000;
    while (waitpid(pid, &status, WNOHANG) == 0 && NowMillis() < deadline) Pump();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // The directory lets anyone reach the socket; its mode still does not.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(attach_as_nobody(), 10);
  // A socket opened to all by mistake: the peer's uid still decides.
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  EXPECT_EQ(attach_as_nobody(), 20);
  // And the owner's viewer was never taken: the owner still attaches.
  Viewer own(path_);
  EXPECT_TRUE(own.UntilHas("QSPY OK\n"));
}

TEST_F(SpyTest, AViewerThatStopsReadingNeverHoldsTheDoorUp) {
  Serve();
  Viewer v(path_);
  int small = 4096;
  setsockopt(v.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  SendFrame(v.fd(), Size(25, 80));
  // Screens the viewer does not take: each one a whole new screen, so the
  // socket fills at once. Every pass must come back.
  for (int i = 0; i < 400; ++i) {
    pc::LocalConsole::GotoXY(1, 1);
    for (int row = 0; row < 24; ++row) pc::LocalConsole::Write(std::string(79, char('A' + (i + row) % 26)) + "\r\n");
    Pump();
  }
  pc::LocalConsole::ClrScr();
  pc::LocalConsole::Write("THE LAST SCREEN");
  // Reading again, the viewer catches up with the screen as it is now.
  EXPECT_TRUE(v.UntilHas("THE LAST SCREEN"));
  // Keys still arrive after the jam.
  SendFrame(v.fd(), Keys("q"));
  std::int64_t deadline = NowMillis() + 10000;
  while (!pc::BiosKeyAvailable() && NowMillis() < deadline) Pump();
  ASSERT_TRUE(pc::BiosKeyAvailable());
  EXPECT_EQ(pc::BiosReadKey().ch, 'q');
}

TEST_F(SpyTest, WhatIsAlreadyAtThePath) {
  // A socket left by a door that ended without clean-up is replaced.
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }
  Serve();
  Viewer v(path_);
  EXPECT_TRUE(v.UntilHas("QSPY OK\n"));
  // A second door on the same path finds the first one alive.
  std::string error;
  EXPECT_FALSE(pc::host::SpyServe(path_, error));
  EXPECT_NE(error.find("already offers a console"), std::string::npos) << error;

  // Not a socket: left alone, and said so.
  std::string file = dir_ + "/notes";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(fd, "keep", 4), 4);
  close(fd);
  EXPECT_FALSE(pc::host::SpyServe(file, error));
  EXPECT_NE(error.find("is not a socket"), std::string::npos) << error;
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
}

TEST_F(SpyTest, ShutdownTakesTheSocketAwayAndEndsTheViewer) {
  Serve();
  Viewer v(path_);
  ASSERT_TRUE(v.UntilHas("QSPY OK\n"));
  pc::ShutdownMachine();
  testing_vpc::BootFresh();
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
  char c;
  EXPECT_EQ(recv(v.fd(), &c, 1, 0), 0);
}

}  // namespace
