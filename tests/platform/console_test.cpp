// The local console: window, cursor, Write and its controls, clearing, the
// video mode, through video memory and through int 10h alike; and the
// speaker it sounds.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/vpc.h"

namespace {

namespace lc = pc::LocalConsole;
using pc::FarPtr;
using pc::Registers;
using pc::u16;
using pc::u8;

// The screen before each case: '.' in attribute 07h everywhere, so what a
// case touches outside its window shows.
void FillWithDots() {
  for (int r = 0; r < pc::VideoRows(); ++r)
    for (int c = 0; c < pc::VideoColumns(); ++c) pc::Poke16(pc::VideoCell(c, r), 0x072E);
}

std::string Row(int row, int from, int n) {
  std::string s;
  for (int c = from; c < from + n; ++c) s += char(pc::ScreenChar(c, row));
  return s;
}

std::string AttrRow(int row, int from, int n) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (int c = from; c < from + n; ++c) {
    s += kHex[pc::ScreenAttr(c, row) >> 4];
    s += kHex[pc::ScreenAttr(c, row) & 15];
  }
  return s;
}

// ---- scripted cases, run once per path -------------------------------------

struct ScriptCase {
  const char* name;
  std::function<void()> act;
  // Absolute 0-based screen row -> the glyphs of columns 0..9.
  std::map<int, std::string> rows;
  int where_x, where_y;  // afterwards, window-relative
  // Optional: absolute row -> attributes of columns 0..9 as hex.
  std::map<int, std::string> attrs = {};
};

const ScriptCase kScripts[] = {
    {"glyphs wrap at the window's right edge",
     [] {
       lc::Window(3, 2, 6, 4);
       lc::Write("ABCDEFG");
     },
     {{0, ".........."}, {1, "..ABCD...."}, {2, "..EFG....."}, {3, ".........."}},
     4, 2},
    {"a full window scrolls, the rest of the screen stays",
     [] {
       lc::Window(3, 2, 6, 3);
       lc::Write("AAAABBBBCC");
     },
     {{0, ".........."}, {1, "..BBBB...."}, {2, "..CC  ...."}, {3, ".........."}},
     3, 2},
    {"LF scrolls in a row of spaces in the current attribute",
     [] {
       lc::Window(2, 1, 5, 2);
       lc::Write("ab\r\ncd");
       lc::SetTextAttr(0x1E);
       lc::Write("\n");
     },
     {{0, ".cd......."}, {1, ".    ....."}, {2, ".........."}},
     3, 2,
     {{0, "07070707070707070707"}, {1, "071E1E1E1E0707070707"}}},
    {"GotoXY outside the window leaves the cursor",
     [] {
       lc::Window(3, 2, 8, 5);
       lc::GotoXY(3, 2);
       lc::GotoXY(7, 1);
       lc::GotoXY(1, 5);
       lc::GotoXY(0, 1);
       lc::GotoXY(1, 0);
       lc::Write("X");
     },
     {{1, ".........."}, {2, "....X....."}},
     4, 2},
    {"BS stops at the window's left edge and erases nothing",
     [] {
       lc::Window(4, 1, 9, 3);
       lc::Write("AB\b\b\bX\bY");
     },
     {{0, "...YB....."}},
     2, 1},
    {"CR goes to the window's first column",
     [] {
       lc::Window(4, 1, 9, 3);
       lc::Write("ABC\rZ");
     },
     {{0, "...ZBC...."}},
     2, 1},
    {"ClrEol clears to the window's edge in the attribute, cursor stays",
     [] {
       lc::Window(2, 2, 7, 3);
       lc::Write("ABCDEF");
       lc::GotoXY(3, 1);
       lc::SetTextAttr(0x4F);
       lc::ClrEol();
     },
     {{1, ".AB    ..."}},
     3, 1,
     {{1, "0707074F4F4F4F070707"}}},
    {"ClrScr fills the window and homes the cursor",
     [] {
       lc::Window(2, 2, 4, 3);
       lc::SetTextAttr(0x70);
       lc::Write("xy");
       lc::ClrScr();
     },
     {{0, ".........."}, {1, ".   ......"}, {2, ".   ......"}, {3, ".........."}},
     1, 1,
     {{2, "07707070070707070707"}}},
    {"a cursor above the window writes there and wraps into the window",
     [] {
       // As the status bar does: the cursor put on row 1 through the BIOS
       // while the window covers rows 3 and below.
       lc::Window(1, 3, 4, 25);
       pc::SetCursor(2, 0);
       lc::Write("PQR");
       lc::ClrEol();
     },
     {{0, "..PQ......"}, {1, "R   ......"}, {2, ".........."}},
     2, 0},
    {"BEL beeps and writes nothing",
     [] {
       lc::Window(1, 1, 10, 2);
       lc::Write("\a");
     },
     {{0, ".........."}},
     1, 1},
};

class ConsoleScriptTest : public testing_vpc::VpcTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConsoleScriptTest, ScreenAndCursorAfterEachScript) {
  for (const ScriptCase& c : kScripts) {
    SCOPED_TRACE(c.name);
    testing_vpc::BootFresh();
    lc::DirectScreenWrites = GetParam();
    FillWithDots();
    c.act();
    for (const auto& [row, text] : c.rows) EXPECT_EQ(Row(row, 0, 10), text) << "row " << row;
    for (const auto& [row, hex] : c.attrs) EXPECT_EQ(AttrRow(row, 0, 10), hex) << "row " << row;
    EXPECT_EQ(lc::WhereX(), c.where_x);
    EXPECT_EQ(lc::WhereY(), c.where_y);
    pc::ShutdownMachine();
  }
  testing_vpc::BootFresh();
}

INSTANTIATE_TEST_SUITE_P(Paths, ConsoleScriptTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Direct" : "Bios"; });

TEST(ConsolePathsTest, DirectAndBiosPathsGiveTheSameScreen) {
  for (const ScriptCase& c : kScripts) {
    SCOPED_TRACE(c.name);
    std::string dumps[2];
    for (int path = 0; path < 2; ++path) {
      testing_vpc::BootFresh();
      lc::DirectScreenWrites = path == 0;
      FillWithDots();
      lc::SetTextAttr(0x1B);
      c.act();
      lc::Write("tail\r\n");
      dumps[path] = pc::ScreenDump();
      pc::ShutdownMachine();
    }
    EXPECT_EQ(dumps[0], dumps[1]);
  }
}

// A run of text lands as its bytes written one at a time would, whatever its
// length, its starting column and the window's width: the run is written
// in blocks of cells, and these lengths straddle every block size. Glyph
// runs (no BEL, BS, CR or LF) also through WriteGlyphs; runs broken by CR
// and BS through Write and with the cursor held. The window's last rows
// make the text scroll.
TEST(ConsoleRunsTest, AnyRunLandsAsItsBytesOneByOne) {
  struct Window {
    int x1, x2;
  };
  const Window windows[] = {{1, 80}, {3, 37}, {60, 80}};
  std::uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const Window& w : windows) {
    for (std::size_t length = 1; length <= 100; ++length) {
      for (int controls = 0; controls < 2; ++controls) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
          // Glyphs from the whole page, CP437's control pictures included.
          u8 ch = u8(next() % 256);
          while (ch == 7 || ch == 8 || ch == 10 || ch == 13) ch = u8(next() % 256);
          if (controls && next() % 8 == 0) ch = next() % 2 ? 13 : 8;
          text += char(ch);
        }
        const int start = 1 + int(next() % unsigned(w.x2 - w.x1 + 1));
        SCOPED_TRACE("window " + std::to_string(w.x1) + "-" + std::to_string(w.x2) + " length " +
                     std::to_string(length) + " from column " + std::to_string(start));
        auto render = [&](const std::function<void()>& write) {
          testing_vpc::BootFresh();
          FillWithDots();
          lc::Window(w.x1, 20, w.x2, 24);
          lc::GotoXY(start, 4);
          lc::SetTextAttr(u8(0x10 + length % 0x70));
          write();
          std::string dump = pc::ScreenDump();
          pc::ShutdownMachine();
          return dump;
        };
        const std::string one_by_one = render([&] {
          for (char c : text) lc::Write(u8(c));
        });
        EXPECT_EQ(render([&] { lc::Write(text); }), one_by_one) << "Write";
        // The cursor held across the run, CR and BS acted on between its
        // pieces; the other bytes below 20h are glyphs there too.
        EXPECT_EQ(render([&] {
                    lc::HeldCursor c = lc::HoldCursor();
                    const u8* p = reinterpret_cast<const u8*>(text.data());
                    const u8* end = p + text.size();
                    while ((p = lc::HeldText(c, p, end, 0)) < end) {
                      if (*p++ == 13) {
                        c.col = c.left;
                      } else if (c.col > c.left) {
                        --c.col;
                      }
                    }
                    lc::ReleaseCursor(c);
                  }),
                  one_by_one)
            << "HeldText";
        if (!controls) {
          EXPECT_EQ(render([&] { lc::WriteGlyphs(text); }), one_by_one) << "WriteGlyphs";
        }
      }
    }
  }
}

// A cursor put right of the window through the BIOS: a run written
// straight into video memory starts on the window's next row, with the
// cursor held as without.
TEST(ConsoleRunsTest, HeldRunFromRightOfTheWindowStartsOnTheNextRow) {
  const std::string text = "0123456789abcdefghij";
  for (int row : {5, 9}) {  // mid-window, and the last row, which scrolls
    SCOPED_TRACE("row " + std::to_string(row));
    auto render = [&](const std::function<void()>& write) {
      testing_vpc::BootFresh();
      FillWithDots();
      lc::Window(11, 4, 30, 10);
      pc::SetCursor(40, row);
      write();
      std::string dump = pc::ScreenDump();
      pc::ShutdownMachine();
      return dump;
    };
    const std::string glyphs = render([&] { lc::WriteGlyphs(text); });
    EXPECT_EQ(render([&] {
                lc::HeldCursor c = lc::HoldCursor();
                const u8* p = reinterpret_cast<const u8*>(text.data());
                EXPECT_EQ(lc::HeldText(c, p, p + text.size(), 0), p + text.size());
                lc::ReleaseCursor(c);
              }),
              glyphs);
    EXPECT_NE(glyphs.find("\n" + std::string(10, '.') + "0123456789abcdefghij"), std::string::npos);
    // A CR there acts where the cursor is, in a string as on its own.
    const std::string_view cr = "\rabc";
    EXPECT_EQ(render([&] { lc::Write(cr); }), render([&] {
                for (char ch : cr) lc::Write(u8(ch));
              }));
  }
}

// ---- int 10h is honoured when writes go through the BIOS --------------------

class ConsoleBiosTest : public testing_vpc::VpcTest {
 protected:
  // Counts calls by function; swallows the functions in `eat`, chains the rest.
  void HookInt10(std::vector<u8> eat = {}) {
    FarPtr old = pc::GetIntVec(0x10);
    pc::SetIntVec(0x10, pc::RegisterFarHandler("console test hook", [this, old, eat](Registers& r) {
                    ++calls_[r.ah()];
                    for (u8 f : eat)
                      if (r.ah() == f) return;
                    pc::CallFar(old, r);
                  }));
  }
  std::map<u8, int> calls_;
};

TEST_F(ConsoleBiosTest, EveryCellCursorMoveAndScrollGoesThroughTheVector) {
  HookInt10();
  lc::DirectScreenWrites = false;
  lc::Window(1, 24, 80, 25);
  lc::GotoXY(1, 2);
  lc::Write("AB\n");
  EXPECT_EQ(calls_[0x09], 2);
  EXPECT_EQ(calls_[0x06], 1);
  EXPECT_GE(calls_[0x02], 3);
  EXPECT_EQ(pc::ScreenChar(0, 23), 'A');

  calls_.clear();
  lc::DirectScreenWrites = true;
  lc::Write("CD\n");
  lc::ClrScr();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(pc::ScreenChar(0, 23), ' ');
}

TEST_F(ConsoleBiosTest, AHookThatKeepsTheCallsKeepsTheScreen) {
  HookInt10({0x09, 0x06});
  lc::DirectScreenWrites = false;
  lc::SetTextAttr(0x4E);
  lc::Write("XY");
  lc::ClrScr();
  EXPECT_EQ(pc::Peek16(pc::VideoCell(0, 0)), 0x0720);
  EXPECT_EQ(pc::Peek16(pc::VideoCell(1, 0)), 0x0720);
  EXPECT_EQ(lc::WhereX(), 1);  // ClrScr still homed the cursor through 02h
}

// ---- window and mode ---------------------------------------------------------

class ConsoleTest : public testing_vpc::VpcTest {};

TEST_F(ConsoleTest, WindowOutsideTheScreenOrInvertedIsIgnored) {
  lc::Window(10, 5, 30, 20);
  lc::GotoXY(4, 4);
  struct Case {
    int x1, y1, x2, y2;
  };
  for (Case c : {Case{0, 1, 80, 25}, Case{1, 0, 80, 25}, Case{1, 1, 81, 25}, Case{1, 1, 80, 26}, Case{5, 1, 4, 25},
                 Case{1, 6, 80, 5}}) {
    lc::Window(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(lc::WindowLeft(), 10);
    EXPECT_EQ(lc::WindowTop(), 5);
    EXPECT_EQ(lc::WindowRight(), 30);
    EXPECT_EQ(lc::WindowBottom(), 20);
    EXPECT_EQ(lc::WhereX(), 4);
  }
  lc::Window(1, 3, 80, 25);
  EXPECT_EQ(lc::WhereX(), 1);
  EXPECT_EQ(lc::WhereY(), 1);
  EXPECT_EQ(pc::CursorRow(), 2);
}

TEST_F(ConsoleTest, SetVideoModeTakesTheWholeScreenAndClearsIt) {
  struct Case {
    int mode;
    int cols, rows, last_mode;
    u16 segment;
  };
  const Case cases[] = {
      {0, 40, 25, 0, 0xB800},     {1, 40, 25, 1, 0xB800},     {2, 80, 25, 2, 0xB800},
      {3, 80, 25, 3, 0xB800},     {7, 80, 25, 7, 0xB000},     {3 + 0x100, 80, 50, 0x103, 0xB800},
      {1 + 0x100, 40, 50, 0x101, 0xB800}, {3, 80, 25, 3, 0xB800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    lc::Window(2, 2, 10, 10);
    lc::SetTextAttr(0x1F);
    lc::Write("junk");
    lc::SetVideoMode(c.mode);
    EXPECT_EQ(lc::LastMode(), c.last_mode);
    EXPECT_EQ(pc::VideoColumns(), c.cols);
    EXPECT_EQ(pc::VideoRows(), c.rows);
    EXPECT_EQ(pc::VideoSegment(), c.segment);
    EXPECT_EQ(lc::WindowLeft(), 1);
    EXPECT_EQ(lc::WindowTop(), 1);
    EXPECT_EQ(lc::WindowRight(), c.cols);
    EXPECT_EQ(lc::WindowBottom(), c.rows);
    EXPECT_EQ(lc::TextAttr(), 0x07);  // the normal attribute again, as TextMode did
    EXPECT_EQ(lc::WhereX(), 1);
    EXPECT_EQ(lc::WhereY(), 1);
    EXPECT_EQ(pc::Peek16(pc::VideoCell(1, 1)), 0x0720);
    // The new geometry is the one writing follows.
    lc::GotoXY(c.cols, c.rows);
    lc::Write("Z");
    EXPECT_EQ(pc::ScreenChar(c.cols - 1, c.rows - 2), 'Z');
    EXPECT_EQ(lc::WhereY(), c.rows);
  }
}

TEST_F(ConsoleTest, TallModeOnAnEgaHas43Rows) {
  pc::SetVideoAdapter(pc::VideoAdapter::kEga);
  lc::SetVideoMode(3 + 0x100);
  EXPECT_EQ(pc::VideoRows(), 43);
  EXPECT_EQ(lc::WindowBottom(), 43);
  EXPECT_EQ(lc::LastMode(), 0x103);
}

// ---- sound and delay -----------------------------------------------------------

TEST_F(ConsoleTest, DelayWaitsOnTheMachineClock) {
  pc::LocalMicros t0 = clock().Now();
  lc::Delay(250);
  EXPECT_EQ(clock().Now() - t0, 250000);
  lc::Delay(0);
  EXPECT_EQ(clock().Now() - t0, 250000);
}

TEST_F(ConsoleTest, SoundAndNoSoundDriveTheSpeaker) {
  lc::Sound(440);
  EXPECT_TRUE(pc::SpeakerSounding());
  lc::NoSound();
  EXPECT_FALSE(pc::SpeakerSounding());
  lc::Write('\a');
  EXPECT_EQ(pc::SpeakerToneCount(), 2u);
  EXPECT_FALSE(pc::SpeakerSounding());
}

// A host clock the speaker tests move by hand.
std::int64_t g_fake_host_us = 0;
std::int64_t FakeHostMicros() { return g_fake_host_us; }

class SpeakerRingTest : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    g_fake_host_us = 1000000;
    pc::SpeakerUseHostClock(FakeHostMicros);
  }
  void TearDown() override {
    pc::SpeakerUseHostClock(nullptr);
    VpcTest::TearDown();
  }
};

TEST_F(SpeakerRingTest, OneRingPerBurstOfTones) {
  struct Step {
    int after_ms;  // host time before this step
    unsigned hz;   // 0: off
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int repeat;
    unsigned tones;
    int rings;
  };
  const Case cases[] = {
      {"a beep of two pitches", {{0, 400}, {150, 300}, {100, 0}}, 1, 2, 1},
      {"a sweep of 1 ms steps", {{1, 2000}}, 2001, 2001, 1},
      {"a beep on every key repeat", {{30, 200}, {5, 0}}, 40, 40, 1},
      {"beeps a second apart", {{1000, 200}, {5, 0}}, 3, 3, 3},
      {"a gap just past the burst", {{0, 200}, {5, 0}, {201, 300}, {5, 0}}, 1, 2, 2},
      {"a long tone holds the burst", {{0, 200}, {5000, 300}, {5, 0}}, 1, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::SpeakerReset();
    g_fake_host_us += 10000000;
    int rings = 0;
    for (int i = 0; i < c.repeat; ++i)
      for (const Step& s : c.steps) {
        g_fake_host_us += s.after_ms * 1000;
        if (s.hz)
          pc::SpeakerOn(s.hz);
        else
          pc::SpeakerOff();
        rings += pc::SpeakerTakeRing();
      }
    EXPECT_EQ(pc::SpeakerToneCount(), c.tones);
    EXPECT_EQ(rings, c.rings);
    EXPECT_FALSE(pc::SpeakerTakeRing());
  }
}

TEST_F(SpeakerRingTest, ARingWaitsUntilTaken) {
  pc::SpeakerOn(800);
  pc::SpeakerOff();
  g_fake_host_us += 20000;
  pc::SpeakerOn(900);
  pc::SpeakerOff();
  EXPECT_TRUE(pc::SpeakerTakeRing());
  EXPECT_FALSE(pc::SpeakerTakeRing());
}

}  // namespace
