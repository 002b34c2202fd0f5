// What every way in but telnet shares: the handshake's deadline, the
// socketpair the door gets, and the relay between the caller's protocol
// and the door's telnet line, bounded in both directions.
#include "tools/quillon-board/way.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace board {
namespace {

// After the door's line has closed, how long the caller may take to read
// the door's last words.
constexpr Millis kLastWordsMillis = 5000;

bool Retry(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

}  // namespace

Way::Way(const Options& o, Scheme scheme, int socket_fd, std::string peer, Millis now)
    : o_(o), socket_(socket_fd), scheme_(scheme), peer_(std::move(peer)), deadline_(now + kHandshakeMillis) {}

Way::~Way() {
  if (socket_ >= 0) close(socket_);
  if (door_ >= 0) close(door_);
  if (door_peer_ >= 0) close(door_peer_);
}

void Way::Want(std::vector<pollfd>& fds) const {
  if (done_) return;
  if (socket_ >= 0) {
    short ev = CallerEvents();
    if (!arrived_ || WantsCallerInput()) ev |= POLLIN;
    fds.push_back({socket_, ev, 0});
  }
  if (door_ >= 0) {
    short ev = 0;
    if (!door_gone_ && CallerBacklog() < kBacklogMax) ev |= POLLIN;
    if (!line_.ToDoor().empty()) ev |= POLLOUT;
    fds.push_back({door_, ev, 0});
  }
}

Millis Way::Deadline() const {
  return (!arrived_ || door_gone_) ? deadline_ : NowMillis() + 60000;
}

std::size_t Way::Room() const {
  std::size_t queued = line_.ToDoor().size();
  return queued >= kBacklogMax ? 0 : kBacklogMax - queued;
}

void Way::Arrive(std::string handle, std::string terminal) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) {
    Fail(std::string("no line for the door: ") + std::strerror(errno));
    return;
  }
  door_ = sv[0];
  door_peer_ = sv[1];
  line_.SetTerminal(terminal);
  arrival_ = {door_peer_, std::move(handle), std::move(terminal)};
  arrived_ = true;
}

Arrival Way::TakeArrival() {
  taken_ = true;
  door_peer_ = -1;  // the board's from now on
  return arrival_;
}

void Way::Fail(const std::string& why) {
  LogLine(o_, board_text::LocalTime(std::time(nullptr)) + " refused: " + why + " via " + SchemeName(scheme_) + " from " + peer_);
  Finish();
}

void Way::TimedOut() { Fail("handshake not finished in " + std::to_string(kHandshakeMillis / 1000) + " s"); }

void Way::Finish() {
  done_ = true;
  CloseCaller();
  if (door_ >= 0) close(door_);  // the door's carrier drops
  door_ = -1;
}

void Way::CloseCaller() {
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
}

void Way::Step(Millis now) {
  if (done_) return;
  if (!arrived_) {
    if (now >= deadline_) return TimedOut();
    Handshake(now);
    if (done_ || !arrived_) return;
  }
  // The caller's connection gone is the door's carrier gone.
  if (!ReadCaller()) return Finish();
  bool was_gone = door_gone_;
  // Keys the door no longer takes do not end the call: what it said
  // before it hung up is still read, and the end of that ends it.
  FlushDoor();
  RelayDoorOutput();
  FlushDoor();
  if (!FlushCaller()) return Finish();
  if (door_gone_ && !was_gone) deadline_ = now + kLastWordsMillis;
  if (door_gone_ && (CallerBacklog() == 0 || now >= deadline_)) {
    Hangup();
    Finish();
  }
}

// Everything the door sends the caller passes here: taken from the door's
// line only as far as the caller's queue has room, so a caller who never
// reads holds the door back instead of filling the board.
void Way::RelayDoorOutput() {
  while (!door_gone_ && CallerBacklog() < kBacklogMax) {
    pc::u8 buf[16384];
    std::size_t want = std::min(sizeof buf, kBacklogMax - CallerBacklog());
    ssize_t n = recv(door_, buf, want, MSG_DONTWAIT);
    if (n < 0 && Retry(errno)) return;
    if (n <= 0) {
      door_gone_ = true;
      return;
    }
    std::string text;
    line_.FromDoor(buf, std::size_t(n), text);
    if (!text.empty()) SendCaller(text);
  }
}

// What waits for the door goes as far as its line takes it; once the
// door has closed its line, it is dropped.
void Way::FlushDoor() {
  std::string& q = line_.ToDoor();
  while (!q.empty() && door_ >= 0) {
    ssize_t n = send(door_, q.data(), q.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      q.erase(0, std::size_t(n));
      continue;
    }
    if (!(n < 0 && Retry(errno))) q.clear();
    return;
  }
}

}  // namespace board
