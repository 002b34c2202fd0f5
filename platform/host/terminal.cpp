// The sysop's terminal, or a byte stream on stdin, as the source of keys.
#include "platform/host/terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <memory>

#include "platform/bios/key_decoder.h"
#include "platform/core/machine.h"

namespace pc::host {
namespace {

// The terminal's mode before we took it; the signal path reads these.
termios g_saved_mode;
int g_saved_fd = -1;
volatile sig_atomic_t g_raw = 0;

// No echo, no line editing, no signals from ^C/^Z/^\ and no ^S/^Q flow
// control: every key reaches the door. Output handling is left as it was;
// it belongs to the screen view.
bool EnterRawMode(int fd) {
  termios t = g_saved_mode;
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  g_raw = 1;
  return true;
}

class HostKeys {
 public:
  HostKeys(int fd, bool tty, int pause_micros) : fd_(fd), tty_(tty), pause_micros_(pause_micros) {}

  HostPollable* poller() { return &poller_; }
  Device* device() { return &device_; }
  bool tty() const { return tty_; }
  void set_suspended(bool s) { suspended_ = s; }

 private:
  // Read only while no decoded key waits to enter the BIOS buffer: a byte
  // stream is not read beyond the key the program is about to take, and a
  // sysop's keys wait in the terminal until the program takes them.
  bool WantBytes() const { return !eof_ && !suspended_ && !KeyboardHoldsKeys(); }

  // Something to read now (or the end of the stream).
  bool Readable() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & POLLNVAL) {
      eof_ = true;
      KeyboardNoteSourceEnded();
      return false;
    }
    return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }

  void Deliver() {
    while (decoder_.HasKey()) KeyboardQueueKey(decoder_.TakeKey());
  }

  // `ready`: a poll has just found the descriptor readable, so the first
  // read needs no poll of its own.
  void Read(bool ready = false) {
    while (WantBytes() && (ready || Readable())) {
      ready = false;
      u8 buf[64];
      ssize_t n = read(fd_, buf, tty_ ? sizeof buf : 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        eof_ = true;
        decoder_.Pause();  // a lone ESC at the very end is the Esc key
        Deliver();
        KeyboardNoteSourceEnded();
        break;
      }
      last_byte_at_ = HostMonotonicMicros();
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buf[i]);
      Deliver();
    }
  }

  void Tick() {
    if (suspended_) return;
    // A byte that is there but not read yet has followed: no pause.
    if (decoder_.Waiting() && HostMonotonicMicros() - last_byte_at_ >= pause_micros_ && !Readable()) {
      decoder_.Pause();
      Deliver();
    }
  }

  class Poller : public HostPollable {
   public:
    explicit Poller(HostKeys& k) : k_(k) {}
    int PollFd() const override { return k_.WantBytes() ? k_.fd_ : -1; }
    short PollEvents() const override { return POLLIN; }
    void Service() override { k_.Read(); }
    void ServiceReady(short revents) override {
      if (revents & POLLNVAL) {
        k_.eof_ = true;
        return;
      }
      k_.Read(true);
    }

   private:
    HostKeys& k_;
  };

  class Ticker : public Device {
   public:
    explicit Ticker(HostKeys& k) : k_(k) {}
    void Service() override { k_.Tick(); }
    // An unfinished sequence becomes keys when the terminal has been
    // silent long enough: the idle wait ends then.
    std::int64_t HostWakeAt() const override {
      if (k_.suspended_ || !k_.decoder_.Waiting()) return 0;
      return k_.last_byte_at_ + k_.pause_micros_;
    }
    // The keys' state itself comes with the poller.
   private:
    HostKeys& k_;
  };

  int fd_;
  bool tty_;
  std::int64_t pause_micros_;
  bool eof_ = false;
  bool suspended_ = false;
  std::int64_t last_byte_at_ = 0;
  KeyDecoder decoder_;
  Poller poller_{*this};
  Ticker device_{*this};
};

std::unique_ptr<HostKeys> g_host;

void Detach() {
  if (!g_host) return;
  if (PcBooted()) {
    Pc().RemovePollable(g_host->poller());
    Pc().RemoveDevice(g_host->device());
  }
  RestoreHostTerminalNow();
  g_saved_fd = -1;
  g_host.reset();
}

}  // namespace

void AttachHostKeys(int fd, int pause_micros) {
  Detach();
  bool tty = isatty(fd) == 1 && tcgetattr(fd, &g_saved_mode) == 0;
  if (tty) {
    g_saved_fd = fd;
    tty = EnterRawMode(fd);
  }
  g_host = std::make_unique<HostKeys>(fd, tty, pause_micros);
  Pc().AddPollable(g_host->poller());
  Pc().AddDevice(g_host->device());
  Pc().AtShutdown([] { Detach(); });
}

bool HostKeysAttached() { return g_host != nullptr; }

void HostKeysSuspend() {
  if (!g_host) return;
  g_host->set_suspended(true);
  RestoreHostTerminalNow();
}

void HostKeysResume() {
  if (!g_host) return;
  if (g_host->tty() && g_saved_fd >= 0 && !g_raw) EnterRawMode(g_saved_fd);
  g_host->set_suspended(false);
}

}  // namespace pc::host

namespace pc {

void KeyboardAttachHost() { host::AttachHostKeys(0); }

bool KeysFromStream() { return host::g_host && !host::g_host->tty(); }

// Async-signal-safe: a flag test and tcsetattr.
void RestoreHostTerminalNow() {
  if (!host::g_raw) return;
  tcsetattr(host::g_saved_fd, TCSANOW, &host::g_saved_mode);
  host::g_raw = 0;
}

}  // namespace pc
