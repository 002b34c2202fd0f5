// The telnet codec: what a client's bytes decode to, what the server
// answers, and IAC escaping on output.
#include <gtest/gtest.h>

#include <string>

#include "platform/devices/telnet.h"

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
constexpr int TTYPE = 24, NAWS = kOptWindowSize, LINEMODE = 34, NOP = 241, GA = 249, AYT = 246;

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
  EXPECT_EQ(offers, B({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY,
                    IAC, DO, NAWS}));
}

// A board that hands the line to a door leaves the window size to it: no
// DO NAWS, and a client that offers it anyway is still agreed with.
TEST(TelnetCodec, OffersWithoutTheWindowQuestion) {
  Codec c;
  std::string offers;
  c.Start(offers, false);
  EXPECT_EQ(offers, B({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY}));
  std::string in = B({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE});
  std::string data, reply;
  c.Decode(reinterpret_cast<const u8*>(in.data()), in.size(), data, reply);
  EXPECT_EQ(reply, B({IAC, DO, NAWS}));
  EXPECT_EQ(c.WindowColumns(), 100);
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
      {"unsupported WILL", B({IAC, WILL, LINEMODE}), "", B({IAC, DONT, LINEMODE})},
      {"the client's echo is refused", B({IAC, WILL, ECHO}), "", B({IAC, DONT, ECHO})},
      {"refusals of the unsupported are not answered", B({IAC, DONT, TTYPE, IAC, WONT, LINEMODE}), "", ""},
      {"commands are stripped", B({'a', IAC, NOP, 'b', IAC, GA, IAC, AYT, 'c'}), "abc", ""},
      {"subnegotiation is stripped", B({'a', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, 'b'}), "ab", ""},
      {"escaped 255 inside a subnegotiation", B({IAC, SB, TTYPE, IAC, IAC, 'x', IAC, SE, 'z'}), "z", ""},
      {"a negotiation ends an unfinished subnegotiation", B({IAC, SB, TTYPE, 'v', IAC, WILL, LINEMODE, 'q'}), "q",
       B({IAC, DONT, LINEMODE})},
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
      {"unsupported WILL repeated", B({IAC, WILL, LINEMODE, IAC, WILL, LINEMODE}), B({IAC, DONT, LINEMODE})},
      {"the two sides of one option are apart", B({IAC, DO, TTYPE, IAC, WILL, TTYPE, IAC, DO, TTYPE}),
       B({IAC, WONT, TTYPE, IAC, DONT, TTYPE})},
      {"options are apart", B({IAC, DO, TTYPE, IAC, DO, LINEMODE, IAC, DO, TTYPE}),
       B({IAC, WONT, TTYPE, IAC, WONT, LINEMODE})},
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
  reply = sb + B({IAC, WONT, LINEMODE});
  std::string again = B({IAC, DO, LINEMODE, IAC, DO, TTYPE});
  c.Decode(reinterpret_cast<const u8*>(again.data()), again.size(), data, reply);
  EXPECT_EQ(reply, sb + B({IAC, WONT, LINEMODE, IAC, WONT, TTYPE}));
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

// The caller's window size, asked for at connect: what the client's answer
// and reports leave known, split anywhere.
TEST(TelnetCodec, WindowSizeFromTheClientsReports) {
  struct Case {
    const char* what;
    std::string in;
    int columns, rows;
    bool pending;
    std::string reply;
  };
  const std::string will = B({IAC, WILL, NAWS});
  const Case cases[] = {
      {"no answer yet", "", 0, 0, true, ""},
      {"agreed, no report yet", will, 0, 0, true, ""},
      {"agreed and reported", will + B({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}), 100, 30, false, ""},
      {"a later report wins", will + B({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE, IAC, SB, NAWS, 0, 132, 0, 43, IAC, SE}),
       132, 43, false, ""},
      {"sizes of 255 and more, escaped", will + B({IAC, SB, NAWS, 1, IAC, IAC, 0, IAC, IAC, IAC, SE}), 511, 255, false,
       ""},
      {"refused", B({IAC, WONT, NAWS}), 0, 0, false, ""},
      {"a short report is no report", will + B({IAC, SB, NAWS, 0, 100, IAC, SE}), 0, 0, true, ""},
      {"a report without agreement is ignored", B({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}), 0, 0, true, ""},
      {"switched off after a report", will + B({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE, IAC, WONT, NAWS}), 0, 0, false,
       B({IAC, DONT, NAWS})},
      {"another option's subnegotiation", will + B({IAC, SB, TTYPE, 0, 100, 0, 30, IAC, SE}), 0, 0, true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (std::size_t step : {k.in.size() ? k.in.size() : 1, std::size_t(1), std::size_t(4)}) {
      Codec c;
      std::string offers, data, reply;
      c.Start(offers);
      for (std::size_t i = 0; i < k.in.size(); i += step) {
        std::string piece = k.in.substr(i, step);
        c.Decode(reinterpret_cast<const u8*>(piece.data()), piece.size(), data, reply);
      }
      EXPECT_EQ(c.WindowColumns(), k.columns) << "step " << step;
      EXPECT_EQ(c.WindowRows(), k.rows) << "step " << step;
      EXPECT_EQ(c.WindowSizePending(), k.pending) << "step " << step;
      EXPECT_EQ(data, "") << "step " << step;
      EXPECT_EQ(reply, k.reply) << "step " << step;
    }
  }
  // A connection the board negotiated: nobody asked, nothing is awaited.
  Codec adopted;
  adopted.Adopt();
  EXPECT_FALSE(adopted.WindowSizePending());
  EXPECT_EQ(adopted.WindowColumns(), 0);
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
