// The door's terminal core: the print pipeline and its cuts, the cursor and
// colour sequences, carrier loss, the key sources and decoding, flushes and
// the multitasker calls.
#include <algorithm>
#include <string>
#include <vector>

#include "door/board_records.h"
#include "platform/cpu.h"
#include "platform/host/terminal.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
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

TEST_F(DoorIoTest, CallerCursorSequencesAreDecoded) {
  struct Case {
    std::string typed;
    pc::u8 key;
    std::size_t left;  // bytes still waiting afterwards
  };
  const Case cases[] = {
      {"\x1b[A", kKeyUp, 0},     {"\x1b[B", kKeyDown, 0},  {"\x1b[C", kKeyRight, 0},
      {"\x1b[D", kKeyLeft, 0},   {"\x1b[H", kKeyHome, 0},  {"\x1b[K", kKeyEnd, 0},
      {"\x1b[a", kKeyUp, 0},     {"\x1b[h", kKeyHome, 0},  // upper-cased first
      {"\x1b[Z", 'Z', 0},        {"\x1b[7~", '7', 1},      // ESC and "[" dropped
      {"\x1bx", 'x', 0},         {"\x1b\x1b", 0x1B, 0},    // ESC dropped
      {"\x1b", kKeyEsc, 0},      {"q", 'q', 0},            {"\x1b[Ax", kKeyUp, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    GoRemote(c.typed);
    EXPECT_EQ(DoorReadKey(), c.key);
    EXPECT_EQ(DoorState.KeyFromCaller, 1);
    EXPECT_EQ(caller.typed.size(), c.left);
  }
}

// The wait after a caller's ESC counts polls: 1999 of them. The next byte
// shows up on the caller's side at poll `arrives` of the port's receive test
// (poll 1 took the ESC).
int receive_polls = 0;
int arrives_at = 0;

TEST_F(DoorIoTest, EscWaitsExactly1999PollsForTheNextByte) {
  struct Case {
    int arrives;
    pc::u8 key;
  };
  const Case cases[] = {
      {3, 'x'},         // at once
      {2000, 'x'},      // on the last poll
      {2001, kKeyEsc},  // one poll too late: a lone ESC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arrives);
    GoRemote("\x1b");
    receive_polls = 0;
    arrives_at = c.arrives;
    Driver.PortCharReady = [](PortRecord*) {
      if (++receive_polls == arrives_at) Type("x");
      return !caller.typed.empty();
    };
    EXPECT_EQ(DoorReadKey(), c.key);
    EXPECT_EQ(receive_polls, c.key == kKeyEsc ? 2000 : c.arrives + 1);
  }
}

// A local key that comes in while a caller's key is taken is dropped with
// the rest of the type-ahead, unless the caller's key was a cursor sequence.
int idle_calls = 0;
int local_key_at = 0;

TEST_F(DoorIoTest, CallerKeyDiscardsLocalTypeAheadExceptAfterACursorKey) {
  struct Case {
    std::string typed;
    int key_at_idle;  // the time-slice release during which the local key comes
    pc::u8 key;
    bool local_kept;
  };
  const Case cases[] = {
      {"q", 1, 'q', false},
      {"\x1bx", 2, 'x', false},
      {"\x1b[Z", 3, 'Z', false},
      {"\x1b[A", 3, kKeyUp, true},
      {"\x1b[k", 3, kKeyEnd, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    GoRemote(c.typed);
    idle_calls = 0;
    local_key_at = c.key_at_idle;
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
