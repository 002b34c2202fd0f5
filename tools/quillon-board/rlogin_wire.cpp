// RLogin's handshake and window-size messages, parsed by pure functions.
#include "tools/quillon-board/rlogin_wire.h"

#include <cstdlib>

namespace board {
namespace {

constexpr std::size_t kWindowMessage = 12;

// Whether `held` may still become a window-size message.
bool WindowPrefix(const std::string& held) {
  static constexpr std::uint8_t kMagic[4] = {0xFF, 0xFF, 's', 's'};
  for (std::size_t i = 0; i < held.size() && i < 4; ++i)
    if (std::uint8_t(held[i]) != kMagic[i]) return false;
  return true;
}

int Word(const std::string& s, std::size_t at) { return std::uint8_t(s[at]) << 8 | std::uint8_t(s[at + 1]); }

}  // namespace

RloginParse ParseRloginHandshake(std::string_view in, RloginHandshake& out, std::size_t& used) {
  if (in.empty()) return RloginParse::kMore;
  if (in[0] != '\0') return RloginParse::kBad;
  std::string_view fields[3];
  std::size_t at = 1;
  for (std::string_view& f : fields) {
    std::size_t end = in.find('\0', at);
    if (end == std::string_view::npos)
      return in.size() >= kRloginHandshakeMax ? RloginParse::kBad : RloginParse::kMore;
    if (end + 1 > kRloginHandshakeMax) return RloginParse::kBad;
    f = in.substr(at, end - at);
    at = end + 1;
  }
  out.client_user = fields[0];
  out.server_user = fields[1];
  std::string_view term = fields[2];
  std::size_t slash = term.find('/');
  out.terminal = term.substr(0, slash);
  out.speed = 0;
  if (slash != std::string_view::npos) {
    std::string_view digits = term.substr(slash + 1);
    int speed = 0;
    bool ok = !digits.empty() && digits.size() <= 9;
    for (char c : digits) {
      if (c < '0' || c > '9') ok = false;
      speed = speed * 10 + (c - '0');
      if (!ok) break;
    }
    if (ok) out.speed = speed;
  }
  used = at;
  return RloginParse::kDone;
}

void RloginInput::Feed(const std::uint8_t* in, std::size_t n, std::string& keys) {
  for (std::size_t i = 0; i < n; ++i) {
    held_ += char(in[i]);
    // What cannot start a message is the caller's; look again from the
    // next byte (FF FF FF s s holds a message one byte on).
    while (!held_.empty() && !WindowPrefix(held_)) {
      keys += held_[0];
      held_.erase(0, 1);
    }
    if (held_.size() == kWindowMessage) {
      rows_ = Word(held_, 4);
      columns_ = Word(held_, 6);
      window_new_ = true;
      held_.clear();
    }
  }
}

bool RloginInput::TakeWindow(int& columns, int& rows) {
  if (!window_new_) return false;
  window_new_ = false;
  columns = columns_;
  rows = rows_;
  return true;
}

}  // namespace board
