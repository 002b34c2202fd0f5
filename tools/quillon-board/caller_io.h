// What the board itself says to a caller and reads from him, through the
// door's telnet codec, without ever waiting on his socket.
#pragma once
#include <string_view>

#include "tools/quillon-board/board.h"

namespace board {

// Text for the caller (IAC doubled), sent as the socket takes it.
void Say(Caller& c, std::string_view text);
// Sends what the socket takes now; false when the connection is gone.
bool Flush(Caller& c);

enum class Read { kNothing, kLine, kGone };
// kHandle: the handle's keys, echoed, with backspace; kLine once Enter
// came (nothing after it is read: that is the door's).
Read ReadHandle(Caller& c);
// kLineEnd: takes the LF or NUL a telnet client sends after the CR of
// Enter, and negotiation answers before it; kLine when the rest of the
// stream is the door's.
Read ReadLineEnd(Caller& c);
// kClosing: sends the last words, then FIN; true once the caller has
// closed too or the time for it is up (the socket may then be closed).
bool CloseDone(Caller& c, Millis now);

// The caller's telnet session starts: our offers.
void StartTelnet(Caller& c);
// Begins an orderly close with a last message.
void StartClosing(Caller& c, std::string_view text, Millis now);

}  // namespace board
