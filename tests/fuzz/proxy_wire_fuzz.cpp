// libFuzzer target: any bytes where a load balancer's PROXY header is
// expected. Read the way the board reads it (never more than the parser
// asks for), the header gives the same answer as read whole: the same
// address and length, never a byte past its end, and a caller's address
// that is a numeric one whenever it names one.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/quillon-board/proxy_wire.h"

namespace {

[[noreturn]] void Broken() { std::abort(); }

struct Outcome {
  board::ProxyParse parse;
  board::ProxyHeader header;
  std::size_t length = 0;  // bytes taken
};

// As the board reads from its socket: what the parser asks for, at most
// `step` bytes at a time.
Outcome ReadAsBoard(std::string_view in, std::size_t step) {
  std::string got;
  Outcome o;
  for (;;) {
    std::size_t used = 0;
    std::string why;
    o.parse = board::ParseProxyHeader(got, o.header, used, why);
    if (o.parse == board::ProxyParse::kBad && why.empty()) Broken();
    if (o.parse != board::ProxyParse::kMore) {
      o.length = o.parse == board::ProxyParse::kDone ? used : got.size();
      if (o.parse == board::ProxyParse::kDone && used != got.size()) Broken();
      return o;
    }
    if (used == 0) Broken();  // asked for nothing: the board would never move
    std::size_t take = used < step ? used : step;
    if (got.size() + take > in.size()) take = in.size() - got.size();
    if (take == 0) {
      o.length = got.size();
      return o;
    }
    got.append(in.substr(got.size(), take));
    if (got.size() > board::kProxyV2Max) Broken();
  }
}

bool Numeric(const std::string& a) {
  unsigned char buf[16];
  return inet_pton(AF_INET, a.c_str(), buf) == 1 || inet_pton(AF_INET6, a.c_str(), buf) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t step = data[0] % 32 + 1;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  board::ProxyHeader whole;
  std::size_t used = 0;
  std::string why;
  board::ProxyParse p = board::ParseProxyHeader(in, whole, used, why);
  if (p == board::ProxyParse::kDone && (used == 0 || used > in.size())) Broken();

  Outcome read = ReadAsBoard(in, step);
  if (read.parse != p) Broken();
  if (p == board::ProxyParse::kDone) {
    if (read.length != used || read.header.address != whole.address || read.header.port != whole.port ||
        read.header.local != whole.local || read.header.version != whole.version)
      Broken();
    if (!whole.local && !Numeric(whole.address)) Broken();
    if (whole.local && !whole.address.empty()) Broken();
  }
  return 0;
}
