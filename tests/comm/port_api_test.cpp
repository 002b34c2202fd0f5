// The port API over the driver table: the no-port filling, error
// reporting, the exit procedure, options, modem bits, the timed waits and
// the string inputs with their delimiter sets.
#include <string>
#include <vector>

#include "tests/comm/port_test_support.h"

namespace {

using pc::u16;
using pc::u8;
using testing_comm::PortTest;
using testing_comm::RingPort;

// ---- no port ----------------------------------------------------------------

TEST_F(PortTest, NoDriverFailsEverySlotWith8905AndLeavesOutArgumentsAlone) {
  UseNoDriver();
  RingPort port;
  // A non-null pointer goes in by reference, so a failed open that cleared or replaced it would
  // show in the comparison below.
  PortRecord* keep = port.p();
  PortOpenKeep(keep, 0, 100, 100);
  EXPECT_EQ(PortError, PeNoDriver);
  EXPECT_EQ(keep, port.p());

  // PortError is reset before each call; otherwise the code left by the previous call would
  // satisfy the next check.
  PortError = 0;
  EXPECT_FALSE(PortCharReady(port.p()));
  EXPECT_EQ(PortError, PeNoDriver);

  u8 b = 77;
  PortError = 0;
  PortGetChar(port.p(), b);
  EXPECT_EQ(b, 77);
  EXPECT_EQ(PortError, PeNoDriver);

  u16 in_free = 1, out_free = 2, in_used = 3, out_used = 4;
  PortError = 0;
  PortBufferStatus(port.p(), in_free, out_free, in_used, out_used);
  EXPECT_EQ(PortError, PeNoDriver);
  // The start values add up to 1 + 2 + 3 + 4 = 10, so a single count being overwritten changes the
  // sum.
  EXPECT_EQ(in_free + out_free + in_used + out_used, 10);

  PortError = 0;
  EXPECT_EQ(PortModemStatus(port.p()), 0);
  EXPECT_EQ(PortError, PeNoDriver);
}

TEST_F(PortTest, NoDriverKeepsTheErrorReportingSlot) {
  UseUartDriver();
  // The slot is read while the UART driver is in the table, then compared after the switch. Error
  // reporting has to go on working without a driver, since the failing slots still have a code to
  // deliver.
  auto before = Driver.PortReportError;
  UseNoDriver();
  EXPECT_EQ(Driver.PortReportError, before);
  RingPort port;
  PortReportError(port.p(), 12922);
  EXPECT_EQ(PortError, 12922);
}

TEST_F(PortTest, StartupLeavesTheUartDriverInTheTable) {
  EXPECT_EQ(Driver.PortOpenKeep, UartPortOpenKeep);
  EXPECT_EQ(Driver.PortSetUart, UartPortSetUart);
  // Ports are numbered from 1, so the loop runs up to and including PortTableSize and leaves entry
  // 0 out.
  for (int i = 1; i <= PortTableSize; ++i) EXPECT_EQ(PortTable[i], nullptr);
}

// ---- error reporting ----------------------------------------------------------

std::vector<std::pair<pc::u32, u16>> g_reports;
// The code arrives by reference, so an ErrorProc could change it; this one just notes it together
// with the port's ErrorData.
void RecordError(pc::u32 data, u16& code) { g_reports.push_back({data, code}); }

TEST_F(PortTest, ReportErrorCallsAReplacedErrorProcAndStripsTheClassOnlyWhenAsked) {
  g_reports.clear();
  RingPort port;
  PortReportError(port.p(), 12923);  // default ErrorProc: nothing to see
  EXPECT_TRUE(g_reports.empty());

  port.rec.ErrorProc = RecordError;
  port.rec.ErrorData = 0xDEADBEEF;
  PortReportError(port.p(), 12923);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].first, 0xDEADBEEFu);
  EXPECT_EQ(g_reports[0].second, 12923);
  EXPECT_EQ(PortError, 12923);

  // With StripClass set, 12923 loses its leading 10000 and PortError holds 2923. The same call
  // above, with the flag off, kept the full code.
  port.rec.StripClass = true;
  PortReportError(port.p(), 12923);
  EXPECT_EQ(PortError, 2923);
}

// ---- exit procedure ---------------------------------------------------------------

std::vector<int> g_closed;
// Stands in for a driver's close: it nulls the caller's pointer through the reference and leaves a
// number that tells which close ran, and in what order.
void CloseA(PortRecord*& p) {
  g_closed.push_back(1);
  p = nullptr;
}
void CloseB(PortRecord*& p) {
  g_closed.push_back(2);
  p = nullptr;
}
void EarlierExitProc() { g_closed.push_back(99); }

TEST_F(PortTest, ExitClosesLeftoverPortsThroughTheirOwnCloseThenRunsTheEarlierChain) {
  // Start again with an exit procedure already in place.
  pc::rt::ExitProc = EarlierExitProc;
  // Startup has to follow the assignment above. The exit procedure installed here passes control
  // on to the one it found in ExitProc, and that is how 99 gets into the list.
  PortStartup();
    PortApiStartup();
  g_closed.clear();
  RingPort uart_port, fossil_port;
  uart_port.rec.CloseProc = CloseA;
  fossil_port.rec.CloseProc = CloseB;
  PortTable[3] = uart_port.p();
  PortTable[20] = fossil_port.p();
  UseNoDriver();  // whatever the table holds now does not matter

  // HaltLevel runs the halt and hands its level back to the test, so the checks below can look at
  // what the exit chain did. Slot 3 is closed before slot 20, giving 1 and 2, and the earlier
  // procedure adds 99 last.
  EXPECT_EQ(testing_vpc::HaltLevel([] { pc::rt::Halt(7); }), 7);
  EXPECT_EQ(g_closed, (std::vector<int>{1, 2, 99}));
  EXPECT_EQ(PortTable[3], nullptr);
  EXPECT_EQ(PortTable[20], nullptr);
}

// ---- options, modem bits ------------------------------------------------------------

TEST_F(PortTest, OptionBitsNeverChangeTheDriverOwnedBit) {
  // Bit 4096 belongs to the driver, so neither call may set or clear it. Turning on 8 | 4096 over
  // 119 adds just the 8 and gives 127; turning off 0xFFFF from 119 | 4096 leaves 4096.
  struct Case {
    u16 start;
    bool on;
    u16 bits;
    u16 want;
  } cases[] = {
      {119, true, 4096, 119},
      {119 | 4096, false, 4096, 119 | 4096},
      {119, true, 8 | 4096, 127},
      {119 | 4096, false, 0xFFFF, 4096},
      {0, true, 0xFFFF, 0xFFFF & ~4096},
  };
  RingPort port;
  for (const Case& c : cases) {
    port.rec.Options = c.start;
    if (c.on)
      PortOptionsOn(port.p(), c.bits);
    else
      PortOptionsOff(port.p(), c.bits);
    EXPECT_EQ(port.rec.Options, c.want) << c.start << (c.on ? " on " : " off ") << c.bits;
  }
  port.rec.Options = 119;
  // The answer is true when all the asked bits are set. 119 holds 1, 2 and 64 but not 8, so 1 | 8
  // fails although 1 is there.
  EXPECT_TRUE(PortOptionsAre(port.p(), 1 | 2 | 64));
  EXPECT_FALSE(PortOptionsAre(port.p(), 1 | 8));
}

TEST_F(PortTest, ModemBitsReturnsTheStatusAndClearsOnlyTheBitsOutsideTheMask) {
  RingPort port;
  port.rec.ModemStatus = 0x80 | 0x10 | 0x08 | 0x01;  // DCD, CTS, delta DCD, delta CTS
  EXPECT_TRUE(PortCarrier(port.p()));
  EXPECT_EQ(port.rec.ModemStatus, 0x99);  // carrier test clears nothing
  // The result is the status before clearing, 0x99. What stays in the record is 0x99 & 0xF0 =
  // 0x90: the two line states survive and the two delta bits are used up.
  EXPECT_EQ(PortModemBits(port.p(), 0xF0), 0x99);
  EXPECT_EQ(port.rec.ModemStatus, 0x90);
  // CTS alone is no carrier; the test depends on bit 0x80.
  port.rec.ModemStatus = 0x10;
  EXPECT_FALSE(PortCarrier(port.p()));
}

TEST_F(PortTest, DtrAndRtsEachKeepTheOtherLine) {
  RingPort port;
  // Bit 8 is neither DTR (1) nor RTS (2) and has to survive each change. The register goes from 10
  // to 11, then 9, then 8.
  port.rec.ModemControl = 8 | 2;  // RTS up
  PortSetDTR(port.p(), true);
  EXPECT_EQ(port.rec.ModemControl, 8 | 2 | 1);
  PortSetRTS(port.p(), false);
  EXPECT_EQ(port.rec.ModemControl, 8 | 1);
  PortSetDTR(port.p(), false);
  EXPECT_EQ(port.rec.ModemControl, 8);
}

// ---- delimiter sets -------------------------------------------------------------------

TEST_F(PortTest, CaseVariantsGiveLettersTheirOtherCase) {
  struct Case {
    const char* set;
    const char* also;
    // Characters that must stay out of the set. The neighbouring letters catch a variant that is
    // off by one, and the last row shows that characters without a case bring in no letters.
    const char* never;
  } cases[] = {
      {"g", "G", "hH"},
      {"W", "w", "vV"},
      {"\r1", "", "Aa"},
  };
  for (const Case& c : cases) {
    PortCharSet s = MakeCharSet(c.set);
    CharSetAddCaseVariants(s);
    for (const char* q = c.set; *q; ++q) EXPECT_TRUE(CharSetHas(s, u8(*q))) << c.set;
    for (const char* q = c.also; *q; ++q) EXPECT_TRUE(CharSetHas(s, u8(*q))) << c.set << " " << *q;
    for (const char* q = c.never; *q; ++q) EXPECT_FALSE(CharSetHas(s, u8(*q))) << c.set << " " << *q;
  }
  EXPECT_TRUE(CharSetEmpty(PortCharSet{}));
  // A set holding just byte 0 is not empty. The string is built with an explicit length because a
  // plain "\0" literal would convert to an empty string.
  EXPECT_FALSE(CharSetEmpty(MakeCharSet(std::string(1, '\0'))));
}

// ---- timed waits ----------------------------------------------------------------------

TEST_F(PortTest, GetCharWaitOnAnEmptyBufferTimesOutAfterOneTickWith255) {
  RingPort port;
  u8 b = 0;
  pc::u32 start = Ticks();
  // A wait of n ticks ends on the count after the n-th, so a timeout of 0 still lasts one tick.
  // The byte is then set to 255, which can also be real data; PortError tells the two apart.
  PortGetCharWait(port.p(), b, 0);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(PortError, 12923);
  EXPECT_EQ(Ticks() - start, 1u);
}

TEST_F(PortTest, GetCharWaitTakesABufferedByteAtOnce) {
  RingPort port;
  port.Feed("Q");
  u8 b = 0;
  pc::u32 start = Ticks();
  PortGetCharWait(port.p(), b, 100);
  EXPECT_EQ(b, 'Q');
  EXPECT_EQ(PortError, 0);
  // No tick passes, because the buffered byte is taken before any waiting starts.
  EXPECT_EQ(Ticks(), start);
  EXPECT_EQ(port.rec.InCount, 0);
}

bool g_abort_now = false;
bool AbortWhenAsked() { return g_abort_now; }

TEST_F(PortTest, EveryWaitEndsOnTheAbortFuncWith12926AndTellsTheErrorProc) {
  g_reports.clear();
  // The abort is already asked for when each wait begins, so none of them may let a tick pass,
  // despite timeouts of 50.
  g_abort_now = true;
  RingPort port;
  port.rec.AbortFunc = AbortWhenAsked;
  port.rec.ErrorProc = RecordError;
  port.rec.OutCount = 5;  // bytes that never leave
  pc::String s;
  u8 b = 0;
  // Each entry is set up so that its wait cannot succeed: the receive buffer is empty and the five
  // output bytes stay queued. The lambdas share the port, s and b by reference and run one after
  // the other.
  std::vector<std::pair<const char*, std::function<void()>>> waits = {
      {"GetCharWait", [&] { PortGetCharWait(port.p(), b, 50); }},
      {"PeekCharWait", [&] { PortPeekCharWait(port.p(), b, 2, 50); }},
      {"WaitString", [&] { PortWaitString(port.p(), "OK", 50); }},
      {"DrainOut", [&] { PortDrainOut(port.p(), 50); }},
      {"GetStringWait", [&] { PortGetStringWait(port.p(), s, 0, MakeCharSet("\r"), 50); }},
  };
  for (auto& [name, wait] : waits) {
    g_reports.clear();
    pc::u32 start = Ticks();
    wait();
    EXPECT_EQ(PortError, 12926) << name;
    EXPECT_EQ(Ticks(), start) << name;
    // The string wait first tells what it read (nothing), then the abort.
    ASSERT_FALSE(g_reports.empty()) << name;
    EXPECT_EQ(g_reports.back().second, 12926) << name;
  }
  // The flag is a global and outlives the test, so it is put back.
  g_abort_now = false;
}

TEST_F(PortTest, DrainOutWaitsUntilTheTimeoutWhileBytesStayQueued) {
  RingPort port;
  port.rec.OutCount = 3;
  pc::u32 start = Ticks();
  PortDrainOut(port.p(), 10);
  EXPECT_EQ(PortError, 12923);
  // A timeout of 10 ends on the 11th count.
  EXPECT_EQ(Ticks() - start, 11u);

  port.rec.OutCount = 0;
  start = Ticks();
  PortDrainOut(port.p(), 10);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(Ticks(), start);
}

TEST_F(PortTest, PeekCharWaitLooksAtTheIndexedByteWithoutTakingIt) {
  RingPort port;
  port.Feed("XY");
  u8 b = 0;
  // The index counts from 1: position 3 needs three buffered bytes, and "XY" has two, so the wait
  // times out with 255. Once Z is fed, the same call finds it.
  PortPeekCharWait(port.p(), b, 3, 2);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(PortError, 12923);
  port.Feed("Z");
  PortPeekCharWait(port.p(), b, 3, 2);
  EXPECT_EQ(b, 'Z');
  EXPECT_EQ(PortError, 0);
  // All three bytes are still there, since peeking takes nothing.
  EXPECT_EQ(port.rec.InCount, 3);
}

// ---- waiting for a string ----------------------------------------------------------------

std::string g_hooked;
// Collects the bytes PortCharHook is called with, so a test can compare them with what left the
// buffer.
void HookBytes(PortRecord*, u8 b) { g_hooked.push_back(char(b)); }

// On a mismatch the search goes back to the start, and the mismatching byte may count as a new
// first character. In "CONCONNECT" the second C does so and the match completes. In "AAAB" the
// third A mismatches B and counts as a first A, then B mismatches the second A, so "AAB" is
// missed. An empty wanted string never matches: the input is used up and the wait times out.
TEST_F(PortTest, WaitStringRestartsOnlyAtTheFirstCharacter) {
  struct Case {
    const char* want;
    const char* input;
    bool no_case;
    u16 error;
    u16 left;  // bytes still buffered afterwards
  } cases[] = {
      {"CONNECT", "CONCONNECT", false, 0, 0},
      {"CONNECT", "xCONNECT 2400", false, 0, 5},
      {"AAB", "AAAB", false, 12923, 0},
      {"connect", "CONNECT", true, 0, 0},
      {"connect", "CONNECT", false, 12923, 0},
      {"", "anything", false, 12923, 0},
  };
  PortCharHook = HookBytes;
  for (const Case& c : cases) {
    RingPort port;
    if (c.no_case) PortOptionsOn(port.p(), OptNoCase);
    port.Feed(c.input);
    g_hooked.clear();
    PortWaitString(port.p(), c.want, 3);
    EXPECT_EQ(PortError, c.error) << c.want << " in " << c.input;
    EXPECT_EQ(port.rec.InCount, c.left) << c.want << " in " << c.input;
    std::string input(c.input);
    // The hook must have seen exactly the bytes taken, in order. For "xCONNECT 2400" that is
    // "xCONNECT", with the five bytes of " 2400" still buffered.
    EXPECT_EQ(g_hooked, input.substr(0, input.size() - c.left)) << c.want << " in " << c.input;
  }
}

// ---- string input -----------------------------------------------------------------------

struct StringCase {
  const char* name;
  std::string input;
  u8 max;
  const char* delimiters;
  u16 options;
  std::string want;
  u16 error;
  u16 left;
};

const u16 kOpt1 = OptPartialString;
const u16 kOpt2 = OptKeepDelimiter;
const u16 kOpt8 = OptNoCase;

// Without OptPartialString an incomplete string stays in the buffer with 12922; with it the bytes
// are handed over with 12924. Having neither limit nor set is refused with 18904 and takes
// nothing. A limit met before the delimiter ends the read normally: "ABCD\r" with max 2 gives "AB"
// and leaves three bytes.
std::vector<StringCase> GetStringCases() {
  // One character more than a read can return: 255 come back with 12925 and one stays buffered.
  std::string long_run(256, 'x');
  return {
      {"no limit and no set", "ABC", 0, "", kOpt1 | kOpt2, "", 18904, 3},
      {"incomplete, whole string required", "ABC", 5, "", kOpt2, "", 12922, 3},
      {"incomplete, partial allowed", "ABC", 5, "", kOpt1 | kOpt2, "ABC", 12924, 0},
      {"empty buffer", "", 5, "", kOpt1, "", 12922, 0},
      {"delimiter dropped", "ABC\rD", 0, "\r", kOpt1, "ABC", 0, 1},
      {"delimiter kept", "ABC\rD", 0, "\r", kOpt1 | kOpt2, "ABC\r", 0, 1},
      {"delimiter found by the scan", "AB\rC", 0, "\r", kOpt2, "AB\r", 0, 1},
      {"max length reached", "ABCDE", 3, "", 0, "ABC", 0, 2},
      {"max length before delimiter", "ABCD\r", 2, "\r", kOpt2, "AB", 0, 3},
      {"set letter matches other case", "xyGz", 0, "g", kOpt1 | kOpt2 | kOpt8, "xyG", 0, 1},
      {"other case only with option 8", "xyGz", 0, "g", kOpt1 | kOpt2, "xyGz", 12924, 0},
      {"upper-case set, lower-case input", "aw", 0, "W", kOpt1 | kOpt2 | kOpt8, "aw", 0, 0},
      {"longer than 255", long_run, 0, "\r", kOpt1, std::string(255, 'x'), 12925, 1},
  };
}

TEST_F(PortTest, GetStringTakesUpToTheDelimiterOrTheLimit) {
  for (const StringCase& c : GetStringCases()) {
    RingPort port;
    port.rec.Options = c.options;
    port.Feed(c.input);
    // The old content must not survive, even when the read fails and the expected result is empty.
    pc::String s = "junk";
    PortGetString(port.p(), s, c.max, MakeCharSet(c.delimiters));
    EXPECT_EQ(s.str(), c.want) << c.name;
    EXPECT_EQ(PortError, c.error) << c.name;
    EXPECT_EQ(port.rec.InCount, c.left) << c.name;
  }
}

// On a timeout the option decides what happens to an unfinished "OK": with OptPartialString it is
// handed over and the buffer emptied, without it both bytes stay for a later read. The error is
// 12923 in either case, not the 12924 or 12922 of the read without a wait.
TEST_F(PortTest, GetStringWaitOnABufferedPortWaitsForACompleteString) {
  struct Case {
    const char* name;
    const char* input;
    u16 options;
    std::string want;
    u16 error;
    u16 left;
    // The timeout passed below is 2, so a wait that runs out takes 3 counts.
    pc::u32 ticks;  // how long it waited
  } cases[] = {
      {"complete at once", "OK\r", kOpt1 | kOpt2, "OK\r", 0, 0, 0},
      {"timeout, partial allowed", "OK", kOpt1 | kOpt2, "OK", 12923, 0, 3},
      {"timeout, whole string required", "OK", kOpt2, "", 12923, 2, 3},
      {"timeout, nothing came", "", kOpt1, "", 12923, 0, 3},
  };
  for (const Case& c : cases) {
    RingPort port;
    port.rec.Options = c.options;
    port.Feed(c.input);
    pc::String s;
    pc::u32 start = Ticks();
    PortGetStringWait(port.p(), s, 0, MakeCharSet("\r"), 2);
    EXPECT_EQ(s.str(), c.want) << c.name;
    EXPECT_EQ(PortError, c.error) << c.name;
    EXPECT_EQ(port.rec.InCount, c.left) << c.name;
    EXPECT_EQ(Ticks() - start, c.ticks) << c.name;
  }
}

// With no way to look ahead, bytes have to be taken as they come. "AB\rC" ends at the CR, which is
// taken but dropped because OptKeepDelimiter is off, leaving C. "AB" without a CR times out, and
// by then both bytes are already out of the buffer and in the string.
TEST_F(PortTest, GetStringWaitWithoutABufferToInspectReadsByteByByte) {
  struct Case {
    const char* input;
    u8 max;
    std::string want;
    u16 error;
    u16 left;
  } cases[] = {
      {"AB\rC", 0, "AB", 0, 1},
      {"ABCD", 2, "AB", 0, 2},
      {"AB", 0, "AB", 12923, 0},
  };
  for (const Case& c : cases) {
    RingPort port;
    port.rec.Peekable = false;
    port.rec.Options = kOpt1;
    port.Feed(c.input);
    pc::String s;
    PortGetStringWait(port.p(), s, c.max, MakeCharSet("\r"), 2);
    EXPECT_EQ(s.str(), c.want) << c.input;
    EXPECT_EQ(PortError, c.error) << c.input;
    EXPECT_EQ(port.rec.InCount, c.left) << c.input;
  }
}

TEST_F(PortTest, DelimiterScanRefusesAPortWhoseBufferCannotBeInspected) {
  RingPort port;
  port.rec.Peekable = false;
  // The delimiter is in the buffer, so the false result comes from the port not being peekable,
  // not from a scan that found nothing.
  port.Feed("A\r");
  EXPECT_FALSE(PortDelimiterScan(port.p(), 0, MakeCharSet("\r")));
  EXPECT_EQ(PortError, 18910);
}

}  // namespace
