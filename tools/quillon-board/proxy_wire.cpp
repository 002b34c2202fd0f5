// The PROXY header a load balancer sends first, parsed by pure functions.
#include "tools/quillon-board/proxy_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace board {
namespace {

// Recognises a PROXY header from the bytes gathered so far and tests addresses against lists of
// networks. ParseProxyHeader picks the text or binary parser by signature and keeps no state
// between calls: after kMore the caller adds at most `used` bytes and passes the whole buffer
// again. A binary header is thus asked for in steps of 1, 11 and 4 bytes, then its stated length.
// Addresses and networks both go through Canonical, so IPv4 and IPv6 are compared in one 16-byte
// form.
constexpr std::string_view kV1Sig = "PROXY ";
// The length is given because the signature holds a NUL, where a plain C string would end.
constexpr std::string_view kV2Sig{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::size_t kV2Fixed = 16;

// Compares only as far as the shorter of the two, so a partial signature still matches; an empty
// `in` matches anything.
bool StartsAs(std::string_view in, std::string_view sig) {
  std::size_t n = in.size() < sig.size() ? in.size() : sig.size();
  return in.substr(0, n) == sig.substr(0, n);
}

// A 16-byte form for comparing: IPv4 as its IPv4-mapped IPv6.
bool Canonical(const std::string& s, in6_addr& out, bool& v4) {
  in_addr a;
  v4 = inet_pton(AF_INET, s.c_str(), &a) == 1;
  if (v4) {
    std::memset(&out, 0, sizeof out);
    out.s6_addr[10] = out.s6_addr[11] = 0xFF;
    std::memcpy(out.s6_addr + 12, &a, 4);
    return true;
  }
  return inet_pton(AF_INET6, s.c_str(), &out) == 1;
}

// The address as the board logs it: an IPv4-mapped IPv6 as plain IPv4.
// The bytes may sit anywhere in the board's buffer: they are copied into
// an address of their own before the test looks at them as one.
std::string Show(int family, const void* bytes) {
  char buf[INET6_ADDRSTRLEN] = "";
  in6_addr v6{};
  // Only IPv6 has 16 bytes to copy; a binary IPv4 address block may end after 12.
  if (family == AF_INET6) std::memcpy(&v6, bytes, sizeof v6);
  if (family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6)) {
    inet_ntop(AF_INET, static_cast<const unsigned char*>(bytes) + 12, buf, sizeof buf);
  } else {
    inet_ntop(family, bytes, buf, sizeof buf);
  }
  return buf;
}

// A port as the text header writes it: 0 to 65535, no sign, no leading zero.
bool Port(std::string_view s, int& out) {
  // At most five digits reach the loop, so `v` cannot pass 99999 and the int cannot overflow.
  if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 65535) return false;
  out = v;
  return true;
}

// Each single space divides, so two in a row give an empty word, and a text header with doubled
// spaces fails the count of six.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t sp = line.find(' ', at);
    out.push_back(line.substr(at, sp == std::string_view::npos ? std::string_view::npos : sp - at));
    if (sp == std::string_view::npos) return out;
    at = sp + 1;
  }
}

ProxyParse Bad(std::string& why, const char* what) {
  why = what;
  return ProxyParse::kBad;
}

ProxyParse ParseV1(std::string_view in, ProxyHeader& out, std::size_t& used, std::string& why) {
  std::size_t look = in.size() < kProxyV1Max ? in.size() : kProxyV1Max;
  std::size_t lf = in.substr(0, look).find('\n');
  if (lf == std::string_view::npos) {
    // With 107 bytes in and no line feed among them, no further byte could make the header valid.
    if (in.size() >= kProxyV1Max) return Bad(why, "text PROXY header longer than 107 bytes");
    used = 1;  // one byte at a time: the line's end is not known
    return ProxyParse::kMore;
  }
  if (lf == 0 || in[lf - 1] != '\r') return Bad(why, "text PROXY header not ended by CR LF");
  std::string_view line = in.substr(0, lf - 1);
  std::vector<std::string_view> w = Words(line);
  // Clears what an earlier parse may have left in `out`, as the UNKNOWN path sets only some
  // fields.
  out = ProxyHeader{};
  out.version = 1;
  used = lf + 1;
  // The balancer could not say whom it carries: the rest of the line is
  // to be ignored.
  if (w.size() >= 2 && w[1] == "UNKNOWN") {
    out.local = true;
    return ProxyParse::kDone;
  }
  if (w.size() != 6) return Bad(why, "text PROXY header without its six fields");
  int family = w[1] == "TCP4" ? AF_INET : w[1] == "TCP6" ? AF_INET6 : 0;
  if (!family) return Bad(why, "text PROXY header with a protocol other than TCP4, TCP6, UNKNOWN");
  unsigned char src[16], dst[16];
  // inet_pton needs a NUL at the end, which a view into the line does not have.
  std::string s(w[2]), d(w[3]);
  if (inet_pton(family, s.c_str(), src) != 1 || inet_pton(family, d.c_str(), dst) != 1)
    return Bad(why, "text PROXY header with an address not of its protocol");
  // The destination address and port are checked but not kept; only the source goes into `out`.
  int dport = 0;
  if (!Port(w[4], out.port) || !Port(w[5], dport)) return Bad(why, "text PROXY header with a bad port");
  out.address = Show(family, src);
  return ProxyParse::kDone;
}

ProxyParse ParseV2(std::string_view in, ProxyHeader& out, std::size_t& used, std::string& why) {
  if (in.size() < kV2Fixed) {
    used = kV2Fixed - in.size();
    return ProxyParse::kMore;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(in.data());
  int version = b[12] >> 4, command = b[12] & 0x0F;
  int family = b[13] >> 4, protocol = b[13] & 0x0F;
  // High byte first: 00 0C is 12, making a header of 28 bytes. This counts only what follows the
  // fixed 16.
  std::size_t len = std::size_t(b[14]) << 8 | b[15];
  if (version != 2) return Bad(why, "binary PROXY header of a version other than 2");
  if (command > 1) return Bad(why, "binary PROXY header with a command other than LOCAL, PROXY");
  if (family > 3 || protocol > 2) return Bad(why, "binary PROXY header with an unknown family or protocol");
  // Checked before more is asked for, so a length field of up to 65535 cannot make the board wait
  // for bytes it would refuse.
  if (kV2Fixed + len > kProxyV2Max) return Bad(why, "binary PROXY header longer than the board takes");
  if (in.size() < kV2Fixed + len) {
    used = kV2Fixed + len - in.size();
    return ProxyParse::kMore;
  }
  out = ProxyHeader{};
  out.version = 2;
  // Covers the balancer's extra fields too: they are not read, but must be taken off the stream
  // with the header.
  used = kV2Fixed + len;
  // LOCAL (the balancer's own health check) and families without an IP
  // address keep the connection's own address.
  if (command == 0 || family == 0 || family == 3 || protocol == 0) {
    out.local = true;
    return ProxyParse::kDone;
  }
  if (protocol != 1) return Bad(why, "binary PROXY header for a datagram on a stream");
  const unsigned char* a = b + kV2Fixed;
  // Source address, destination address, then two ports: 4+4+2+2 bytes for IPv4, 16+16+2+2 for
  // IPv6. The source port comes right after both addresses, at 8 or 32.
  std::size_t need = family == 1 ? 12 : 36;
  if (len < need) return Bad(why, "binary PROXY header shorter than its addresses");
  std::size_t port_at = family == 1 ? 8 : 32;
  out.address = Show(family == 1 ? AF_INET : AF_INET6, a);
  out.port = a[port_at] << 8 | a[port_at + 1];
  return ProxyParse::kDone;
}

bool ParseNetwork(const std::string& net, in6_addr& base, int& bits) {
  std::size_t slash = net.find('/');
  bool v4 = false;
  if (!Canonical(net.substr(0, slash), base, v4)) return false;
  int max = v4 ? 32 : 128;
  bits = max;
  if (slash != std::string::npos) {
    std::string b = net.substr(slash + 1);
    // Three digits at most, and digits only, so stoi can neither throw nor see a sign.
    if (b.empty() || b.size() > 3 || b.find_first_not_of("0123456789") != std::string::npos) return false;
    bits = std::stoi(b);
    if (bits > max) return false;
  }
  if (v4) bits += 96;
  return true;
}

}  // namespace

ProxyParse ParseProxyHeader(std::string_view in, ProxyHeader& out, std::size_t& used, std::string& why) {
  used = 0;
  // Must come first: an empty input would match either signature. One byte is enough to tell them
  // apart.
  if (in.empty()) {
    used = 1;
    return ProxyParse::kMore;
  }
  if (StartsAs(in, kV2Sig)) {
    if (in.size() < kV2Sig.size()) {
      used = kV2Sig.size() - in.size();
      return ProxyParse::kMore;
    }
    return ParseV2(in, out, used, why);
  }
  if (StartsAs(in, kV1Sig)) {
    if (in.size() < kV1Sig.size()) {
      used = kV1Sig.size() - in.size();
      return ProxyParse::kMore;
    }
    return ParseV1(in, out, used, why);
  }
  return Bad(why, "no PROXY header");
}

bool ValidNetwork(const std::string& net) {
  in6_addr base;
  int bits = 0;
  return ParseNetwork(net, base, bits);
}

bool InNetworks(const std::string& addr, const std::vector<std::string>& nets) {
  in6_addr a;
  bool v4 = false;
  if (!Canonical(addr, a, v4)) return false;
  for (const std::string& net : nets) {
    in6_addr base;
    int bits = 0;
    // An entry that does not parse matches nothing, and the others still count.
    if (!ParseNetwork(net, base, bits)) continue;
    int whole = bits / 8, rest = bits % 8;
    if (std::memcmp(a.s6_addr, base.s6_addr, std::size_t(whole)) != 0) continue;
    // Compares just the top `rest` bits. With mask F0, 20 against 16 differs by 4 and passes; 32
    // against 16 differs by 48 and does not.
    if (rest && ((a.s6_addr[whole] ^ base.s6_addr[whole]) & (0xFF << (8 - rest)) & 0xFF)) continue;
    return true;
  }
  return false;
}

}  // namespace board
