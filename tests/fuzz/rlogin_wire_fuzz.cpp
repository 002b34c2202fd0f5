// libFuzzer target: any bytes from an RLogin client, split where the first
// byte says. The handshake is read the same however it arrives (incomplete
// until its last NUL, then the same names and length), never runs past
// its bound, and the stream after it gives the same keys and window sizes
// however split, never more keys than bytes came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/quillon-board/rlogin_wire.h"

namespace {

[[noreturn]] void Broken() { std::abort(); }

struct Stream {
  std::string keys;
  std::vector<std::pair<int, int>> windows;
};

Stream Feed(const std::uint8_t* in, std::size_t n, std::size_t step) {
  board::RloginInput input;
  Stream s;
  for (std::size_t i = 0; i < n; i += step) {
    std::size_t k = n - i < step ? n - i : step;
    input.Feed(in + i, k, s.keys);
    int columns = 0, rows = 0;
    if (input.TakeWindow(columns, rows)) s.windows.emplace_back(columns, rows);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t step = data[0] ? data[0] : 1;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  board::RloginHandshake whole;
  std::size_t used = 0;
  board::RloginParse r = board::ParseRloginHandshake(in, whole, used);
  if (r == board::RloginParse::kDone) {
    if (used > in.size() || used > board::kRloginHandshakeMax) Broken();
    for (const std::string* f : {&whole.client_user, &whole.server_user, &whole.terminal})
      if (f->find('\0') != std::string::npos || f->size() >= used) Broken();
    if (whole.speed < 0) Broken();
  }
  // Read as it comes in, a piece at a time: incomplete until the whole
  // answer, then that answer.
  for (std::size_t have = 0; have <= in.size(); have += step) {
    board::RloginHandshake part;
    std::size_t part_used = 0;
    board::RloginParse p = board::ParseRloginHandshake(in.substr(0, have), part, part_used);
    if (p == board::RloginParse::kDone) {
      if (r != board::RloginParse::kDone || part_used != used || part.client_user != whole.client_user ||
          part.server_user != whole.server_user || part.terminal != whole.terminal || part.speed != whole.speed)
        Broken();
      break;
    }
    if (p == board::RloginParse::kBad && r != board::RloginParse::kBad) Broken();
  }

  const auto* rest = data + 1 + (r == board::RloginParse::kDone ? used : 0);
  std::size_t n = size - 1 - (r == board::RloginParse::kDone ? used : 0);
  Stream one = Feed(rest, n, n ? n : 1);
  Stream split = Feed(rest, n, step);
  if (one.keys.size() > n) Broken();
  // Split or not, the same keys; the window reports the same but for one
  // overwritten by the next within a single piece.
  if (split.keys != one.keys) Broken();
  if (one.windows.empty() != split.windows.empty()) Broken();
  if (!one.windows.empty() && split.windows.back() != one.windows.back()) Broken();
  if (one.keys.size() + 12 * split.windows.size() > n) Broken();
  return 0;
}
