// The sysop's console on a Unix socket: a headless door (one a board runs
// without a terminal) offers its local screen and keyboard to one viewer at
// a time (quillon-spy). The viewer gets the screen through the same
// renderer as the local terminal, whole on attach and only changes after;
// its keys are local keys. The door never waits for it.
//
// On the socket: the door first sends one line, "QSPY OK\n" or
// "QSPY NO <why>\n" (then closes), and after OK the terminal bytes. The
// viewer sends frames: 'K' <n> <n bytes of keys>, 'W' <rows:2> <cols:2>
// (its terminal's size, big-endian; the first frame it sends).
#pragma once
#include <sys/types.h>

#include <string>

namespace pc {

// Boot, when not headless: with QUILLON_SPY=PATH the console is offered at
// PATH until shutdown (a message on stderr when it cannot be).
void SpyAttachFromEnv();

}  // namespace pc

namespace pc::host {

// Offers the booted machine's console at `path` (mode 0600) until
// shutdown. A stale socket left there by an ended door is replaced; a live
// one, or anything that is not a socket, is left alone. False with a
// message.
bool SpyServe(const std::string& path, std::string& error);

// Who may attach: only the user the door runs as.
inline bool SpyPeerAllowed(uid_t peer, uid_t door) { return peer == door; }

}  // namespace pc::host
