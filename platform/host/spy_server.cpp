// The sysop's console on a Unix socket, for a door with no terminal.
#include "platform/host/spy_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/bios/key_decoder.h"
#include "platform/bios/speaker.h"
#include "platform/core/machine.h"
#include "platform/host/descriptors.h"
#include "platform/host/screen_view.h"
#include "platform/host/terminal.h"
#include "platform/core/stderr_lines.h"

namespace pc::host {
namespace {

// Tick draws at most once in this time, about 66 pictures a second; the draw before an idle wait
// does not heed it.
constexpr std::int64_t kFrameIntervalMicros = 15000;
// What a viewer may send before the door has read it as frames.
constexpr std::size_t kInLimit = 4096;

bool FillAddress(const std::string& path, sockaddr_un& a, std::string& error) {
  a = sockaddr_un{};
  a.sun_family = AF_UNIX;
  // The path must leave room for its closing zero byte: with a sun_path of 108 bytes, 107
  // characters pass and 108 are refused.
  if (path.empty() || path.size() >= sizeof a.sun_path) {
    error = "the console socket's path " + path + " is empty or longer than " +
            std::to_string(sizeof a.sun_path - 1) + " bytes";
    return false;
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether a door still answers on the socket at `a`.
bool SomeoneListens(const sockaddr_un& a) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only a refused connection proves that nobody listens. Any other connect failure, such as
  // missing permission, counts as live, so the caller leaves the file in place.
  bool live = connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno != ECONNREFUSED;
  close(fd);
  return live;
}

class Spy {
 public:
  Spy(int listen_fd, std::string path, ino_t inode) : listen_fd_(listen_fd), path_(std::move(path)), inode_(inode) {}

  ~Spy() {
    DropViewer();
    host::CloseWatchedFd(listen_fd_);
    // Only our own socket: a later door may have taken the path.
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_ && S_ISSOCK(st.st_mode)) unlink(path_.c_str());
  }

  HostPollable* listener() { return &listener_; }
  HostPollable* viewer() { return &viewer_; }
  Device* device() { return &device_; }

 private:
  // Takes waiting connections until accept4 has none left, which the non-blocking listening socket
  // reports as an error instead of waiting. A connection that is turned away gets its reason and
  // is closed, and the loop goes on to the next.
  void Accept() {
    for (;;) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      ucred cred{};
      socklen_t len = sizeof cred;
      const char* refusal = nullptr;
      if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !SpyPeerAllowed(cred.uid, geteuid())) {
        refusal = "QSPY NO this door's console belongs to another user\n";
      } else if (fd_ >= 0) {
        refusal = "QSPY NO another viewer is attached\n";
      }
      if (refusal) {
        send(fd, refusal, std::strlen(refusal), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        continue;
      }
      fd_ = fd;
      out_ = "QSPY OK\n";
      in_.clear();
      have_size_ = false;
      // A renderer without a previous frame draws the whole screen, which a new viewer needs;
      // differences from the last viewer's picture would be wrong here.
      renderer_ = ScreenRenderer();
      decoder_.Reset();
      Flush();
    }
  }

  void DropViewer() {
    if (fd_ < 0) return;
    host::CloseWatchedFd(fd_);
    fd_ = -1;
    out_.clear();
    in_.clear();
    decoder_.Reset();
  }

  // Sends what the socket takes now; the rest waits (and no new frame is
  // made until it has gone).
  void Flush() {
    while (fd_ >= 0 && !out_.empty()) {
      ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        out_.erase(0, std::size_t(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        DropViewer();
      }
    }
  }

  void Read() {
    while (fd_ >= 0) {
      char buf[512];
      ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        in_.append(buf, std::size_t(n));
        if (!TakeFrames()) return DropViewer();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      return DropViewer();  // detached
    }
  }

  // False when the viewer sent something that is not a frame.
  bool TakeFrames() {
    std::size_t pos = 0;
    while (pos < in_.size()) {
      char type = in_[pos];
      if (type == 'K') {
        // An unfinished frame stays in in_ until more arrives: 'K' with count 3 needs 5 bytes, so
        // with 4 there the loop stops and nothing is fed yet.
        if (in_.size() - pos < 2) break;
        std::size_t n = u8(in_[pos + 1]);
        if (in_.size() - pos < 2 + n) break;
        for (std::size_t i = 0; i < n; ++i) decoder_.Feed(u8(in_[pos + 2 + i]));
        last_key_at_ = HostMonotonicMicros();
        while (decoder_.HasKey()) KeyboardQueueKey(decoder_.TakeKey());
        pos += 2 + n;
      } else if (type == 'W') {
        if (in_.size() - pos < 5) break;
        // High byte first: 1 and 44 give 1 * 256 + 44 = 300. The casts keep bytes above 127 from
        // turning negative.
        rows_ = u8(in_[pos + 1]) << 8 | u8(in_[pos + 2]);
        cols_ = u8(in_[pos + 3]) << 8 | u8(in_[pos + 4]);
        have_size_ = rows_ > 0 && cols_ > 0;
        pos += 5;
      } else {
        return false;
      }
    }
    in_.erase(0, pos);
    return in_.size() < kInLimit;
  }

  // Only a connected viewer gets frames.
  void Draw() {
    if (fd_ < 0 || !have_size_) return;
    Flush();
    // A viewer that has not taken the last frame yet gets the next one
    // later, as the difference from what it has.
    if (!out_.empty()) return;
    last_frame_ = HostMonotonicMicros();
    out_ = renderer_.Render(CaptureScreen(), rows_, cols_);
    // A headless door's beeps ring the viewer's bell.
    if (!ScreenViewShowing() && SpeakerTakeRing()) out_ += '\a';
    Flush();
  }

  void Tick() {
    if (fd_ < 0) return;
    // A lone ESC (or an unfinished sequence) is settled by a pause, as on
    // the local terminal.
    if (decoder_.Waiting() && HostMonotonicMicros() - last_key_at_ >= kKeyPauseMicros) {
      decoder_.Pause();
      while (decoder_.HasKey()) KeyboardQueueKey(decoder_.TakeKey());
    }
    if (HostMonotonicMicros() - last_frame_ >= kFrameIntervalMicros) Draw();
  }

  class Listener : public HostPollable {
   public:
    explicit Listener(Spy& s) : s_(s) {}
    int PollFd() const override { return s_.listen_fd_; }
    short PollEvents() const override { return POLLIN; }
    void Service() override { s_.Accept(); }

   private:
    Spy& s_;
  };

  class Viewer : public HostPollable {
   public:
    explicit Viewer(Spy& s) : s_(s) {}
    int PollFd() const override { return s_.fd_; }
    short PollEvents() const override { return short(POLLIN | (s_.out_.empty() ? 0 : POLLOUT)); }
    void Service() override {
      s_.Read();
      s_.Flush();
    }

   private:
    Spy& s_;
  };

  class Ticker : public Device {
   public:
    explicit Ticker(Spy& s) : s_(s) {}
    void Service() override { s_.Tick(); }
    void BeforeBlock() override { s_.Draw(); }

   private:
    Spy& s_;
  };

  int listen_fd_;
  std::string path_;
  ino_t inode_;
  int fd_ = -1;
  std::string out_, in_;
  bool have_size_ = false;
  int rows_ = 0, cols_ = 0;
  ScreenRenderer renderer_;
  KeyDecoder decoder_;
  std::int64_t last_key_at_ = 0;
  std::int64_t last_frame_ = 0;
  // The fronts refer back to this object and the machine is given their addresses, so a Spy must
  // not be copied or moved once built.
  Listener listener_{*this};
  Viewer viewer_{*this};
  Ticker device_{*this};
};

}  // namespace

bool SpyServe(const std::string& path, std::string& error) {
  sockaddr_un a;
  if (!FillAddress(path, a, error)) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " is there and is not a socket; the console is not offered";
      return false;
    }
    if (SomeoneListens(a)) {
      error = "another program already offers a console at " + path;
      return false;
    }
    unlink(path.c_str());  // left by a door that ended without clean-up
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // Made 0600 from the start: no moment in which others may connect.
  mode_t old = umask(0177);
  // bind creates the file with mode 0777 less the mask: 0777 & ~0177 = 0600. The mask belongs to
  // the whole process, so it is put back right after.
  int rc = bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  int bind_errno = errno;
  umask(old);
  // The tests run in order and stop at the first failure; the final lstat fetches the inode by
  // which the destructor knows its own file.
  if (rc != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd, 4) != 0 || lstat(path.c_str(), &st) != 0) {
    error = "cannot offer the console at " + path + ": " + std::strerror(rc != 0 ? bind_errno : errno);
    close(fd);
    return false;
  }
  auto spy = std::make_shared<Spy>(fd, path, st.st_ino);
  Pc().AddPollable(spy->listener());
  Pc().AddPollable(spy->viewer());
  Pc().AddDevice(spy->device());
  // The callback's copy of the pointer keeps the Spy alive after this function returns. The fronts
  // are unhooked first; the Spy goes when the callback itself is destroyed.
  Pc().AtShutdown([spy] {
    Pc().RemovePollable(spy->listener());
    Pc().RemovePollable(spy->viewer());
    Pc().RemoveDevice(spy->device());
  });
  return true;
}

}  // namespace pc::host

namespace pc {

void SpyAttachFromEnv() {
  const char* path = std::getenv("QUILLON_SPY");
  if (!path || !*path) return;
  std::string error;
  if (!host::SpyServe(path, error)) SayOnStderr("quillon: " + error);
}

}  // namespace pc
