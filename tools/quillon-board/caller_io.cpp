// What the board says to a caller and reads from him, never waiting.
#include "tools/quillon-board/caller_io.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace board {
namespace {

constexpr pc::u8 kCr = 13, kLf = 10, kNul = 0, kBs = 8, kDel = 127;
// A handle is kept to what the drop file's name field holds.
constexpr std::size_t kHandleMax = 30;
// How long a caller's client may take to close after our last words.
constexpr Millis kCloseGraceMillis = 5000;

bool TelnetVerb(pc::u8 b) { return b >= pc::telnet::kWill && b <= pc::telnet::kDont; }

}  // namespace

void Say(Caller& c, std::string_view text) {
  pc::telnet::Codec::Encode(reinterpret_cast<const pc::u8*>(text.data()), text.size(), c.out);
}

bool Flush(Caller& c) {
  while (!c.out.empty()) {
    ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.out.erase(0, std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      c.out.clear();
      return false;
    }
  }
  return true;
}

// The window size is the door's to ask: a client answers DO NAWS once, so
// a board that asked first would leave the door waiting for an answer
// that never comes.
void StartTelnet(Caller& c) { c.telnet.Start(c.out, false); }

Read ReadHandle(Caller& c) {
  // One byte at a time: what follows the Enter stays in the socket for
  // the door.
  for (;;) {
    pc::u8 b;
    ssize_t n = recv(c.fd, &b, 1, MSG_DONTWAIT);
    if (n == 0) return Read::kGone;
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? Read::kNothing : Read::kGone;
    std::string data;
    c.telnet.Decode(&b, 1, data, c.out);
    for (char ch : data) {
      pc::u8 k = pc::u8(ch);
      if (k == kCr) {
        c.out += "\r\n";
        return Read::kLine;
      }
      if (k == kBs || k == kDel) {
        if (!c.handle.empty()) {
          c.handle.pop_back();
          c.out += "\b \b";
        }
      } else if (k >= 0x20 && k != 0xFF && c.handle.size() < kHandleMax) {
        c.handle += ch;
        Say(c, std::string_view(&ch, 1));
      }
    }
  }
}

Read ReadLineEnd(Caller& c) {
  for (;;) {
    pc::u8 b[3];
    ssize_t n = recv(c.fd, b, sizeof b, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return Read::kGone;
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? Read::kNothing : Read::kGone;
    std::size_t take = 0;
    if (b[0] == kLf || b[0] == kNul) {
      take = 1;
    } else if (b[0] == pc::telnet::kIac && n >= 2 && TelnetVerb(b[1])) {
      if (n < 3) return Read::kNothing;  // the option byte is on its way
      take = 3;
    } else if (b[0] == pc::telnet::kIac && n == 1) {
      return Read::kNothing;
    } else {
      return Read::kLine;  // the caller's first key for the door
    }
    recv(c.fd, b, take, MSG_DONTWAIT);
    std::string data;
    c.telnet.Decode(b, take, data, c.out);
    if (take == 1) return Read::kLine;
  }
}

void StartClosing(Caller& c, std::string_view text, Millis now) {
  Say(c, text);
  c.phase = Caller::Phase::kClosing;
  c.deadline = now + kCloseGraceMillis;
}

bool CloseDone(Caller& c, Millis now) {
  if (!Flush(c)) return true;
  if (now >= c.deadline) return true;
  if (!c.out.empty()) return false;
  if (!c.sent_fin) {
    shutdown(c.fd, SHUT_WR);
    c.sent_fin = true;
  }
  // Whatever the caller still sends is read and dropped, so closing does
  // not reset the connection under our last words.
  for (;;) {
    char sink[512];
    ssize_t n = recv(c.fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return !(errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

}  // namespace board
