// The Hayes command layer: commands built from the table and sent with
// their pauses, answers read and classified, the connect speed, the escape
// to command mode and the hang-up by escape. A scripted modem plays the far
// end of the wire; the virtual clock makes every pause exact in ticks.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/hayes.h"
#include "tests/comm/uart_test_support.h"

namespace {

using pc::i16;
using pc::i32;
using pc::u16;
using pc::u32;
using pc::u8;
using testing_comm::OwnUart;
using testing_comm::PortTest;
using testing_comm::RingPort;
using testing_comm::TicksNow;

std::vector<u16> g_codes;
void NoteCode(u32, u16& code) { g_codes.push_back(code); }

bool g_abort = false;
bool AbortWhenAsked() { return g_abort; }

// A Hayes modem on the far end of the line. In command mode it echoes what
// it hears and answers each command line from its script. Online it only
// listens for +++ framed by its guard time of silence on both sides (one
// second, register S12's default) and takes the escape by echoing it with
// OK. ATH drops the call.
class ScriptedModem : public pc::MemoryLine {
 public:
  struct Heard {
    char c;
    pc::LocalMicros at;
    u32 tick;
  };
  std::vector<Heard> heard;
  std::map<std::string, std::string> answers;  // command line without CR -> answer
  bool echo = true;
  bool online = false;
  pc::LocalMicros guard = 1000000;
  int escapes = 0;

  std::string HeardText() const {
    std::string s;
    for (const Heard& h : heard) s += h.c;
    return s;
  }

  bool Write(const u8* data, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) Hear(data[i]);
    return MemoryLine::Write(data, n);
  }
  // Called at every service point: the guard after the escape runs out here.
  void Service() override {
    if (online && pluses_ == 3 && Now() - last_ >= guard) {
      online = false;
      pluses_ = 0;
      ++escapes;
      CallerSends("+++\r\nOK\r\n");
    }
  }

 private:
  static pc::LocalMicros Now() { return pc::Pc().clock().Now(); }

  void Hear(u8 b) {
    pc::LocalMicros now = Now();
    heard.push_back({char(b), now, TicksNow()});
    if (online) {
      bool guarded_start = pluses_ == 0 && now - last_ >= guard;
      pluses_ = (b == '+' && (guarded_start || (pluses_ > 0 && pluses_ < 3))) ? pluses_ + 1 : 0;
      last_ = now;
      return;
    }
    last_ = now;
    if (echo) CallerSends(std::string(1, char(b)));
    if (b != '\r') {
      line_ += char(b);
      return;
    }
    auto it = answers.find(line_);
    if (it != answers.end()) CallerSends(it->second);
    if (line_.rfind("ATH", 0) == 0) SetCarrier(false);
    line_.clear();
  }

  std::string line_;
  int pluses_ = 0;
  pc::LocalMicros last_ = 0;
};

// COM1 open as the door opens it, the scripted modem on its wire and a
// modem record on the port.
class HayesLineTest : public PortTest {
 protected:
  void SetUp() override {
    PortTest::SetUp();
    uart_ = std::make_unique<OwnUart>(&modem, 0x03F8, 4);
    pc::Pc().AddPollable(&modem);
    PortOpenKeep(p, 0, 512, 512);
    ASSERT_EQ(PortError, 0);
    PortSetDTR(p, true);
    PortSetRTS(p, true);
    ModemInit(m, p);
    ASSERT_NE(m, nullptr);
    p->ErrorProc = NoteCode;
    g_codes.clear();
    g_abort = false;
  }
  void TearDown() override {
    ModemDone(m);
    PortClose(p);
    pc::Pc().RemovePollable(&modem);
    uart_.reset();
    PortTest::TearDown();
  }

  ScriptedModem modem;
  PortRecord* p = nullptr;
  ModemRecord* m = nullptr;

 private:
  std::unique_ptr<OwnUart> uart_;
};

// A modem record over a bare ring that the test fills with the modem's
// answer beforehand.
class HayesRingTest : public PortTest {
 protected:
  void SetUp() override {
    PortTest::SetUp();
    ModemInit(m, port.p());
    ASSERT_NE(m, nullptr);
    port.rec.ErrorProc = NoteCode;
    g_codes.clear();
  }
  void TearDown() override {
    ModemDone(m);
    PortTest::TearDown();
  }

  RingPort port;
  ModemRecord* m = nullptr;
};

// ---- the command table and building ---------------------------------------

TEST_F(HayesLineTest, EveryCommandIsBuiltFromItsTableEntry) {
  struct Case {
    u8 code;
    i16 parameter;
    std::string sent;
  };
  const Case cases[] = {
      {1, -1, "ATA\r"},   {2, -1, "A/"},      {2, 3, "A/3"},      {3, 1, "ATC1\r"},
      {4, -1, "ATD\r"},   {5, 0, "ATE0\r"},   {6, -1, "ATF\r"},   {7, 0, "ATH0\r"},
      {8, 2, "ATM2\r"},   {9, -1, "ATO\r"},   {10, 1, "ATQ1\r"},  {11, 0, "ATS0\r"},
      {12, 7, "ATS7\r"},  {13, -1, "ATP\r"},  {14, 1, "ATV1\r"},  {15, 4, "ATX4\r"},
      {16, -1, "ATZ\r"},  {17, -1, "ATT\r"},  {19, 1, "AT&C1\r"}, {20, 2, "AT&D2\r"},
      {21, -1, "+++"},    {7, 32767, "ATH32767\r"},
  };
  m->WantResponse = false;
  modem.echo = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    modem.heard.clear();
    ModemCommand(m, c.code, c.parameter);
    EXPECT_EQ(PortError, 0);
    EXPECT_EQ(modem.HeardText(), c.sent);
    EXPECT_EQ(m->CmdFlags, 0);
  }
  EXPECT_TRUE(g_codes.empty());
}

TEST_F(HayesLineTest, ThePrefixAndTheCommandEndComeFromTheRecord) {
  m->WantResponse = false;
  m->Prefix = "at";
  m->CmdEnd = '!';
  ModemCommand(m, 7, 1);
  EXPECT_EQ(modem.HeardText(), "atH1!");
}

TEST_F(HayesLineTest, ACodeNotInTheTableIsReportedAndNothingIsSent) {
  const u8 unknown[] = {0, 18, 22, 255};
  for (u8 code : unknown) {
    SCOPED_TRACE(int(code));
    g_codes.clear();
    ModemCommand(m, code, 0);
    EXPECT_EQ(PortError, 12931);
    EXPECT_EQ(g_codes, std::vector<u16>{12931});
  }
  EXPECT_EQ(modem.HeardText(), "");
}

TEST_F(HayesLineTest, TheLastEntryOfATableIsFoundToo) {
  static const u8 one_entry[] = {4, 3, 'H', 'X', 7, 0};
  m->Commands = one_entry;
  m->WantResponse = false;
  ModemCommand(m, 7, -1);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(modem.HeardText(), "ATHX\r");
}

TEST_F(HayesLineTest, ModemInitGivesTheRecordTheBuiltInTables) {
  EXPECT_EQ(m->Commands, HayesCommandTable);
  EXPECT_EQ(m->Responses, HayesResponseTable);
  EXPECT_EQ(m->Codes, HayesCodeTable);
  // Length byte (flags, text, code), flags, text, code; the same for "A/".
  const u8 first_two[] = {3, 7, 'A', 1, 4, 0, 'A', '/', 2};
  EXPECT_TRUE(std::equal(std::begin(first_two), std::end(first_two), HayesCommandTable));
}

// ---- sending: the pauses ----------------------------------------------------

TEST_F(HayesLineTest, HangupCommandWaitsTwoTicksThenSendsACharacterEvery10Ms) {
  modem.answers["ATH0"] = "\r\nOK\r\n";
  u32 start = TicksNow();
  ModemCommand(m, 7, 0);
  EXPECT_EQ(PortError, 0);
  EXPECT_TRUE(g_codes.empty());
  EXPECT_EQ(m->LastResponse, "OK");
  EXPECT_TRUE(m->Verbal);
  ASSERT_EQ(modem.HeardText(), "ATH0\r");
  // A 2-tick pause runs out on the third count.
  EXPECT_EQ(modem.heard[0].tick, start + 3);
  for (std::size_t i = 1; i < modem.heard.size(); ++i) EXPECT_EQ(modem.heard[i].at - modem.heard[i - 1].at, 10000);
}

TEST_F(HayesLineTest, WithoutAnAnswerEachCommandWaitsItsTimeout) {
  struct Case {
    u8 code;
    u16 wait;
  };
  // Flag 4 asks for the long wait: A (7) and D (15).
  const Case cases[] = {{7, 182}, {4, 1092}, {1, 1092}, {3, 182}, {2, 182}};
  modem.echo = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    modem.heard.clear();
    g_codes.clear();
    ModemCommand(m, c.code, -1);
    EXPECT_EQ(PortError, 12923);
    EXPECT_EQ(g_codes, std::vector<u16>{12923});
    ASSERT_FALSE(modem.heard.empty());
    // A wait of n ticks ends on the count after the n-th.
    EXPECT_EQ(TicksNow() - modem.heard.back().tick, u32(c.wait) + 1);
  }
}

TEST_F(HayesLineTest, TheTimeoutsAndThePauseComeFromTheRecord) {
  m->ShortTimeout = 5;
  m->LongTimeout = 40;
  m->CmdDelay = 0;
  modem.echo = false;
  pc::LocalMicros start = clock().Now();
  ModemCommand(m, 7, 0);
  EXPECT_EQ(PortError, 12923);
  EXPECT_EQ(modem.heard.front().at - start, 10000);  // no pause before the first
  EXPECT_EQ(TicksNow() - modem.heard.back().tick, 6u);
  ModemCommand(m, 4, -1);
  EXPECT_EQ(TicksNow() - modem.heard.back().tick, 41u);
}

TEST_F(HayesLineTest, APauseEndedByTheAbortFunctionSendsNothingAndLeavesNoFlags) {
  p->AbortFunc = AbortWhenAsked;
  g_abort = true;
  ModemCommand(m, 7, 0);
  EXPECT_EQ(PortError, 12926);
  EXPECT_EQ(g_codes, std::vector<u16>{12926});
  EXPECT_EQ(modem.HeardText(), "");
  EXPECT_EQ(m->CmdFlags, 0);
  // So a ready text sent next goes out as it is, with no CR added.
  g_abort = false;
  m->WantResponse = false;
  ModemSend(m, "ATI");
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(modem.HeardText(), "ATI");
}

TEST_F(HayesLineTest, CmdEndIsAddedOnlyToTextWithoutACr) {
  struct Case {
    std::string text;
    std::string sent;
  };
  const Case cases[] = {
      {"ATDT555", "ATDT555\r"},
      {"ATZ\rATDT1", "ATZ\rATDT1"},
      {std::string(254, 'x'), std::string(254, 'x') + "\r"},
      {std::string(255, 'x'), std::string(255, 'x')},
  };
  m->WantResponse = false;
  modem.echo = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    modem.heard.clear();
    m->CmdFlags = HayesFlagCmdEnd;
    ModemSend(m, c.text);
    EXPECT_EQ(modem.HeardText(), c.sent);
    EXPECT_EQ(m->CmdFlags, 0);
  }
}

TEST_F(HayesLineTest, SendingStartsWithTheReceiveBufferEmpty) {
  modem.CallerSends("\r\nRING\r\n");
  testing_comm::ServiceUntil([&] { return p->InCount == 8; });
  ASSERT_EQ(p->InCount, 8);
  modem.answers["ATA"] = "\r\nCONNECT 14400\r\n";
  ModemCommand(m, 1, -1);
  EXPECT_EQ(PortError, 9941);
  EXPECT_EQ(m->LastResponse, "CONNECT 14400");
  EXPECT_EQ(m->ConnectSpeed, 14400);
}

// ---- the escape and the hang-up by escape -----------------------------------

TEST_F(HayesLineTest, HangupByEscapeFramesThePlusesWithGuardTimesThenSendsATH) {
  modem.online = true;
  modem.answers["ATH0"] = "\r\nOK\r\n";
  m->ConnectSpeed = 2400;
  u32 start = TicksNow();
  ModemHangup(m, 0, false);
  EXPECT_EQ(PortError, 0);
  EXPECT_TRUE(g_codes.empty());
  EXPECT_EQ(modem.escapes, 1);
  ASSERT_EQ(modem.HeardText(), "+++ATH0\r");
  // 27 ticks of silence, the 2-tick command pause, then one + every 10 ms.
  EXPECT_EQ(modem.heard[0].tick, start + 28 + 3);
  EXPECT_EQ(modem.heard[1].at - modem.heard[0].at, 10000);
  EXPECT_EQ(modem.heard[2].at - modem.heard[1].at, 10000);
  // 27 ticks of silence after them, the echo and OK read, then ATH0 after
  // its own pause.
  EXPECT_EQ(modem.heard[3].tick, modem.heard[2].tick + 28 + 3);
  EXPECT_EQ(m->LastResponse, "OK");
  EXPECT_EQ(m->ConnectSpeed, 0);
  EXPECT_TRUE(m->WantResponse);
  EXPECT_FALSE(PortCarrier(p));
  EXPECT_EQ(modem.hangups(), 0);  // DTR never dropped
  EXPECT_TRUE(modem.dtr());
}

TEST_F(HayesLineTest, HangupByEscapeWithTheParameterSendsItsDigits) {
  modem.online = true;
  modem.answers["ATH1"] = "\r\nOK\r\n";
  ModemHangup(m, 1, false);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(modem.HeardText(), "+++ATH1\r");
}

TEST_F(HayesLineTest, AnAbortedCommandDoesNotSpoilTheEscapeThatFollows) {
  // The aborted command's flags (CmdEnd) must not go out after the pluses:
  // "+++" and CR is no escape, and the modem would stay online.
  p->AbortFunc = AbortWhenAsked;
  g_abort = true;
  ModemCommand(m, 7, 0);
  ASSERT_EQ(PortError, 12926);
  g_abort = false;
  modem.online = true;
  modem.answers["ATH0"] = "\r\nOK\r\n";
  ModemHangup(m, 0, false);
  EXPECT_EQ(modem.escapes, 1);
  EXPECT_EQ(modem.HeardText(), "+++ATH0\r");
  EXPECT_EQ(PortError, 0);
}

TEST_F(HayesLineTest, AModemThatStaysOnlineLeavesEveryWaitTimedOut) {
  // Set to a guard longer than 27 ticks, the modem takes the pluses and the
  // hang-up command as data.
  modem.online = true;
  modem.guard = 3000000;
  m->ConnectSpeed = 9600;
  ModemHangup(m, 0, false);
  // The echo wait and the answer wait (2 ticks each), then the hang-up's.
  EXPECT_EQ(g_codes, (std::vector<u16>{12923, 12923, 12923}));
  EXPECT_EQ(PortError, 12923);
  EXPECT_EQ(m->ConnectSpeed, 0);
  EXPECT_EQ(modem.escapes, 0);
  ASSERT_EQ(modem.HeardText(), "+++ATH0\r");
  EXPECT_EQ(modem.heard[3].tick, modem.heard[2].tick + 28 + 3 + 3 + 3);
  EXPECT_EQ(TicksNow() - modem.heard.back().tick, 183u);
  EXPECT_TRUE(PortCarrier(p));
}

TEST_F(HayesLineTest, EscapeWithoutItsTableEntryReportsAndKeepsWantResponse) {
  static const u8 no_escape[] = {3, 3, 'H', 7, 0};
  m->Commands = no_escape;
  u32 start = TicksNow();
  ModemEscape(m);
  EXPECT_EQ(PortError, 12931);
  EXPECT_EQ(g_codes, std::vector<u16>{12931});
  EXPECT_TRUE(m->WantResponse);
  EXPECT_EQ(TicksNow(), start);  // no guard time spent
  EXPECT_EQ(modem.HeardText(), "");
}

// ---- answers ----------------------------------------------------------------

TEST_F(HayesRingTest, AnswersAreReadAndClassified) {
  struct Case {
    std::string bytes;
    u16 error;
    std::vector<u16> reported;
    char form;  // 'T' text, 'N' numeric, '-' neither read
    std::string last_response;
    i16 last_numeric;
    i32 speed;  // ConnectSpeed afterwards (it starts at 1)
    bool reliable;
  };
  const Case cases[] = {
      // Text answers, with the command echo before them.
      {"ATH0\r\r\nOK\r\n", 0, {}, 'T', "OK", -1, 1, false},
      {"AT\rATH0\r\r\nOK\r\n", 0, {}, 'T', "OK", -1, 1, false},
      {"\r\nCONNECT 2400/ARQ\r\n", 9941, {}, 'T', "CONNECT 2400/ARQ", -1, 2400, true},
      {"\r\nCONNECT 9600\r\n", 9941, {}, 'T', "CONNECT 9600", -1, 9600, false},
      {"\r\nCONNECT\r\n", 9941, {}, 'T', "CONNECT", -1, 0, false},
      {"\r\nconnect 1200/arq\r\n", 9941, {}, 'T', "connect 1200/arq", -1, 1200, false},
      {"\r\nRING\r\n", 9942, {}, 'T', "RING", -1, 1, false},
      {"\r\nNO CARRIER\r\n", 19943, {19943}, 'T', "NO CARRIER", -1, 1, false},
      {"\r\nNO DIALTONE\r\n", 19944, {19944}, 'T', "NO DIALTONE", -1, 1, false},
      {"\r\nNO TONE\r\n", 19944, {19944}, 'T', "NO TONE", -1, 1, false},
      {"\r\nBUSY\r\n", 19945, {19945}, 'T', "BUSY", -1, 1, false},
      {"\r\nNO ANSWER\r\n", 19947, {19947}, 'T', "NO ANSWER", -1, 1, false},
      {"\r\nERROR\r\n", 19950, {19950}, 'T', "ERROR", -1, 1, false},
      {"\r\nVOICE\r\n", 9940, {19940}, 'T', "VOICE", -1, 1, false},
      {"\r\nHELLO\r\n", 9940, {19940}, 'T', "HELLO", -1, 1, false},
      // Blanks and an empty line before the answer.
      {"\r\n \t OK  \r\n", 0, {}, 'T', "OK", -1, 1, false},
      {"\r\n\r\nBUSY\r\n", 19945, {19945}, 'T', "BUSY", -1, 1, false},
      // Only the first 30 characters are looked at.
      {"\r\nRING-RING-RING-RING-RING-RING-NO CARRIER\r\n", 9942, {}, 'T', "RING-RING-RING-RING-RING-RING-",
       -1, 1, false},
      // Numeric answers.
      {"0\r", 0, {}, 'N', "", 0, 1, false},
      {"ATH0\r0\r", 0, {}, 'N', "", 0, 1, false},
      {"1\r", 9941, {}, 'N', "", 1, 0, false},
      {"2\r", 9942, {}, 'N', "", 2, 1, false},
      {"3\r", 19943, {19943}, 'N', "", 3, 1, false},
      {"4\r", 19950, {19950}, 'N', "", 4, 1, false},
      {"5\r", 9941, {}, 'N', "", 5, 1200, false},
      {"6\r", 19944, {19944}, 'N', "", 6, 1, false},
      {"7\r", 19945, {19945}, 'N', "", 7, 1, false},
      {"8\r", 19947, {19947}, 'N', "", 8, 1, false},
      {"9\r", 9940, {19940}, 'N', "", 9, 1, false},
      {"10\r", 9941, {}, 'N', "", 10, 2400, false},
      {"255\r", 0, {}, 'N', "", 255, 1, false},
      {"11\r", 9940, {19940}, 'N', "", 11, 1, false},
      {"256\r", 9940, {19940}, 'N', "", 256, 1, false},
      {" 5 \r", 19940, {19940}, '-', "", -1, 1, false},  // a blank is no digit
      {"7X\r", 19940, {19940}, 'N', "", -1, 1, false},
      {"99999\r", 19940, {19940}, 'N', "", -1, 1, false},
      // Nothing this layer reads.
      {"#noise\r\n", 19940, {19940}, '-', "", -1, 1, false},
  };
  m->ReliableTag = "ARQ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    PortFlushIn(port.p());
    g_codes.clear();
    m->ConnectSpeed = 1;
    m->Reliable = false;
    m->Verbal = c.form == 'N';  // the opposite of what the answer sets
    port.Feed(c.bytes);
    ModemReadResponse(m, 18);
    EXPECT_EQ(PortError, c.error);
    EXPECT_EQ(g_codes, c.reported);
    EXPECT_EQ(m->Verbal, c.form == 'T');
    EXPECT_EQ(m->LastResponse, c.last_response);
    EXPECT_EQ(m->LastNumeric, c.last_numeric);
    EXPECT_EQ(m->ConnectSpeed, c.speed);
    EXPECT_EQ(m->Reliable, c.reliable);
    EXPECT_EQ(port.rec.InCount, 0);  // the whole answer, and only it, was taken
  }
}

TEST_F(HayesRingTest, NumericSpeedBitsCarryTheErrorCorrectionFlag) {
  // Code 12 with the 9600 bit and the error-correction bit; code 13 with a
  // bit no speed has; code 14 after the closing entry.
  static const u8 codes[] = {0, 0, 0, 0, 12, 0, 129, 1, 13, 0, 3, 1, 0, 0, 0, 0, 14, 0, 16, 1};
  m->Codes = codes;
  port.Feed("12\r");
  ModemReadResponse(m, 18);
  EXPECT_EQ(PortError, 9941);
  EXPECT_EQ(m->ConnectSpeed, 9600);
  EXPECT_TRUE(m->Reliable);
  port.Feed("13\r");
  ModemReadResponse(m, 18);
  EXPECT_EQ(PortError, 9941);
  EXPECT_EQ(m->ConnectSpeed, 0);
  EXPECT_TRUE(m->Reliable);
  port.Feed("14\r");
  ModemReadResponse(m, 18);
  EXPECT_EQ(PortError, 9940);
  port.Feed("0\r");
  ModemReadResponse(m, 18);
  EXPECT_EQ(PortError, 0);
}

TEST_F(HayesRingTest, TheEmptyLineIsSkippedWhateverTheDelimiterOption) {
  PortOptionsOff(port.p(), OptKeepDelimiter);
  port.Feed("\r\n\r\nCONNECT 4800\r\n");
  ModemReadResponse(m, 18);
  EXPECT_EQ(PortError, 9941);
  EXPECT_EQ(m->LastResponse, "CONNECT 4800");
  EXPECT_EQ(m->ConnectSpeed, 4800);
}

TEST_F(HayesRingTest, AnAnswerThatDoesNotComeInTimeTimesOut) {
  struct Case {
    std::string bytes;
    std::vector<u16> reported;
  };
  // A line that stops short is also reported incomplete by the read.
  const Case cases[] = {
      {"", {12923}},
      {"\r\nOK", {12924, 12923}},
      {"\r\nOK\r", {12924, 12923}},
      {"ATH0", {12924, 12923}},
      {"4", {12924, 12923}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    PortFlushIn(port.p());
    g_codes.clear();
    port.Feed(c.bytes);
    u32 start = TicksNow();
    ModemReadResponse(m, 5);
    EXPECT_EQ(PortError, 12923);
    EXPECT_EQ(g_codes, c.reported);
    EXPECT_EQ(m->LastResponse, "");
    EXPECT_EQ(m->LastNumeric, -1);
    EXPECT_EQ(TicksNow() - start, 6u);
  }
}

TEST_F(HayesRingTest, TheBestMatchIsTheLongestTextTheLineHolds) {
  struct Case {
    std::string line;
    u8 result;
  };
  const Case cases[] = {
      {"NO CARRIER", HayesNoCarrier},  {"CONNECT 2400/ARQ", HayesConnect}, {"NO DIALTONE", HayesNoDialTone},
      {"RINGING OK", HayesRing},       {"BUSY NO ANSWER", HayesNoAnswer},  {"VOICE ERROR", HayesError},
      {"no carrier", HayesNoCarrier},  {"OK", HayesOk},                    {"", HayesUnknown},
      {"CONNEC", HayesUnknown},        {"NO DIAL", HayesNoDialTone},       {"xxVOICExx", HayesVoice},
  };
  for (const Case& c : cases) EXPECT_EQ(HayesMatchResponse(HayesResponseTable, c.line), c.result) << c.line;
}

TEST_F(HayesRingTest, TheConnectSpeedIsTheNumberAfterConnect) {
  struct Case {
    std::string line;
    i32 speed;
  };
  const Case cases[] = {
      {"CONNECT 2400/ARQ", 2400}, {"CONNECT", 0},          {"CONNECT 14400", 14400}, {"connect 9600", 9600},
      {"CONNECT  1200 \r", 1200}, {"CONNECT 9600 LAPM", 0}, {"CONNECT FAST", 0},      {"NO CARRIER", 0},
      {"CONNECT 4294967296", 0},  {"CONNECT 2147483647", 2147483647}, {"RING CONNECT 300", 300},
  };
  for (const Case& c : cases) EXPECT_EQ(ModemConnectSpeed(m, c.line), c.speed) << c.line;
  m->SpeedEnd = ' ';
  EXPECT_EQ(ModemConnectSpeed(m, "CONNECT 9600 LAPM"), 0);  // the blank after CONNECT ends it
  m->SpeedEnd = '-';
  EXPECT_EQ(ModemConnectSpeed(m, "CONNECT 9600-LAPM"), 9600);
}

TEST(HayesSpeedBits, EachBitNamesOneSpeed) {
  struct Case {
    u16 bits;
    i32 speed;
  };
  const Case cases[] = {{4, 600},     {8, 1200},     {16, 2400},    {32, 4800},  {64, 7200},
                        {128, 9600},  {256, 12000},  {512, 14400},  {5, 600},    {513, 14400},
                        {0, 0},       {1, 0},        {2, 0},        {3, 0},      {12, 0},  {1024, 0}};
  for (const Case& c : cases) EXPECT_EQ(HayesSpeedFromBits(c.bits), c.speed) << c.bits;
}

}  // namespace
