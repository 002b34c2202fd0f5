// The PROXY header as HAProxy sends it (send-proxy, send-proxy-v2), and
// as a forger or a broken balancer might: who the caller is, how many
// bytes are the header's, and which headers are refused.
#include "tools/quillon-board/proxy_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using board::ProxyParse;

std::string V2(unsigned char ver_cmd, unsigned char fam, const std::string& body) {
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += char(ver_cmd);
  h += char(fam);
  h += char(body.size() >> 8);
  h += char(body.size() & 0xFF);
  return h + body;
}

std::string Bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs) s += char(b);
  return s;
}

// 192.0.2.7:40123 -> 127.0.0.1:2323
const std::string kV4Body = Bytes({192, 0, 2, 7, 127, 0, 0, 1, 0x9C, 0xBB, 0x09, 0x13});
// 2001:db8::5 -> ::1, ports 513 and 23
const std::string kV6Body = Bytes({0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x02, 0x01, 0, 23});

struct Case {
  const char* name;
  std::string in;
  ProxyParse parse;
  std::string address;  // kDone: the caller's address ("" for a local one)
  int port;
  std::size_t used;  // kDone: the header's length; kMore: the bytes still wanted
};

TEST(ProxyHeader, ReadsWhatTheBalancerSendsAndRefusesTheRest) {
  const std::string v1 = "PROXY TCP4 192.0.2.7 127.0.0.1 40123 2323\r\n";
  const Case cases[] = {
      // Text headers, the caller's first keys after them left unread.
      {"v1 tcp4", v1 + "\xFF\xFB\x18", ProxyParse::kDone, "192.0.2.7", 40123, v1.size()},
      {"v1 tcp6", "PROXY TCP6 2001:db8::5 ::1 513 23\r\n", ProxyParse::kDone, "2001:db8::5", 513, 35},
      {"v1 tcp6 mapped v4", "PROXY TCP6 ::ffff:10.1.2.3 ::1 9 23\r\n", ProxyParse::kDone, "10.1.2.3", 9, 37},
      {"v1 unknown", "PROXY UNKNOWN whatever follows\r\nx", ProxyParse::kDone, "", 0, 32},
      {"v1 port 0", "PROXY TCP4 1.2.3.4 5.6.7.8 0 65535\r\n", ProxyParse::kDone, "1.2.3.4", 0, 36},
      // Text headers still arriving: the least the board may read next.
      {"nothing yet", "", ProxyParse::kMore, "", 0, 1},
      {"v1 signature part", "PRO", ProxyParse::kMore, "", 0, 3},
      {"v1 before CR LF", "PROXY TCP4 1.2.3.4", ProxyParse::kMore, "", 0, 1},
      // Text headers refused.
      {"no header", "\xFF\xFD\x01hello", ProxyParse::kBad, "", 0, 0},
      {"lowercase", "proxy TCP4 1.2.3.4 5.6.7.8 1 2\r\n", ProxyParse::kBad, "", 0, 0},
      {"LF alone", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2\n", ProxyParse::kBad, "", 0, 0},
      {"v6 address as tcp4", "PROXY TCP4 ::1 ::1 1 2\r\n", ProxyParse::kBad, "", 0, 0},
      {"hostname", "PROXY TCP4 example.org 5.6.7.8 1 2\r\n", ProxyParse::kBad, "", 0, 0},
      {"port too big", "PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n", ProxyParse::kBad, "", 0, 0},
      {"port leading zero", "PROXY TCP4 1.2.3.4 5.6.7.8 023 2\r\n", ProxyParse::kBad, "", 0, 0},
      {"port signed", "PROXY TCP4 1.2.3.4 5.6.7.8 +23 2\r\n", ProxyParse::kBad, "", 0, 0},
      {"two spaces", "PROXY TCP4  1.2.3.4 5.6.7.8 1 2\r\n", ProxyParse::kBad, "", 0, 0},
      {"field missing", "PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n", ProxyParse::kBad, "", 0, 0},
      {"udp", "PROXY UDP4 1.2.3.4 5.6.7.8 1 2\r\n", ProxyParse::kBad, "", 0, 0},
      {"over 107 bytes", "PROXY UNKNOWN " + std::string(100, 'x'), ProxyParse::kBad, "", 0, 0},
      // Binary headers.
      {"v2 tcp4", V2(0x21, 0x11, kV4Body) + "keys", ProxyParse::kDone, "192.0.2.7", 40123, 28},
      {"v2 tcp6", V2(0x21, 0x21, kV6Body), ProxyParse::kDone, "2001:db8::5", 513, 52},
      {"v2 tcp4 with extra fields", V2(0x21, 0x11, kV4Body + Bytes({0x04, 0, 1, 0})), ProxyParse::kDone,
       "192.0.2.7", 40123, 32},
      {"v2 local health check", V2(0x20, 0x00, ""), ProxyParse::kDone, "", 0, 16},
      {"v2 local ignores addresses", V2(0x20, 0x11, kV4Body), ProxyParse::kDone, "", 0, 28},
      {"v2 unix socket", V2(0x21, 0x31, std::string(216, '\0')), ProxyParse::kDone, "", 0, 232},
      // Binary headers still arriving: exactly the bytes that are theirs.
      {"v2 signature part", std::string("\r\n\r\n\0", 5), ProxyParse::kMore, "", 0, 7},
      {"v2 fixed part", V2(0x21, 0x11, kV4Body).substr(0, 14), ProxyParse::kMore, "", 0, 2},
      {"v2 addresses part", V2(0x21, 0x11, kV4Body).substr(0, 20), ProxyParse::kMore, "", 0, 8},
      // Binary headers refused.
      {"v2 version 1", V2(0x11, 0x11, kV4Body), ProxyParse::kBad, "", 0, 0},
      {"v2 command 2", V2(0x22, 0x11, kV4Body), ProxyParse::kBad, "", 0, 0},
      {"v2 family 4", V2(0x21, 0x41, kV4Body), ProxyParse::kBad, "", 0, 0},
      {"v2 datagram", V2(0x21, 0x12, kV4Body), ProxyParse::kBad, "", 0, 0},
      {"v2 short addresses", V2(0x21, 0x21, kV4Body), ProxyParse::kBad, "", 0, 0},
      {"v2 too long", V2(0x21, 0x11, std::string(4000, '\0')), ProxyParse::kBad, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board::ProxyHeader h;
    h.address = "stale";
    std::size_t used = 99;
    std::string why;
    ProxyParse p = board::ParseProxyHeader(c.in, h, used, why);
    ASSERT_EQ(int(p), int(c.parse)) << why;
    if (p == ProxyParse::kBad) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(used, c.used);
    if (p == ProxyParse::kDone) {
      EXPECT_EQ(h.address, c.address);
      EXPECT_EQ(h.local, c.address.empty());
      EXPECT_EQ(h.port, c.port);
    }
  }
}

// The board hands the parser a view into whatever buffer it read into: a
// binary header's addresses may start at any byte, aligned or not.
TEST(ProxyHeader, BinaryAddressesAreReadAtAnyOffset) {
  const std::string mapped_body = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 1, 2, 3,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 9, 0, 23});
  const struct {
    std::string header;
    std::string address;
  } cases[] = {{V2(0x21, 0x21, kV6Body), "2001:db8::5"}, {V2(0x21, 0x21, mapped_body), "10.1.2.3"}};
  for (const auto& c : cases) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      SCOPED_TRACE(c.address + " at offset " + std::to_string(offset));
      std::string buffer = std::string(offset, 'x') + c.header;
      board::ProxyHeader h;
      std::size_t used = 0;
      std::string why;
      ProxyParse p = board::ParseProxyHeader(std::string_view(buffer).substr(offset), h, used, why);
      ASSERT_EQ(int(p), int(ProxyParse::kDone)) << why;
      EXPECT_EQ(h.address, c.address);
      EXPECT_EQ(used, c.header.size());
    }
  }
}

TEST(ProxyHeader, BelievedOnlyFromTheNamedNetworks) {
  const std::vector<std::string> loopback = {"127.0.0.0/8", "::1"};
  const std::vector<std::string> lan = {"10.0.0.0/8", "192.168.1.128/25", "fd00::/8", "203.0.113.9"};
  struct Match {
    const char* addr;
    const std::vector<std::string>& nets;
    bool in;
  } const cases[] = {
      {"127.0.0.1", loopback, true},     {"127.255.0.9", loopback, true},  {"::1", loopback, true},
      {"::ffff:127.0.0.2", loopback, true}, {"128.0.0.1", loopback, false}, {"::2", loopback, false},
      {"10.200.1.1", lan, true},          {"11.0.0.1", lan, false},        {"192.168.1.200", lan, true},
      {"192.168.1.127", lan, false},      {"fd12::1", lan, true},          {"fe80::1", lan, false},
      {"203.0.113.9", lan, true},         {"203.0.113.10", lan, false},    {"not an address", lan, false},
  };
  for (const Match& m : cases) EXPECT_EQ(board::InNetworks(m.addr, m.nets), m.in) << m.addr;

  for (const char* good : {"127.0.0.1", "10.0.0.0/8", "0.0.0.0/0", "::/0", "fd00::/8", "::1/128"})
    EXPECT_TRUE(board::ValidNetwork(good)) << good;
  for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/x", "host.example", "10.0.0/8"})
    EXPECT_FALSE(board::ValidNetwork(bad)) << bad;
}

}  // namespace
