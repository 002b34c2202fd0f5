// Host lines on real descriptors: TCP on 127.0.0.1 with and without
// telnet, hang-up both ways, bounded buffers, a pty, and COM ports mapped
// from the environment.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/devices/host_line.h"
#include "platform/devices/serial_setup.h"
#include "platform/host/lines.h"
#include "platform/devices/telnet.h"
#include "platform/devices/uart.h"
#include "support/vpc.h"

using namespace pc;

namespace {

const std::string kOffers("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x1F", 18);

// Services the line until `done` holds; the bound only keeps a broken line
// from hanging the test.
template <typename F>
bool PumpUntil(HostLine& line, F done) {
  for (int i = 0; i < 5000; ++i) {
    line.Service();
    if (done()) return true;
    poll(nullptr, 0, 1);
  }
  return false;
}

std::string ReadLine(HostLine& line, std::size_t n) {
  std::string got;
  PumpUntil(line, [&] {
    u8 buf[256];
    std::size_t k = line.Read(buf, sizeof buf);
    got.append(reinterpret_cast<char*>(buf), k);
    return got.size() >= n;
  });
  return got;
}

// What the peer socket receives, servicing the line meanwhile, until n
// bytes or end of file.
std::string PeerReceives(int fd, HostLine* line, std::size_t n, bool* eof = nullptr) {
  std::string got;
  for (int i = 0; i < 5000 && got.size() < n; ++i) {
    if (line) line->Service();
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1) <= 0) continue;
    char buf[4096];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) {
      if (eof) *eof = true;
      break;
    }
    got.append(buf, std::size_t(r));
  }
  return got;
}

void PeerSends(int fd, const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }

void Send(HostLine& line, const std::string& s) { line.Write(reinterpret_cast<const u8*>(s.data()), s.size()); }

// A connected TCP pair on the loopback: the line and the caller's socket.
struct TcpCall {
  std::unique_ptr<HostLine> line;
  int caller = -1;
  ~TcpCall() {
    if (caller >= 0) close(caller);
  }
};

void Connect(TcpCall& call, bool telnet, int caller_rcvbuf = 0) {
  std::string error;
  int port = 0;
  int lfd = ListenTcp("127.0.0.1", 0, port, error);
  EXPECT_GE(lfd, 0) << error;
  if (lfd < 0) return;
  call.caller = socket(AF_INET, SOCK_STREAM, 0);
  if (caller_rcvbuf) setsockopt(call.caller, SOL_SOCKET, SO_RCVBUF, &caller_rcvbuf, sizeof caller_rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(u16(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The backlog completes the connection before the accept.
  EXPECT_EQ(connect(call.caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  call.line = AcceptTcpLine(lfd, telnet, error);
  EXPECT_TRUE(call.line) << error;
}

TEST(TcpLine, TelnetCallerTypesAndReads) {
  TcpCall call;
  Connect(call, true);
  ASSERT_TRUE(call.line);
  EXPECT_EQ(PeerReceives(call.caller, call.line.get(), kOffers.size()), kOffers);
  EXPECT_TRUE(call.line->Signals().carrier);
  // The client accepts echo and asks for terminal type: refused.
  PeerSends(call.caller, std::string("\xFF\xFD\x01" "ab\r\n" "\xFF\xFD\x18" "c\xFF\xFF\r\0" "d", 16));
  EXPECT_EQ(ReadLine(*call.line, 7), std::string("ab\rc\xFF\rd"));
  EXPECT_EQ(PeerReceives(call.caller, call.line.get(), 3), "\xFF\xFC\x18");
  Send(*call.line, "\xFFok\r\n");
  EXPECT_EQ(PeerReceives(call.caller, call.line.get(), 6), "\xFF\xFFok\r\n");
}

TEST(TcpLine, RawLinePassesEveryByte) {
  TcpCall call;
  Connect(call, false);
  ASSERT_TRUE(call.line);
  PeerSends(call.caller, std::string("\xFF\xFD\x01\r\0", 5));
  EXPECT_EQ(ReadLine(*call.line, 5), std::string("\xFF\xFD\x01\r\0", 5));
  Send(*call.line, "\xFF");
  EXPECT_EQ(PeerReceives(call.caller, call.line.get(), 1), "\xFF");
}

TEST(TcpLine, CallerHangingUpDropsCarrier) {
  TcpCall call;
  Connect(call, false);
  ASSERT_TRUE(call.line);
  PeerSends(call.caller, "last words");
  close(call.caller);
  call.caller = -1;
  EXPECT_TRUE(PumpUntil(*call.line, [&] { return !call.line->Signals().carrier; }));
  // What came before the hang-up is still there; output goes nowhere.
  EXPECT_EQ(ReadLine(*call.line, 10), "last words");
  EXPECT_TRUE(call.line->Write(reinterpret_cast<const u8*>("x"), 1));
  EXPECT_TRUE(call.line->CanWrite());
  EXPECT_EQ(call.line->PollEvents(), 0) << "a dead line wakes nobody";
}

TEST(TcpLine, DroppingDtrSendsTheRestAndCloses) {
  TcpCall call;
  Connect(call, false);
  ASSERT_TRUE(call.line);
  call.line->SetDtr(true);
  Send(*call.line, "goodbye");
  call.line->SetDtr(false);
  EXPECT_FALSE(call.line->Signals().carrier);
  bool eof = false;
  EXPECT_EQ(PeerReceives(call.caller, nullptr, 100, &eof), "goodbye");
  EXPECT_TRUE(eof);
}

TEST(TcpLine, BuffersAreBoundedAndNothingIsLost) {
  TcpCall call;
  Connect(call, false, 4096);
  ASSERT_TRUE(call.line);
  // In: the line holds at most its capacity and leaves the rest in the
  // socket until it is asked for.
  std::string burst(3 * 4096 + 100, '\0');
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = char(i * 13 + i / 256);
  PeerSends(call.caller, burst);
  for (int i = 0; i < 20; ++i) call.line->Service();
  EXPECT_EQ(call.line->PollEvents() & POLLIN, 0) << "full: not asking for more";
  u8 five[5];
  EXPECT_EQ(call.line->Read(five, 5), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(five), 5), burst.substr(0, 5));
  EXPECT_EQ(ReadLine(*call.line, burst.size() - 5), burst.substr(5));
  // Out: a caller who does not read fills the line until it says no more.
  std::string chunk(1024, 'o');
  std::size_t written = 0;
  while (call.line->CanWrite() && written < (64u << 20)) {
    Send(*call.line, chunk);
    written += chunk.size();
    call.line->Service();
  }
  EXPECT_FALSE(call.line->CanWrite());
  EXPECT_FALSE(call.line->Signals().clear_to_send);
  std::string got = PeerReceives(call.caller, call.line.get(), written);
  EXPECT_EQ(got.size(), written);
  EXPECT_EQ(got.find_first_not_of('o'), std::string::npos);
  EXPECT_TRUE(call.line->CanWrite());
}

// A hang-up is seen while the caller's bytes still wait: the line holds
// its fill and the kernel the rest, yet carrier drops at once, as a
// modem's DCD does with bytes still in the UART.
TEST(TcpLine, HangUpWithABacklogDropsCarrierAtOnce) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "raw");
    TcpCall call;
    Connect(call, telnet);
    ASSERT_TRUE(call.line);
    std::string burst(20000, '\x01');
    PeerSends(call.caller, burst);
    for (int i = 0; i < 20; ++i) call.line->Service();
    close(call.caller);
    call.caller = -1;
    // Nothing is read from the line meanwhile: the backlog stays.
    EXPECT_TRUE(PumpUntil(*call.line, [&] { return !call.line->Signals().carrier; }));
    u8 first[8];
    EXPECT_EQ(call.line->Read(first, sizeof first), sizeof first) << "what came in stays readable";
    EXPECT_EQ(first[0], 1);
  }
}

// A telnet client who floods requests and reads none of the answers: the
// line goes on reading him (so he is never stuck sending), but holds one
// answer about each option, the latest. What reaches him once he reads is
// what the host's buffers took before they filled, and the last word.
TEST(TcpLine, FloodOfRequestsFromAClientWhoReadsNothingQueuesNoAnswers) {
  TcpCall call;
  Connect(call, true, 4096);
  ASSERT_TRUE(call.line);
  std::string toggles;
  for (int i = 0; i < 1000; ++i) toggles += "\xFF\xFD\x18\xFF\xFD\x01\xFF\xFE\x01";
  const std::size_t kFlood = 466 * toggles.size();  // some 4 MB, whole rounds
  std::size_t sent = 0;
  for (int stalls = 0; sent < kFlood && stalls < 5000;) {
    std::size_t at = sent % toggles.size();
    std::size_t n = std::min(toggles.size() - at, kFlood - sent);
    ssize_t w = send(call.caller, toggles.data() + at, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      sent += std::size_t(w);
    } else {
      ++stalls;
      poll(nullptr, 0, 1);
    }
    call.line->Service();
  }
  EXPECT_EQ(sent, kFlood) << "the line stopped reading a client who reads nothing";
  // The flood ends on a whole request; switched on again, the last word.
  PeerSends(call.caller, "\xFF\xFD\x01" "Z");
  EXPECT_EQ(ReadLine(*call.line, 1), "Z");
  fcntl(call.caller, F_SETFL, fcntl(call.caller, F_GETFL) | O_NONBLOCK);
  std::string all;
  for (int quiet = 0; quiet < 100;) {
    call.line->Service();
    char buf[65536];
    ssize_t r = read(call.caller, buf, sizeof buf);
    if (r > 0) {
      all.append(buf, std::size_t(r));
      quiet = 0;
    } else {
      ++quiet;
      poll(nullptr, 0, 1);
    }
  }
  EXPECT_EQ(all.substr(0, kOffers.size()), kOffers);
  EXPECT_LT(all.size(), std::size_t(256 << 10)) << "answers to " << sent / 9 << " rounds of requests";
  EXPECT_EQ(all.size() % 3, 0u);
  EXPECT_EQ(all.substr(all.size() - 3), "\xFF\xFB\x01") << "the last word: echo on";
}

TEST(PtyLine, CallerOpensTalksAndHangsUp) {
  std::string name, error;
  std::unique_ptr<HostLine> line = OpenPtyLine(false, name, error);
  ASSERT_TRUE(line) << error;
  line->Service();
  EXPECT_FALSE(line->Signals().carrier) << "nobody has the slave open";
  int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(PumpUntil(*line, [&] { return line->Signals().carrier; }));
  // Raw both ways: no echo, no line-end translation.
  PeerSends(slave, "a\rb\n");
  EXPECT_EQ(ReadLine(*line, 4), "a\rb\n");
  Send(*line, "x\ny\r");
  EXPECT_EQ(PeerReceives(slave, line.get(), 4), "x\ny\r");
  close(slave);
  EXPECT_TRUE(PumpUntil(*line, [&] { return !line->Signals().carrier; }));
}

TEST(TtyLine, TerminalDeviceIsRawAndHangsUpWithoutModemLines) {
  // A pty slave stands in for the serial device: a tty without TIOCMGET.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string error;
  std::unique_ptr<HostLine> line = OpenTtyLine(ptsname(master), error);
  ASSERT_TRUE(line) << error;
  EXPECT_TRUE(line->Signals().carrier);
  EXPECT_TRUE(line->Signals().data_set_ready);
  // No echo, no CR/LF translation either way.
  PeerSends(master, "r\rs\n");
  EXPECT_EQ(ReadLine(*line, 4), "r\rs\n");
  Send(*line, "t\n");
  EXPECT_EQ(PeerReceives(master, line.get(), 2), "t\n");
  line->SetDtr(true);
  line->SetDtr(false);
  EXPECT_FALSE(line->Signals().carrier) << "no modem to drop the call: the line does";
  std::string missing;
  EXPECT_FALSE(OpenTtyLine("/nonexistent/ttyS9", missing));
  EXPECT_FALSE(missing.empty());
  line.reset();
  close(master);
}

TEST(ComSettings, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    LineSpec::Kind kind;
    std::string host;
    int port_or_fd;
    bool raw;
    UartModel model;
    int irq;
    u16 base;
  };
  using K = LineSpec::Kind;
  const UartModel A = UartModel::k16550A;
  const Case cases[] = {
      {"tcp-listen:2323", true, K::kTcpListen, "", 2323, false, A, -1, 0},
      {"tcp-listen:127.0.0.1:0,raw", true, K::kTcpListen, "127.0.0.1", 0, true, A, -1, 0},
      {"tcp-listen:[::1]:23", true, K::kTcpListen, "::1", 23, false, A, -1, 0},
      {"tcp:bbs.example:23,uart=16450", true, K::kTcp, "bbs.example", 23, false, UartModel::k16450, -1, 0},
      {"fd:5,irq=5,base=2E8", true, K::kFd, "", 5, false, A, 5, 0x2E8},
      {"pty,uart=8250B", true, K::kPty, "", 0, false, UartModel::k8250B, -1, 0},
      {"tty:/dev/ttyS0,base=0x3E8", true, K::kTty, "", 0, false, A, -1, 0x3E8},
      {"stdio,raw,uart=16550", true, K::kStdio, "", 0, true, UartModel::k16550, -1, 0},
      {"tcp-listen:", false, K::kStdio, "", 0, false, A, -1, 0},
      {"tcp-listen:70000", false, K::kStdio, "", 0, false, A, -1, 0},
      {"tcp:hostonly", false, K::kStdio, "", 0, false, A, -1, 0},
      {"fd:x", false, K::kStdio, "", 0, false, A, -1, 0},
      {"tty:", false, K::kStdio, "", 0, false, A, -1, 0},
      {"modem", false, K::kStdio, "", 0, false, A, -1, 0},
      {"pty,irq=16", false, K::kStdio, "", 0, false, A, -1, 0},
      {"pty,uart=16750", false, K::kStdio, "", 0, false, A, -1, 0},
      {"pty,fast", false, K::kStdio, "", 0, false, A, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ComSetting s;
    std::string error;
    ASSERT_EQ(ParseComSetting(c.text, s, error), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(s.line.kind, c.kind);
    EXPECT_EQ(s.line.host, c.host);
    EXPECT_EQ(c.kind == K::kFd ? s.line.fd : s.line.port, c.port_or_fd);
    EXPECT_EQ(s.line.raw, c.raw);
    EXPECT_EQ(s.model, c.model);
    EXPECT_EQ(s.irq, c.irq);
    EXPECT_EQ(s.base, c.base);
  }
  ComSetting tty;
  std::string error;
  ASSERT_TRUE(ParseComSetting("tty:/dev/ttyUSB0", tty, error));
  EXPECT_EQ(tty.line.path, "/dev/ttyUSB0");

  // The caller's character set: asked of his terminal unless set.
  const struct {
    const char* text;
    bool ok;
    Charset charset;
  } charsets[] = {
      {"pty", true, Charset::kAuto},
      {"tcp-listen:23,charset=cp437", true, Charset::kCp437},
      {"fd:3,raw,charset=UTF8", true, Charset::kUtf8},
      {"stdio,charset=utf-8,uart=16450", true, Charset::kUtf8},
      {"pty,charset=auto", true, Charset::kAuto},
      {"pty,charset=latin1", false, Charset::kAuto},
      {"pty,charset=", false, Charset::kAuto},
  };
  for (const auto& c : charsets) {
    SCOPED_TRACE(c.text);
    ComSetting s;
    ASSERT_EQ(ParseComSetting(c.text, s, error), c.ok);
    if (c.ok) {
      EXPECT_EQ(s.line.charset, c.charset);
    }
  }
}

// COM ports from QUILLON_COMn at boot.
class ComMappingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int com = 1; com <= kComPorts; ++com) unsetenv(("QUILLON_COM" + std::to_string(com)).c_str());
    if (PcBooted()) ShutdownMachine();
  }
};

TEST_F(ComMappingTest, UnmappedPortsHaveNoUart) {
  setenv("QUILLON_COM3", "no-such-line", 1);
  testing_vpc::BootFresh();
  for (int com = 1; com <= 4; ++com) {
    SCOPED_TRACE(com);
    EXPECT_EQ(ComUart(com), nullptr);
    EXPECT_EQ(Peek16(kBdaComBase.Plus(u16((com - 1) * 2))), 0);
    EXPECT_EQ(PortIn8(u16(DefaultComBase(com) + uart::kLsr)), 0xFF);
  }
  EXPECT_FALSE(StdioLineInUse());
}

TEST_F(ComMappingTest, InheritedSocketBecomesACom2Uart) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // Bytes as they are: no character set probe ahead of them.
  setenv("QUILLON_COM2", ("fd:" + std::to_string(sv[0]) + ",irq=5,uart=16450,charset=cp437").c_str(), 1);
  // A port whose registers would overlap COM2's gets no UART (and its line
  // is never opened).
  setenv("QUILLON_COM4", "tcp-listen:127.0.0.1:0,base=2FC", 1);
  testing_vpc::BootFresh();
  EXPECT_EQ(ComUart(4), nullptr);
  Uart* u = ComUart(2);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->model(), UartModel::k16450);
  EXPECT_EQ(ComLine(2), u->line());
  EXPECT_EQ(Peek16(kBdaComBase.Plus(2)), 0x2F8);
  EXPECT_EQ(Peek16(kBdaComBase), 0);
  // The line is opened by the first use of the port, not at boot: until
  // then the caller is offered nothing and the UART sees no carrier.
  for (int i = 0; i < 20; ++i) Pc().ServicePoint();
  pollfd quiet{sv[1], POLLIN, 0};
  EXPECT_EQ(poll(&quiet, 1, 50), 0) << "bytes sent before the port was used";
  EXPECT_EQ(u->In(0x2F8 + uart::kMsr) & uart::kMsrDcd, 0);
  // A socket speaks telnet unless told otherwise.
  EXPECT_EQ(PortIn8(0x2F8 + uart::kMsr) & uart::kMsrDcd, uart::kMsrDcd);
  EXPECT_EQ(PeerReceives(sv[1], u->line(), kOffers.size()), kOffers);
  PeerSends(sv[1], "ping\r\n");
  std::string got;
  for (int i = 0; i < 5000 && got.size() < 5; ++i) {
    if (PortIn8(0x2F8 + uart::kLsr) & uart::kLsrDr) {
      got += char(PortIn8(0x2F8));
    } else {
      poll(nullptr, 0, 1);
    }
  }
  EXPECT_EQ(got, "ping\r");
  for (char ch : std::string("pong")) PortOut8(0x2F8, u8(ch));
  EXPECT_EQ(PeerReceives(sv[1], u->line(), 4), "pong");
  // IRQ 5 as configured: received data with OUT2 on reaches IR5.
  PortOut8(0x2F8 + uart::kIer, uart::kErbfi);
  PortOut8(0x2F8 + uart::kMcr, uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2);
  DisableInterrupts();
  PortOut8(0x21, 0x00);
  PeerSends(sv[1], "!");
  for (int i = 0; i < 5000 && !(PortIn8(0x2F8 + uart::kLsr) & uart::kLsrDr); ++i) poll(nullptr, 0, 1);
  EXPECT_EQ(Pc().interrupt_controller()->Acknowledge(), 0x0D);
  // The door hangs up: the far end sees the connection close.
  PortOut8(0x2F8 + uart::kMcr, uart::kMcrOut2);
  bool eof = false;
  PeerReceives(sv[1], nullptr, 100, &eof);
  EXPECT_TRUE(eof);
  close(sv[1]);
}

// A socket the board has negotiated telnet on, handed over through its
// drop file: no second round of offers, telnet still decoded, and a
// QUILLON_COMn of the sysop's keeps the port as he set it.
TEST_F(ComMappingTest, BoardLineDecodesTelnetWithoutOfferingAgain) {
  int board[2], sysop[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, board), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sysop), 0);
  setenv("QUILLON_COM2", ("fd:" + std::to_string(sysop[0]) + ",charset=cp437").c_str(), 1);
  testing_vpc::BootFresh();
  LineSpec spec;
  spec.kind = LineSpec::Kind::kFd;
  spec.fd = board[0];
  spec.telnet_agreed = true;
  spec.charset = Charset::kCp437;
  std::string error;
  ASSERT_TRUE(MapBoardLine(1, spec, error)) << error;
  HostLine* line = ComLine(1);
  ASSERT_NE(line, nullptr);
  // The client confirms what the board agreed: nothing to answer.
  PeerSends(board[1], std::string("\xFF\xFD\x01" "a\xFF\xFF" "b\r\n", 9));
  EXPECT_EQ(ReadLine(*line, 4), "a\xFF" "b\r");
  for (char ch : std::string("ok\xFF", 3)) PortOut8(0x3F8, u8(ch));
  EXPECT_EQ(PeerReceives(board[1], line, 4), std::string("ok\xFF\xFF", 4));

  // COM2 is the sysop's: its line (with its offers, once the port is used)
  // stays behind the port.
  spec.fd = -1;
  EXPECT_TRUE(MapBoardLine(2, spec, error));
  PortIn8(0x2F8 + uart::kMsr);
  EXPECT_EQ(PeerReceives(sysop[1], ComLine(2), kOffers.size()), kOffers);
  // A descriptor that is not open is no line, and says so.
  unsetenv("QUILLON_COM3");
  EXPECT_FALSE(MapBoardLine(3, spec, error));
  EXPECT_NE(error.find("not open"), std::string::npos) << error;
  EXPECT_EQ(ComUart(3), nullptr);
  close(board[1]);
  close(sysop[1]);
}

}  // namespace
