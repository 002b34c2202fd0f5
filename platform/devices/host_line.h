// The wire behind a UART: a host line. One interface for every backend (an
// in-memory line for tests, TCP sockets with telnet, an inherited
// descriptor, a pty, a tty device, the process's own stdin/stdout), so the
// UART model never knows which one it drives.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/core/machine.h"
#include "platform/core/types.h"

namespace pc {

// The signals the modem side of the line shows the UART.
struct LineSignals {
  bool carrier = false;         // DCD: the connection is up
  bool clear_to_send = false;   // CTS: the line takes more now
  bool data_set_ready = false;  // DSR: the line is there
  bool ring = false;            // RI
};

// Every call is non-blocking. The machine services the line (PollFd,
// PollEvents, Service) as one of its host pollables.
// Bytes a line has taken in and the UART has not yet read: Take copies out
// up to a limit and starts the buffer afresh once it is empty.
struct PendingBytes {
  std::string bytes;
  std::size_t pos = 0;

  std::size_t Size() const { return bytes.size() - pos; }
  std::size_t Take(u8* buf, std::size_t limit) {
    std::size_t n = std::min(limit, Size());
    if (n == 0) return 0;  // the usual answer: no library call for it
    std::memcpy(buf, bytes.data() + pos, n);
    pos += n;
    if (pos == bytes.size()) {
      bytes.clear();
      pos = 0;
    }
    return n;
  }
};

class HostLine : public HostPollable {
 public:
  // Moves at most `limit` bytes that the caller sent into buf and returns
  // how many. What is not asked for stays in the line.
  virtual std::size_t Read(u8* buf, std::size_t limit) = 0;
  // Takes bytes for the caller; answers whether the line can take more.
  // Once the carrier is gone the line takes and discards everything.
  virtual bool Write(const u8* data, std::size_t n) = 0;
  virtual bool CanWrite() const = 0;
  virtual LineSignals Signals() const = 0;
  // The UART's DTR and RTS pins. Dropping DTR hangs the line up.
  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;
  // At shutdown: sends what is still queued, as far as the host takes it
  // without waiting long, and lets the line go.
  virtual void Close() {}
  // The program has started to use the port (its UART's registers, its
  // FOSSIL calls): a line that opens its host side on first use does so
  // now, and may wait there for the caller until a hang-up or termination
  // signal ends the wait. Every other line is open from the start. True
  // when the host side was opened (or failed to open) just now.
  virtual bool Activate();
  // The caller's window width as his terminal reported it (telnet NAWS), or
  // 0 when it is not known.
  virtual int WindowColumns() const { return 0; }
  // True while the line still waits for the caller's terminal to answer
  // what it asked at connect (its window size, its character set): never
  // longer than kAnswerMicros after the first question.
  virtual bool Learning() const { return false; }

  // How long the caller's terminal has to answer what the line asks at
  // connect. One deadline for every question: a terminal that answers at
  // all answers within it, and one that never answers (a raw TCP client)
  // costs the caller no more than this.
  static constexpr LocalMicros kAnswerMicros = 500000;
};

// How a COM port's line is reached, from QUILLON_COMn:
//   tcp-listen:[HOST:]PORT   wait for one caller on a listening socket
//   tcp:HOST:PORT            call out
//   fd:N                     an inherited socket or tty
//   pty                      a new pseudo terminal (its name on stderr)
//   tty:/dev/PATH            a serial device through termios
//   stdio                    this process's stdin and stdout
// followed by options, each after a comma: raw (no telnet on a socket),
// uart=8250b|16450|16550|16550a, irq=N, base=HEX, charset=cp437|utf8|auto.
// The caller's character set: code page 437 as a BBS terminal has it, UTF-8
// as most terminals of today have it, or asked of his terminal at connect.
enum class Charset : u8 { kCp437, kUtf8, kAuto };

struct LineSpec {
  enum class Kind { kTcpListen, kTcp, kFd, kPty, kTty, kStdio };
  Kind kind = Kind::kStdio;
  std::string host;  // tcp-listen (empty: every interface), tcp
  int port = 0;
  int fd = -1;
  std::string path;  // tty
  bool raw = false;
  // fd: the board has negotiated telnet with the caller already; the line
  // decodes telnet and offers nothing again.
  bool telnet_agreed = false;
  Charset charset = Charset::kAuto;
};

}  // namespace pc
