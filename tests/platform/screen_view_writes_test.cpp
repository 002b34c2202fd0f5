// The screen view attached to a real pseudo terminal looks at video memory
// only after something may have written it: every way a program writes the
// screen must count, or the sysop's terminal would miss the change.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/host/screen_view.h"
#include "support/vpc.h"

namespace {

using pc::FarPtr;
using pc::u16;
using pc::u8;

class ScreenViewWritesTest : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    VpcTest::SetUp();
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    fcntl(master_, F_SETFL, O_NONBLOCK);
    saved_stdout_ = dup(STDOUT_FILENO);
    dup2(slave_, STDOUT_FILENO);
    pc::ScreenViewAttach();
    Drain();
  }
  void TearDown() override {
    pc::ShutdownMachine();
    dup2(saved_stdout_, STDOUT_FILENO);
    close(saved_stdout_);
    close(slave_);
    close(master_);
  }

  // What the terminal has been sent since the last call.
  std::string Drain() {
    std::string got;
    char buf[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, std::size_t(n));
    }
    return got;
  }

  int master_ = -1, slave_ = -1, saved_stdout_ = -1;
};

TEST_F(ScreenViewWritesTest, EveryWayOfWritingVideoMemoryReachesTheTerminal) {
  struct Case {
    const char* how;
    char glyph;
    std::function<void(FarPtr cell, u8 glyph)> write;
  };
  const Case cases[] = {
      {"Poke8", 'A', [](FarPtr c, u8 g) { pc::Poke8(c, g); }},
      {"Poke16", 'B', [](FarPtr c, u8 g) { pc::Poke16(c, u16(0x0700 | g)); }},
      {"Poke32", 'C', [](FarPtr c, u8 g) { pc::Poke32(c, 0x07200700u | g); }},
      {"MemWrite", 'D', [](FarPtr c, u8 g) { pc::MemWrite(c, &g, 1); }},
      {"a pointer from MemAt", 'E', [](FarPtr c, u8 g) { *pc::MemAt(c) = g; }},
      {"a pointer from below video memory", 'F',
       [](FarPtr c, u8 g) { pc::MemLinear(c.Linear() - 0x100)[0x100] = g; }},
      {"a span that reaches it", 'G', [](FarPtr c, u8 g) { pc::MemSpan(0x90000, c.Linear() - 0x90000 + 1)[c.Linear() - 0x90000] = g; }},
      {"the console", 'H',
       [](FarPtr, u8 g) {
         pc::LocalConsole::GotoXY(31, 11);
         pc::LocalConsole::Write(g);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    c.write(pc::VideoCell(30, 10), u8(c.glyph));
    pc::Pc().Idle();  // the view looks before the machine blocks
    EXPECT_NE(Drain().find(c.glyph), std::string::npos);
  }
}

TEST_F(ScreenViewWritesTest, ReadingVideoMemoryIsNotAWrite) {
  const std::uint32_t before = pc::g_video_writes;
  (void)pc::ScreenChar(0, 0);
  (void)pc::ScreenAttr(0, 0);
  (void)pc::Peek16(pc::VideoCell(0, 0));
  EXPECT_EQ(pc::g_video_writes, before);
  pc::Poke8(FarPtr{0x40, 0x10}, 1);  // the data area is not video memory
  EXPECT_EQ(pc::g_video_writes, before);
}

}  // namespace
