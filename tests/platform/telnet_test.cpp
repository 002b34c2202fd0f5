// The telnet codec: what a client's bytes decode to, what the server
// answers, and IAC escaping on output.
#include <gtest/gtest.h>

#include <string>

#include "platform/telnet.h"

using namespace pc;
using namespace pc::telnet;

namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

constexpr int IAC = kIac, WILL = kWill, WONT = kWont, DO = kDo, DONT = kDont, SB = kSb, SE = kSe;
constexpr int BINARY = kOptBinary, ECHO = kOptEcho, SGA = kOptSuppressGoAhead;
constexpr int TTYPE = 24, NAWS = 31, NOP = 241, GA = 249, AYT = 246;

struct Decoded {
  std::string data;
  std::string reply;
};

// A codec that has made its offers, fed `in` in pieces of `step` bytes.
Decoded DecodeAfterOffers(const std::string& in, std::size_t step) {
  Codec c;
  std::string offers;
  c.Start(offers);
  Decoded d;
  for (std::size_t i = 0; i < in.size(); i += step) {
    std::string piece = in.substr(i, step);
    c.Decode(reinterpret_cast<const u8*>(piece.data()), piece.size(), d.data, d.reply);
  }
  return d;
}

TEST(TelnetCodec, OffersAtConnect) {
  Codec c;
  std::string offers;
  c.Start(offers);
  EXPECT_EQ(offers, B({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY}));
}

TEST(TelnetCodec, DecodeTable) {
  struct Case {
    const char* what;
    std::string in;
    std::string data;
    std::string reply;
  };
  const Case cases[] = {
      {"plain text", "hello", "hello", ""},
      {"escaped 255", B({'a', IAC, IAC, 'b'}), B({'a', 255, 'b'}), ""},
      {"CR NUL is CR", B({'x', 13, 0, 'y'}), B({'x', 13, 'y'}), ""},
      {"CR LF is CR", B({'x', 13, 10, 'y'}), B({'x', 13, 'y'}), ""},
      {"CR then a character", B({13, 'a'}), B({13, 'a'}), ""},
      {"CR CR LF", B({13, 13, 10}), B({13, 13}), ""},
      {"lone LF and NUL pass", B({10, 0}), B({10, 0}), ""},
      {"CR then IAC IAC", B({13, IAC, IAC}), B({13, 255}), ""},
      // Answers to our own offers need no answer.
      {"accepts our offers", B({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WILL, BINARY}),
       "", ""},
      {"refusal of an offer is final", B({IAC, DONT, BINARY, IAC, WONT, BINARY}), "", ""},
      {"asked again after a refusal", B({IAC, DONT, BINARY, IAC, DO, BINARY}), "", B({IAC, WILL, BINARY})},
      {"switching off what is on", B({IAC, DO, ECHO, IAC, DONT, ECHO}), "", B({IAC, WONT, ECHO})},
      {"unsupported DO", B({IAC, DO, TTYPE}), "", B({IAC, WONT, TTYPE})},
      {"unsupported WILL", B({IAC, WILL, NAWS}), "", B({IAC, DONT, NAWS})},
      {"the client's echo is refused", B({IAC, WILL, ECHO}), "", B({IAC, DONT, ECHO})},
      {"refusals of the unsupported are not answered", B({IAC, DONT, TTYPE, IAC, WONT, NAWS}), "", ""},
      {"commands are stripped", B({'a', IAC, NOP, 'b', IAC, GA, IAC, AYT, 'c'}), "abc", ""},
      {"subnegotiation is stripped", B({'a', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, 'b'}), "ab", ""},
      {"escaped 255 inside a subnegotiation", B({IAC, SB, TTYPE, IAC, IAC, 'x', IAC, SE, 'z'}), "z", ""},
      {"a negotiation ends an unfinished subnegotiation", B({IAC, SB, TTYPE, 'v', IAC, WILL, NAWS, 'q'}), "q",
       B({IAC, DONT, NAWS})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, and split at every byte.
    for (std::size_t step : {c.in.size() ? c.in.size() : 1, std::size_t(1), std::size_t(2)}) {
      Decoded d = DecodeAfterOffers(c.in, step);
      EXPECT_EQ(d.data, c.data) << "step " << step;
      EXPECT_EQ(d.reply, c.reply) << "step " << step;
    }
  }
}

// The reply queue is what the client has not been sent yet: it holds one
// answer about each side of each option, the latest. A request repeated
// while its answer still waits is not answered again, one switched back and
// forth is answered with where it ended, and one the client asks after
// reading the answer is answered again.
TEST(TelnetCodec, RepeatedRequestsShareTheAnswerStillQueued) {
  struct Case {
    const char* what;
    std::string in;
    std::string reply;
  };
  const Case cases[] = {
      {"unsupported DO repeated", B({IAC, DO, TTYPE, IAC, DO, TTYPE, IAC, DO, TTYPE}), B({IAC, WONT, TTYPE})},
      {"unsupported WILL repeated", B({IAC, WILL, NAWS, IAC, WILL, NAWS}), B({IAC, DONT, NAWS})},
      {"the two sides of one option are apart", B({IAC, DO, TTYPE, IAC, WILL, TTYPE, IAC, DO, TTYPE}),
       B({IAC, WONT, TTYPE, IAC, DONT, TTYPE})},
      {"options are apart", B({IAC, DO, TTYPE, IAC, DO, NAWS, IAC, DO, TTYPE}),
       B({IAC, WONT, TTYPE, IAC, WONT, NAWS})},
      {"toggled, ending off", B({IAC, DO, ECHO, IAC, DONT, ECHO, IAC, DO, ECHO, IAC, DONT, ECHO}),
       B({IAC, WONT, ECHO})},
      {"toggled, ending on", B({IAC, DO, ECHO, IAC, DONT, ECHO, IAC, DO, ECHO}), B({IAC, WILL, ECHO})},
      {"a toggle keeps its place among the others' answers",
       B({IAC, DONT, SGA, IAC, DO, TTYPE, IAC, DO, SGA}), B({IAC, WONT, TTYPE, IAC, WILL, SGA})},
      {"refused the client's echo, twice", B({IAC, WILL, ECHO, IAC, WILL, ECHO}), B({IAC, DONT, ECHO})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t step : {c.in.size(), std::size_t(1), std::size_t(3)}) {
      EXPECT_EQ(DecodeAfterOffers(c.in, step).reply, c.reply) << "step " << step;
    }
  }
  // Sent (the queue emptied), the same request is answered again.
  Codec c;
  std::string offers, data, reply;
  c.Start(offers);
  std::string ask = B({IAC, DO, TTYPE});
  for (int i = 0; i < 2; ++i) {
    reply.clear();
    c.Decode(reinterpret_cast<const u8*>(ask.data()), ask.size(), data, reply);
    EXPECT_EQ(reply, B({IAC, WONT, TTYPE})) << "request " << i;
  }
  // A subnegotiation waiting in the queue is passed over whole, escaped
  // 255s and all: what looks like an answer inside it is none.
  const std::string sb = B({IAC, SB, TTYPE, 0, IAC, IAC, WONT, TTYPE, IAC, SE});
  reply = sb + B({IAC, WONT, NAWS});
  std::string again = B({IAC, DO, NAWS, IAC, DO, TTYPE});
  c.Decode(reinterpret_cast<const u8*>(again.data()), again.size(), data, reply);
  EXPECT_EQ(reply, sb + B({IAC, WONT, NAWS, IAC, WONT, TTYPE}));
}

TEST(TelnetCodec, OptionStateFollowsTheAnswers) {
  Codec c;
  std::string reply, data;
  c.Start(reply);
  EXPECT_FALSE(c.LocalEnabled(kOptBinary)) << "offered, not yet accepted";
  std::string in = B({IAC, DO, BINARY, IAC, DONT, SGA, IAC, WILL, BINARY});
  c.Decode(reinterpret_cast<const u8*>(in.data()), in.size(), data, reply);
  EXPECT_TRUE(c.LocalEnabled(kOptBinary));
  EXPECT_TRUE(c.RemoteEnabled(kOptBinary));
  EXPECT_FALSE(c.LocalEnabled(kOptSuppressGoAhead));
  EXPECT_FALSE(c.LocalEnabled(TTYPE));
}

// A connection the board negotiated before handing it over: the options
// the door would offer are on already, so the client's confirmations need
// no answer and only a change of mind does.
TEST(TelnetCodec, AdoptedConnectionOffersNothingAndKeepsTheAgreement) {
  struct Case {
    const char* what;
    std::string in;
    std::string reply;
  };
  const Case cases[] = {
      {"confirmations", B({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WILL, BINARY}), ""},
      {"the client turns echo off", B({IAC, DONT, ECHO}), B({IAC, WONT, ECHO})},
      {"the client stops sending binary", B({IAC, WONT, BINARY}), B({IAC, DONT, BINARY})},
      {"still refuses his echo", B({IAC, WILL, ECHO}), B({IAC, DONT, ECHO})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Codec c;
    c.Adopt();
    EXPECT_TRUE(c.LocalEnabled(kOptEcho) && c.LocalEnabled(kOptBinary) && c.LocalEnabled(kOptSuppressGoAhead));
    EXPECT_TRUE(c.RemoteEnabled(kOptBinary) && c.RemoteEnabled(kOptSuppressGoAhead));
    EXPECT_FALSE(c.RemoteEnabled(kOptEcho));
    std::string data, reply;
    std::string in = k.in + "x";
    c.Decode(reinterpret_cast<const u8*>(in.data()), in.size(), data, reply);
    EXPECT_EQ(data, "x");
    EXPECT_EQ(reply, k.reply);
  }
}

TEST(TelnetCodec, EncodeDoublesIacAndRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  std::string wire;
  Codec::Encode(reinterpret_cast<const u8*>(all.data()), all.size(), wire);
  EXPECT_EQ(wire.size(), 257u);
  EXPECT_EQ(wire.substr(254), B({254, IAC, IAC}));
  // Every byte value survives the trip (CR here is followed by 14, not a
  // line-end byte).
  EXPECT_EQ(DecodeAfterOffers(wire, 7).data, all);
}

}  // namespace
