// The board's listening sockets, one per --listen, and the one path every
// connection takes in, whatever its way: accepted here, then let in or
// refused by the board before a byte of it is read.
#pragma once
#include <string>
#include <vector>

#include "tools/quillon-board/board.h"

namespace board {

struct Listener {
  ListenAddress where;
  int fd = -1;
  int port = 0;  // the port bound (the one the system chose for port 0)
};

// Opens every --listen; false with a message naming the one that failed.
bool OpenListeners(const Options& o, std::vector<Listener>& out, std::string& error);
void CloseListeners(std::vector<Listener>& ls);
// "127.0.0.1:2323" (telnet), "[::1]:2222 (ssh)"
std::string ListenerName(const Listener& l);

// The next connection waiting on `l`, non-blocking, with the caller's
// address in `peer` (an IPv4 caller on an IPv6 socket as plain IPv4); -1
// when none waits or none could be taken (errno says: EMFILE and ENFILE
// when the board or the host has no descriptor left).
int AcceptOne(const Listener& l, std::string& peer);

// Whether the numeric address `peer` is one of `list`.
bool AddressIn(const std::string& peer, const std::vector<std::string>& list);

}  // namespace board
