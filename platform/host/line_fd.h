// A host line over file descriptors: the one implementation behind the
// socket, pty, tty and stdio backends.
#pragma once
#include <termios.h>

#include <cstdint>
#include <string>

#include "lines.h"
#include "platform/devices/host_line.h"
#include "platform/devices/telnet.h"

namespace pc {

enum class FdKind {
  kSocket,  // hang-up closes the connection
  kTty,     // a serial device; its modem lines are used where it has them
  kPty,     // the master side of a pty: carrier while the slave is open
  kStream,  // pipes or a terminal on stdin/stdout
};

struct FdLineSetup {
  int in_fd = -1;
  int out_fd = -1;  // the same as in_fd except for stdio
  FdKind kind = FdKind::kSocket;
  bool telnet = false;
  bool telnet_offer = true;  // false: the options were agreed before the line was ours
  bool owns_fds = true;  // close them when the line goes
};

class FdLine : public HostLine {
 public:
  explicit FdLine(const FdLineSetup& setup);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  std::size_t Read(u8* buf, std::size_t limit) override;
  bool Write(const u8* data, std::size_t n) override;
  bool CanWrite() const override;
  LineSignals Signals() const override;
  void SetDtr(bool on) override;
  void SetRts(bool on) override;
  int PollFd() const override;
  short PollEvents() const override;
  void Service() override;
  void ServiceReady(short revents) override;
  void BeforeBlock() override;
  void Close() override;
  int WindowColumns() const override { return setup_.telnet ? codec_.WindowColumns() : 0; }
  bool Learning() const override;

  // How much the line holds in each direction (its buffers are bounded:
  // a full input buffer stops reading from the host).
  static constexpr std::size_t kInCapacity = 4096;
  static constexpr std::size_t kOutCapacity = 16384;
  // Output goes to the host in writes of at least this much, or sooner
  // when the program is about to wait or its oldest byte has waited
  // kHoldMicros: a byte per write would cost the host more than the line.
  static constexpr std::size_t kSendAt = kOutCapacity / 2;
  static constexpr std::int64_t kHoldMicros = 500;

 private:
  void Fill();
  void Flush();
  bool SendDue() const;
  int FdFor(bool sending) const;
  bool SendQueue(std::string& queue);
  bool PeerClosed() const;
  void Lost();
  void Hangup();
  void FlushUntil(std::int64_t deadline_millis);
  void WaitForSlaveToRead(std::int64_t deadline_millis);
  void ReadModemLines();
  void CheckPtySlave();
  void CloseFds();

  FdLineSetup setup_;
  telnet::Codec codec_;
  PendingBytes in_;
  std::string out_;
  // Telnet answers, sent ahead of the data: at most one about each side of
  // each option (the codec sees to it), however much the client asks.
  std::string replies_;
  bool flush_wanted_ = false;  // the program waits: send what is held
  std::int64_t held_since_ = 0;  // host time of the oldest byte in out_
  std::int64_t asked_at_ = 0;  // host time the window size was asked for
  bool up_ = true;       // the connection (or, for a tty, the device) is there
  bool open_ = true;     // the descriptors are still ours
  bool dtr_ = false;
  bool modem_lines_ = false;  // a tty that answers TIOCMGET
  bool dcd_ = true, cts_ = true, dsr_ = true, ri_ = false;
  int saved_in_flags_ = -1, saved_out_flags_ = -1;
  bool termios_saved_ = false;
  termios saved_termios_{};
};

// Makes the tty `fd` a raw 8-bit line that reads without waiting,
// remembering the old settings in `saved`. False when it is not a tty.
bool MakeRawTty(int fd, termios* saved);
// Whether `fd` is a socket.
bool IsSocket(int fd);

}  // namespace pc
