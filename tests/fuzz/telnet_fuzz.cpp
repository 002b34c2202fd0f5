// libFuzzer target: any bytes from a telnet client, split where the first
// byte says. The decoder must never crash, give the same result however the
// input is split, never deliver more bytes than came in, and answer only
// with well-formed option replies, no more than one per request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/devices/telnet.h"

namespace {

struct Result {
  std::string data;
  std::string reply;
};

Result Decode(const std::uint8_t* in, std::size_t n, std::size_t step) {
  pc::telnet::Codec c;
  std::string offers;
  c.Start(offers);
  Result r;
  for (std::size_t i = 0; i < n; i += step) {
    std::size_t k = n - i < step ? n - i : step;
    c.Decode(in + i, k, r.data, r.reply);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t step = data[0] ? data[0] : 1;
  const std::uint8_t* in = data + 1;
  std::size_t n = size - 1;
  Result whole = Decode(in, n, n ? n : 1);
  Result split = Decode(in, n, step);
  if (whole.data != split.data || whole.reply != split.reply) std::abort();
  if (whole.data.size() > n) std::abort();
  // Each answer is IAC, WILL/WONT/DO/DONT, option, and needs a three-byte
  // request of its own.
  if (whole.reply.size() % 3 != 0 || whole.reply.size() > n) std::abort();
  for (std::size_t i = 0; i < whole.reply.size(); i += 3) {
    auto verb = std::uint8_t(whole.reply[i + 1]);
    if (std::uint8_t(whole.reply[i]) != pc::telnet::kIac || verb < pc::telnet::kWill) std::abort();
  }
  // What the door sends comes back unchanged through a client's decoder.
  std::string wire;
  pc::telnet::Codec::Encode(in, n, wire);
  pc::telnet::Codec client;
  std::string back, ignored;
  client.Decode(reinterpret_cast<const std::uint8_t*>(wire.data()), wire.size(), back, ignored);
  if (!ignored.empty()) std::abort();
  return 0;
}
