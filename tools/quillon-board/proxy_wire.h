// The PROXY header a TCP load balancer (HAProxy's send-proxy and
// send-proxy-v2) puts before the caller's first byte, naming the caller's
// own address: pure functions, so the board reads exactly the header and
// leaves the caller's bytes after it in the socket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace board {

enum class ProxyParse { kMore, kDone, kBad };

struct ProxyHeader {
  int version = 0;      // 1 (text) or 2 (binary)
  bool local = false;   // the balancer's own connection (a health check, UNKNOWN): no caller address
  std::string address;  // the caller's numeric address (IPv4 or IPv6)
  int port = 0;
};

// The longest header the board takes: a text one is at most 107 bytes; a
// binary one carries its addresses and the balancer's extra fields.
constexpr std::size_t kProxyV1Max = 107;
constexpr std::size_t kProxyV2Max = 16 + 2048;

// Reads a PROXY header from the start of `in`. kDone: `out` filled, `used`
// its length. kMore: `used` the least number of bytes still to come that
// are surely part of the header (the board reads no more than that, so no
// byte of the caller's is taken). kBad: `why` says what is wrong.
ProxyParse ParseProxyHeader(std::string_view in, ProxyHeader& out, std::size_t& used, std::string& why);

// Whether the numeric address `addr` is in one of `nets`: each an address
// ("127.0.0.1", "::1") or a network ("10.0.0.0/8", "fd00::/8"). An IPv4
// address matches its IPv4-mapped IPv6 form and the other way round.
bool InNetworks(const std::string& addr, const std::vector<std::string>& nets);
// Whether `net` is a form InNetworks takes.
bool ValidNetwork(const std::string& net);

}  // namespace board
