// RLogin's bytes from the client (RFC 1282), as pure functions: the
// handshake NUL client-user NUL server-user NUL terminal/speed NUL, and
// the stream after it, where a window-size message may sit among the keys.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include <cstdint>

namespace board {

struct RloginHandshake {
  std::string client_user;
  std::string server_user;
  std::string terminal;
  int speed = 0;  // 0 when the client gave none, or none that is a number
};

enum class RloginParse { kMore, kDone, kBad };

// The longest handshake the board reads; a longer one is refused.
constexpr std::size_t kRloginHandshakeMax = 512;

// Reads the handshake from the start of `in`; kDone with `used` its length
// (what follows is the caller's), kMore while it is still incomplete, kBad
// when it is not one (no leading NUL, or too long).
RloginParse ParseRloginHandshake(std::string_view in, RloginHandshake& out, std::size_t& used);

// The stream after the handshake: the keys, and the window-size messages
// (FF FF 's' 's', then rows, columns, x and y pixels, two bytes each, high
// byte first) the client sends once the board has asked for them.
class RloginInput {
 public:
  // Appends the caller's keys to `keys`: never more bytes than came in
  // before, plus at most the 11 held back from an earlier call.
  void Feed(const std::uint8_t* in, std::size_t n, std::string& keys);
  // The last window size reported since the previous call, if any.
  bool TakeWindow(int& columns, int& rows);

 private:
  std::string held_;  // the start of what may be a window-size message
  bool window_new_ = false;
  int columns_ = 0;
  int rows_ = 0;
};

}  // namespace board
