// The door's terminal core: the print pipeline and its cuts, the cursor and
// colour sequences, carrier loss, the key sources and decoding, flushes and
// the multitasker calls.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "sysop/hotkeys.h"
#include "term/board_records.h"
#include "term/door_io_fixture.h"

namespace {

using testing_term::caller;
using testing_term::DoorIoTest;
using testing_vpc::HaltLevel;

std::string Xs(int n) { return std::string(std::size_t(n), 'x'); }

bool ScreenShows(std::string_view text) {
  for (int r = 0; r < pc::VideoRows(); ++r) {
    if (pc::ScreenRowText(r).find(text) != std::string::npos) return true;
  }
  return false;
}

struct PipelineCase {
  const char* name;
  std::string text;
  bool line;  // DoorPrintLn instead of DoorPrint
  pc::u8 ansi, pipes, macros, colors, quiet;
  std::string shown;
};

TEST_F(DoorIoTest, PrintExpandsByItsSwitchesAndCutsAt255) {
  const std::vector<PipelineCase> cases = {
      {"pipe code, ANSI", "|07Hi", false, 1, 1, 1, 1, 0, "\x1b[0;37mHi"},
      {"pipe code, no ANSI", "|07Hi", false, 0, 1, 1, 1, 0, "Hi"},
      {"pipe codes off", "|07Hi", false, 1, 0, 1, 1, 0, "|07Hi"},
      {"@X code, ANSI", "@X1FHi", false, 1, 1, 1, 1, 0, "\x1b[0;1;44mHi"},
      {"@X code, no ANSI", "@X1FHi", false, 0, 1, 1, 1, 0, "Hi"},
      {"colour codes off", "@X1FHi", false, 1, 1, 1, 0, 0, "@X1FHi"},
      {"macro", "<@USERNAME@>", false, 1, 1, 1, 1, 0, "<>"},
      {"macros off", "<@USERNAME@>", false, 1, 1, 0, 1, 0, "<@USERNAME@>"},
      {"quiet removes bells", "a\x07" "b\x07\x07", false, 0, 1, 1, 1, 1, "ab"},
      {"bells kept", "a\x07" "b", false, 0, 1, 1, 1, 0, "a\x07" "b"},
      {"line end", "abc", true, 0, 1, 1, 1, 0, "abc\r\n"},
      {"line end after expansion", "|07x", true, 1, 1, 1, 1, 0, "\x1b[0;37mx\r\n"},
      {"253 keeps both line-end bytes", Xs(253), true, 0, 1, 1, 1, 0, Xs(253) + "\r\n"},
      {"254 loses LF", Xs(254), true, 0, 1, 1, 1, 0, Xs(254) + "\r"},
      {"255 loses CR LF", Xs(255), true, 0, 1, 1, 1, 0, Xs(255)},
      {"long text cut", Xs(300), false, 0, 1, 1, 1, 0, Xs(255)},
      {"expansion grows past 255", "|07" + Xs(250), true, 1, 1, 1, 1, 0, "\x1b[0;37m" + Xs(248)},
      {"line end added after a code is removed", "|07" + Xs(252), true, 0, 1, 1, 1, 0, Xs(252) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserRecord = {};
    DoorState.AnsiOn = c.ansi;
    DoorState.PipeCodesOn = c.pipes;
    DoorState.MacrosOn = c.macros;
    DoorState.ColorCodesOn = c.colors;
    DoorState.QuietMode = c.quiet;
    if (c.line) DoorPrintLn(c.text);
    else DoorPrint(c.text);
    EXPECT_EQ(TakeEcho(), c.shown);
  }
}

TEST_F(DoorIoTest, RemoteCallerGetsWhatTheLocalScreenGets) {
  GoRemote();
  DoorState.AnsiOn = 1;
  DoorState.QuietMode = 1;
  DoorPrintLn("|09bell\x07");
  EXPECT_EQ(caller.received, "\x1b[0;1;34mbell\r\n");
  EXPECT_EQ(TakeEcho(), caller.received);
}

TEST_F(DoorIoTest, LocalModeSendsNothingToThePort) {
  GoRemote();
  DoorState.LocalMode = 1;
  DoorPrint("abc");
  EXPECT_EQ(caller.received, "");
  EXPECT_EQ(TakeEcho(), "abc");
}

TEST_F(DoorIoTest, CursorSequencesAlwaysColoursOnlyWithAnsi) {
  struct Case {
    const char* name;
    void (*op)();
    std::string with_ansi, without_ansi;
  };
  const Case cases[] = {
      {"goto", [] { DoorGotoXY(10, 12); }, "\x1b[12;10H", "\x1b[12;10H"},
      {"goto 1,1", [] { DoorGotoXY(1, 1); }, "\x1b[1;1H", "\x1b[1;1H"},
      {"clear", [] { DoorClrScr(); }, "\x1b[2J\x1b[H", "\x1b[2J\x1b[H"},
      {"save", [] { DoorSaveCursor(); }, "\x1b[s", "\x1b[s"},
      {"restore", [] { DoorRestoreCursor(); }, "\x1b[u", "\x1b[u"},
      {"new line", [] { DoorNewLine(); }, "\r\n", "\r\n"},
      {"bright colour", [] { DoorTextColor(9); }, "\x1b[0;1;34m", ""},
      {"dim colour", [] { DoorTextColor(7); }, "\x1b[0;37m", ""},
      {"blinking colour", [] { DoorTextColor(140); }, "\x1b[5;1;31m", ""},
      {"background", [] { DoorTextBackground(4); }, "\x1b[41m", ""},
      {"black background", [] { DoorTextBackground(0); }, "\x1b[40m", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DoorState.AnsiOn = 1;
    c.op();
    EXPECT_EQ(TakeEcho(), c.with_ansi);
    DoorState.AnsiOn = 0;
    c.op();
    EXPECT_EQ(TakeEcho(), c.without_ansi);
  }
}

TEST_F(DoorIoTest, CarrierLossOnPrintOrKeyWaitEndsWithLevel99) {
  GoRemote("k");
  caller.carrier = false;
  EXPECT_EQ(HaltLevel([] { DoorPrint("lost"); }), 99);
  EXPECT_EQ(TakeEcho(), "");
  EXPECT_EQ(caller.received, "");
  EXPECT_TRUE(ScreenShows("No carrier..., Exiting with error level 99."));

  EXPECT_EQ(HaltLevel([] { DoorWaitKey(); }), 99);
  EXPECT_EQ(caller.typed.size(), 1u);  // the waiting key was never taken
}

TEST_F(DoorIoTest, CarrierIsNotWatchedWhenCheckingIsOff) {
  GoRemote();
  caller.carrier = false;
  DoorState.CarrierCheck = 0;
  EXPECT_EQ(HaltLevel([] { DoorPrint("ok"); }), -1);
  EXPECT_EQ(caller.received, "ok");
}

TEST_F(DoorIoTest, WatchedCarrierWithoutAnOpenPortIsLost) {
  DoorState.CarrierCheck = 1;
  DoorState.PortHandle = nullptr;
  EXPECT_EQ(HaltLevel([] { DoorPrint("x"); }), 99);
}

// Records the multitasker calls; the "multitasker" leaves registers changed.
struct IdleLog {
  std::vector<pc::Registers> int15, int2f;
};
IdleLog idle_log;

void HookMultitasker() {
  idle_log = IdleLog{};
  pc::SetIntVec(0x15, pc::RegisterFarHandler("test int 15h", [](pc::Registers& r) {
    idle_log.int15.push_back(r);
    r.bx = 0x1234;
  }));
  pc::SetIntVec(0x2F, pc::RegisterFarHandler("test int 2Fh", [](pc::Registers& r) {
    idle_log.int2f.push_back(r);
    r.cx = 0x5678;
  }));
}

TEST_F(DoorIoTest, IdleCallsBothMultitaskersWithRegistersCarriedOver) {
  HookMultitasker();
  DoorIdle();
  DoorIdle();
  ASSERT_EQ(idle_log.int15.size(), 2u);
  ASSERT_EQ(idle_log.int2f.size(), 2u);
  EXPECT_EQ(idle_log.int15[0].ax, 0x1000);
  EXPECT_EQ(idle_log.int2f[0].ax, 0x1680);
  EXPECT_EQ(idle_log.int2f[0].bx, 0x1234);  // what int 15h left
  EXPECT_EQ(idle_log.int15[1].ax, 0x1000);
  EXPECT_EQ(idle_log.int15[1].cx, 0x5678);  // what int 2Fh left last time
}

TEST_F(DoorIoTest, FullTransmitBufferWaitsIdlingAndLosesNothing) {
  HookMultitasker();
  GoRemote();
  caller.tx_busy = 3;
  DoorPrint("ab");
  EXPECT_EQ(caller.received, "ab");
  EXPECT_EQ(caller.tx_ready_polls, 5);
  EXPECT_EQ(idle_log.int15.size(), 3u);
}

TEST_F(DoorIoTest, LocalExtendedKeysMapToOneByteCodes) {
  struct Case {
    pc::u8 ch, scan, code;
  };
  const Case cases[] = {
      {'a', 0x1E, 'a'},  {0x0D, 0x1C, 0x0D}, {0, 0x0F, 0x8F},  // Shift-Tab
      {0, 0x10, 0x90},   {0, 0x19, 0x99},    {0, 0x1E, 0x9E},   {0, 0x26, 0xA6},
      {0, 0x2C, 0xAC},   {0, 0x32, 0xB2},    {0, 0x3B, kKeyF1}, {0, 0x44, kKeyF10},
      {0, 0x47, kKeyHome}, {0, 0x48, kKeyUp}, {0, 0x49, 0xC9},  {0, 0x4B, kKeyLeft},
      {0, 0x4D, kKeyRight}, {0, 0x4F, kKeyEnd}, {0, 0x50, kKeyDown}, {0, 0x53, kKeyDel},
      {0, 0x71, 0xF1},   {0, 0x7F, 0xFF},    {0, 0x80, 0x86},   {0, 0x85, 0x8B},
      {0, 0x8C, 0x92},
      // Outside the mapped ranges the scan code comes through unchanged.
      {0, 0x03, 0x03},   {0, 0x1A, 0x1A},    {0, 0x27, 0x27},   {0, 0x2B, 0x2B},
      {0, 0x33, 0x33},   {0, 0x45, 0x45},    {0, 0x4A, 0x4A},   {0, 0x4C, 0x4C},
      {0, 0x4E, 0x4E},   {0, 0x8D, 0x8D},    {0, 0xA5, 0xA5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "scan " << int(c.scan));
    ASSERT_TRUE(pc::BiosKeyPut({c.ch, c.scan, 0}));
    EXPECT_EQ(LocalReadKey(), c.code);
  }
}

TEST_F(DoorIoTest, LocalKeyDiscardsTheTypeAhead) {
  for (char c : std::string("abc")) ASSERT_TRUE(pc::BiosKeyPut({pc::u8(c), 0, 0}));
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_EQ(DoorState.KeyFromCaller, 0);
  EXPECT_FALSE(pc::BiosKeyAvailable());
  EXPECT_EQ(pc::Peek16(pc::kBdaKbdHead), pc::Peek16(pc::kBdaKbdTail));
  EXPECT_TRUE(pc::InterruptsEnabled());
}

// A caller's key as DoorReadKey gives it: the code, whether it is an
// extended key, and how many of his bytes are left for the next read.
struct CallerKeyCase {
  std::string typed;
  pc::u8 key;
  bool extended;
  std::size_t left;
};

TEST_F(DoorIoTest, CallerKeysAndSequencesAreDecoded) {
  const CallerKeyCase cases[] = {
      // The cursor keys, ANSI-BBS Home and End, either case.
      {"\x1b[A", kKeyUp, true, 0},     {"\x1b[B", kKeyDown, true, 0},   {"\x1b[C", kKeyRight, true, 0},
      {"\x1b[D", kKeyLeft, true, 0},   {"\x1b[H", kKeyHome, true, 0},   {"\x1b[K", kKeyEnd, true, 0},
      {"\x1b[a", kKeyUp, true, 0},     {"\x1b[h", kKeyHome, true, 0},
      // The VT-type editing block and the application-mode keys.
      {"\x1b[1~", kKeyHome, true, 0},  {"\x1b[2~", kKeyIns, true, 0},   {"\x1b[3~", kKeyDel, true, 0},
      {"\x1b[4~", kKeyEnd, true, 0},   {"\x1b[F", kKeyEnd, true, 0},    {"\x1bOH", kKeyHome, true, 0},
      {"\x1bOF", kKeyEnd, true, 0},    {"\x1bOD", kKeyLeft, true, 0},   {"\x1bOA", kKeyUp, true, 0},
      // Any other complete sequence is dropped whole; the next key counts.
      {"\x1b[Zq", 'q', false, 0},      {"\x1b[7~q", 'q', false, 0},     {"\x1b[5~q", 'q', false, 0},
      {"\x1b[23~q", 'q', false, 0},    {"\x1b[1;5Dq", 'q', false, 0},   {"\x1b[?1;2cq", 'q', false, 0},
      {"\x1b[3;2~q", 'q', false, 0},   {"\x1b[ @q", 'q', false, 0},     {"\x1bOPq", 'q', false, 0},
      {"\x1bO5Sq", 'q', false, 0},     {"\x1b[123456789012~q", 'q', false, 0},
      // A byte that cannot be part of a sequence ends it and is a key.
      {"\x1b[\r", kKeyEnter, false, 0}, {"\x1b[1\x7f", kKeyBackspace, false, 0},
      {"\x1b[\x1b[D", kKeyLeft, true, 0}, {"\x1bO\xc9", 0xC9, false, 0},
      // ESC and one byte: the byte; ESC ESC is one ESC that waits afresh.
      {"\x1bx", 'x', false, 0},        {"\x1b\x1b", kKeyEsc, false, 0}, {"\x1b\x1b[C", kKeyRight, true, 0},
      {"\x1b", kKeyEsc, false, 0},     {"\x1b[Ax", kKeyUp, true, 1},
      // Plain bytes: DEL is Backspace, a lone LF is Enter; 8-bit codes
      // are characters even where they match an extended key's code.
      {"q", 'q', false, 0},            {"\x7f", kKeyBackspace, false, 0}, {"\n", kKeyEnter, false, 0},
      {"\xc8", 0xC8, false, 0},        {"\xc9", 0xC9, false, 0},        {"\x08", kKeyBackspace, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    GoRemote(c.typed);
    DoorInputReset();
    EXPECT_EQ(DoorReadKey(), c.key);
    EXPECT_EQ(DoorKeyWasExtended(), c.extended);
    EXPECT_EQ(DoorState.KeyFromCaller, 1);
    EXPECT_EQ(caller.typed.size(), c.left);
  }
}

// A byte the key wait takes and drops (a NUL, as a telnet client sends
// after CR) is no sign that the caller has gone quiet: the pass gives its
// time slice away as after any key, not until the watch's next check.
TEST_F(DoorIoTest, DroppedNulBytesDoNotSendTheKeyWaitToSleep) {
  GoRemote(std::string("\0\0\0\0a", 5));
  pc::LocalMicros start = clock().Now();
  EXPECT_EQ(DoorWaitKey(), 'a');
  EXPECT_LT(clock().Now() - start, 1000000) << "four NULs took that long";
}

// CR, LF, CR LF and LF CR each end a line once: the second byte of a pair
// is no second Enter (the LF of CR LF comes through as LF, which a field
// ignores; the CR of LF CR is taken and gives nothing).
TEST_F(DoorIoTest, EachKindOfLineEndIsOneEnter) {
  const struct {
    std::string typed, keys;
  } cases[] = {
      {"a\r\nb\n\nc\r\r\n", "a\r\nb\r\rc\r\r\n"},
      {"mno\n\rp", "mno\rp"},           // LF CR
      {"m\n\r\nn", "m\r\rn"},          // LF CR, then a lone LF
      {"m\n\r\rn", "m\r\rn"},          // LF CR, then a lone CR
      {"m\r\n\rn", "m\r\n\rn"},        // CR LF, then a lone CR
      {"m\n\x1b[D\rn", "m\r\xcb\rn"},  // a key between: two Enters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    GoRemote(c.typed);
    DoorInputReset();
    std::string keys;
    while (!caller.typed.empty()) keys += char(DoorReadKey());
    EXPECT_EQ(testing::PrintToString(keys), testing::PrintToString(c.keys));
  }
}

// A caller's sequence whose bytes come apart: a gap the terminal or the
// line makes (up to about 100 ms) keeps it one key; a longer one makes the
// ESC a key of its own. The rest arrives `gap_ms` after the ESC was taken
// (or, for the later bytes, after the byte before them).
struct SplitCase {
  std::vector<std::string> parts;  // the first at once, each further one after the gap
  int gap_ms;
  std::vector<pc::u8> keys;        // what DoorReadKey gives, in order
};

std::vector<std::string> split_parts;
std::size_t split_next = 0;
pc::LocalMicros split_due = 0;
int split_gap_us = 0;

TEST_F(DoorIoTest, SequenceSplitInTimeIsStillOneKey) {
  const SplitCase cases[] = {
      {{"\x1b", "[D"}, 30, {kKeyLeft}},
      {{"\x1b", "[", "D"}, 30, {kKeyLeft}},
      {{"\x1b", "[", "3", "~"}, 1, {kKeyDel}},      // a serial line's byte times
      {{"\x1b", "[", "3", "~"}, 90, {kKeyDel}},
      {{"\x1b", "[D"}, 110, {kKeyEsc, '[', 'D'}},    // just too late
      {{"\x1b[", "1", "~"}, 60, {kKeyHome}},
      {{"\x1b", "[5", "~", "q"}, 60, {'q'}},         // dropped whole however slow
      {{"\x1b", "x"}, 30, {'x'}},
      {{"\x1b", "[D"}, 400, {kKeyEsc, '[', 'D'}},    // a lone ESC after all
      {{"\x1b[", "D", "q"}, 400, {'D', 'q'}},        // an unfinished sequence is dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.parts) + " " + std::to_string(c.gap_ms) + " ms");
    GoRemote(c.parts[0]);
    DoorInputReset();
    split_parts = c.parts;
    split_next = 1;
    split_gap_us = c.gap_ms * 1000;
    split_due = 0;
    // The next part shows up once the gap has passed since the port went
    // dry; the clock starts when the door has taken everything before it.
    Driver.PortCharReady = [](PortRecord*) {
      const pc::LocalMicros now = pc::Pc().clock().Now();
      if (caller.typed.empty() && split_next < split_parts.size()) {
        if (split_due == 0) split_due = now + split_gap_us;
        if (now >= split_due) {
          Type(split_parts[split_next++]);
          split_due = 0;
        }
      }
      return !caller.typed.empty();
    };
    for (pc::u8 want : c.keys) EXPECT_EQ(DoorReadKey(), want);
    EXPECT_EQ(split_next, c.parts.size()) << "every part was taken";
    EXPECT_TRUE(caller.typed.empty());
  }
}

// A lone ESC waits 100 ms for more, and not much longer: the wait is the
// clock's, however fast or slow the polls.
TEST_F(DoorIoTest, LoneEscWaitsAboutATenthOfASecond) {
  GoRemote("\x1b");
  const pc::LocalMicros start = clock().Now();
  EXPECT_EQ(DoorReadKey(), kKeyEsc);
  const pc::LocalMicros waited = clock().Now() - start;
  EXPECT_GE(waited, 100000);
  EXPECT_LE(waited, 100000 + 2 * 55000) << "the gap and the key wait's time slice, no more";
}

// A local key that comes in while a caller's key is taken is dropped with
// the rest of the type-ahead, unless the caller's key was a decoded one.
int idle_calls = 0;
int local_key_at = 0;

TEST_F(DoorIoTest, CallerKeyDiscardsLocalTypeAheadExceptAfterADecodedKey) {
  struct Case {
    std::string typed;
    pc::u8 key;
    bool local_kept;
  };
  const Case cases[] = {
      {"q", 'q', false},
      {"\x1bx", 'x', false},
      {"\x1b[A", kKeyUp, true},
      {"\x1b[k", kKeyEnd, true},
      {"\x1b[3~", kKeyDel, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    GoRemote(c.typed);
    idle_calls = 0;
    // In the time-slice release after the caller's first byte was taken.
    local_key_at = 1;
    pc::SetIntVec(0x15, pc::RegisterFarHandler("test int 15h", [](pc::Registers&) {
      if (++idle_calls == local_key_at) pc::BiosKeyPut({'L', 0x26, 0});
    }));
    EXPECT_EQ(DoorReadKey(), c.key);
    EXPECT_EQ(DoorState.KeyFromCaller, 1);
    EXPECT_EQ(pc::BiosKeyAvailable(), c.local_kept);
    DiscardLocalTypeAhead();
  }
}

// A scripted run's keys that have run out end a local session as the
// sysop's hang-up does, after every key before the end has been read; with
// a caller on the line the door goes on with him.
TEST_F(DoorIoTest, LocalKeysThatRunOutHangUpInLocalModeOnly) {
  pc::InjectKeys("ab");
  pc::KeyboardNoteSourceEnded();
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_EQ(DoorReadKey(), 'b');
  testing::internal::CaptureStderr();
  EXPECT_EQ(HaltLevel([] { DoorWaitKey(); }), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("input has ended"), std::string::npos) << said;

  GoRemote("q");
  pc::KeyboardNoteSourceEnded();
  pc::u8 key = 0;
  EXPECT_EQ(HaltLevel([&] { key = DoorReadKey(); }), -1);
  EXPECT_EQ(key, 'q');
}

TEST_F(DoorIoTest, ReceiveErrorFlushesTheRestButKeepsTheByte) {
  GoRemote("abc");
  caller.get_char_error = PeOverrun;
  EXPECT_EQ(DoorReadKey(), 'a');
  EXPECT_EQ(caller.flushes, "I");
  EXPECT_TRUE(caller.typed.empty());
}

TEST_F(DoorIoTest, KeyPressedSeesTheCallerOnlyInRemoteMode) {
  GoRemote("x");
  EXPECT_TRUE(DoorKeyPressed());
  DoorState.LocalMode = 1;
  EXPECT_FALSE(DoorKeyPressed());
  ASSERT_TRUE(pc::BiosKeyPut({'l', 0, 0}));
  EXPECT_TRUE(DoorKeyPressed());
}

TEST_F(DoorIoTest, FlushesTouchThePortOnlyInRemoteMode) {
  GoRemote("typed");
  ASSERT_TRUE(pc::BiosKeyPut({'l', 0, 0}));
  DoorFlushAll();
  EXPECT_EQ(caller.flushes, "OI");  // output first
  EXPECT_FALSE(pc::BiosKeyAvailable());

  caller.flushes.clear();
  DoorState.LocalMode = 1;
  ASSERT_TRUE(pc::BiosKeyPut({'l', 0, 0}));
  DoorFlushInput();
  DoorFlushOutput();
  EXPECT_EQ(caller.flushes, "");
  EXPECT_FALSE(pc::BiosKeyAvailable());
}

}  // namespace
