// A caller who came by SSH, RLogin or the browser: the board ends his
// protocol here and gives the door a telnet line on a socketpair instead
// (DoorLine), so the door never learns a new protocol. Each way in is one
// file (rlogin_way.cpp, ssh_way.cpp, ws_way.cpp); this is what they share.
#pragma once
#include <poll.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/quillon-board/board.h"
#include "tools/quillon-board/door_line.h"

namespace board {

// Once the caller's handshake is done: what the board needs to take him on.
struct Arrival {
  int door_fd = -1;         // the board's and then the door's end of the line
  std::string handle;       // empty: the board asks for one
  std::string terminal;     // as the caller's client named it
};

class Way {
 public:
  Way(const Options& o, Scheme scheme, int socket_fd, std::string peer, Millis now);
  virtual ~Way();
  Way(const Way&) = delete;
  Way& operator=(const Way&) = delete;

  // The descriptors the board's poll waits on for this caller.
  void Want(std::vector<pollfd>& fds) const;
  // When Step must run even if nothing came.
  Millis Deadline() const;
  // Does what can be done now without waiting.
  void Step(Millis now);

  // The handshake is done: the board takes the arrival once.
  bool Arrived() const { return arrived_ && !taken_; }
  Arrival TakeArrival();
  // Nothing is left to do: the caller and the door's line are both closed.
  bool Done() const { return done_; }
  Scheme scheme() const { return scheme_; }
  const std::string& peer() const { return peer_; }

 protected:
  // The protocol's own handshake: called until it calls Arrive() or Fail().
  virtual void Handshake(Millis now) = 0;
  // The caller's bytes, as far as the door's queue has room (Room()):
  // handed on with Keys() and window changes with Window(). False when the
  // caller's connection is gone.
  virtual bool ReadCaller() = 0;
  // Text from the door for the caller: the protocol frames and queues it.
  virtual void SendCaller(std::string_view text) = 0;
  // Sends what the caller's connection takes now; false when it is gone.
  virtual bool FlushCaller() = 0;
  // Bytes queued for the caller, not yet taken by his connection.
  virtual std::size_t CallerBacklog() const = 0;
  // The caller's connection, its own way of saying goodbye.
  virtual void Hangup() {}
  // The handshake's deadline has passed.
  virtual void TimedOut();
  // Closes the caller's connection (the protocol may own the socket).
  virtual void CloseCaller();
  // Whether to wait for the caller's socket to bring more (once arrived).
  virtual bool WantsCallerInput() const { return Room() > 0; }
  // The events the caller's socket waits for beyond POLLIN.
  virtual short CallerEvents() const { return CallerBacklog() ? POLLOUT : 0; }

  void Arrive(std::string handle, std::string terminal);
  // A refusal: logged with the peer's address, and the connection closed.
  void Fail(const std::string& why);
  // The connection closed with nothing to log (a page served).
  void End() { Finish(); }
  void Keys(std::string_view keys) { line_.FromCaller(keys); }
  void Window(int columns, int rows) { line_.SetWindow(columns, rows); }
  std::size_t Room() const;

  const Options& o_;
  int socket_ = -1;

 private:
  void RelayDoorOutput();
  void FlushDoor();
  void Finish();

  Scheme scheme_;
  Arrival arrival_;
  std::string peer_;
  Millis deadline_;
  DoorLine line_;
  int door_ = -1;       // the board's end of the socketpair
  int door_peer_ = -1;  // the end the board and then the door reads
  bool arrived_ = false;
  bool taken_ = false;
  bool door_gone_ = false;
  bool done_ = false;
};

// The handshake deadline of every way in.
constexpr Millis kHandshakeMillis = 10000;
// What the board holds for a caller in each direction at most; beyond it,
// it stops reading the other side until he takes some.
constexpr std::size_t kBacklogMax = 64 * 1024;

std::unique_ptr<Way> NewRloginWay(const Options& o, int fd, std::string peer, Millis now);
std::unique_ptr<Way> NewSshWay(const Options& o, int fd, std::string peer, Millis now);
std::unique_ptr<Way> NewWsWay(const Options& o, int fd, std::string peer, Millis now);
// Reads the browser's page (--page) once, at the board's start.
bool PrepareWeb(const Options& o, std::string& error);

}  // namespace board
