// The SSH host key every SSH caller's session is served with.
#pragma once
#include <libssh/server.h>

#include "tools/quillon-board/board.h"

namespace board {

// Loads BOARDDIR/ssh_host_ed25519_key, or makes it (mode 0600) when there
// is none, and prints its fingerprint. False with a message.
bool PrepareSsh(const Options& o, std::string& error);
// The bind that holds the key; null before PrepareSsh.
ssh_bind SshBind();

}  // namespace board
