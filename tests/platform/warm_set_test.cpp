// What the idle wait asks for before its quiet wake reads it: the set keeps
// each line once, in runs, and a wait gathers the machine's own state, the
// UART and the whole line chain behind it. A line left out is fetched after
// the sleep one cold miss at a time; one asked for wrongly is a wasted fetch.
#include "platform/core/warm_set.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/devices/charset_line.h"
#include "platform/devices/memory_line.h"
#include "platform/devices/serial_setup.h"
#include "platform/devices/uart.h"
#include "support/vpc.h"

namespace {

using pc::WarmSet;

struct Range {
  std::size_t offset;
  std::size_t bytes;
};

struct SetCase {
  const char* name;
  std::vector<Range> ranges;
  std::size_t lines;  // how many distinct lines the ranges reach
};

alignas(64) char g_block[64 * 600];

TEST(WarmSetTest, KeepsEachLineOnceAndOnlyThoseReached) {
  const SetCase cases[] = {
      {"one byte", {{100, 1}}, 1},
      {"across a line boundary", {{60, 8}}, 2},
      {"overlapping ranges", {{0, 200}, {64, 256}}, 5},
      {"neighbours", {{0, 64}, {64, 64}, {128, 64}}, 3},
      {"apart", {{0, 1}, {640, 1}}, 2},
      {"longer than one run holds", {{0, 64 * 520}}, 520},
  };
  for (const SetCase& c : cases) {
    WarmSet w;
    for (const Range& r : c.ranges) w.Add(g_block + r.offset, r.bytes);
    w.Seal();
    EXPECT_EQ(w.Lines(), c.lines) << c.name;
    for (const Range& r : c.ranges) {
      EXPECT_TRUE(w.Covers(g_block + r.offset)) << c.name;
      EXPECT_TRUE(w.Covers(g_block + r.offset + r.bytes - 1)) << c.name;
    }
    std::size_t end = 0;
    for (const Range& r : c.ranges) end = std::max(end, r.offset + r.bytes);
    const std::size_t next_line = (end + 63) / 64 * 64;
    EXPECT_FALSE(w.Covers(g_block + next_line)) << c.name;
    w.Prefetch();  // asks; reads nothing
  }
}

TEST(WarmSetTest, AnObjectBringsItsVtable) {
  auto line = std::make_unique<pc::MemoryLine>();
  WarmSet w;
  w.AddObject(line.get(), sizeof *line);
  w.Seal();
  const void* vtable = nullptr;
  std::memcpy(&vtable, line.get(), sizeof vtable);
  EXPECT_TRUE(w.Covers(line.get()));
  EXPECT_TRUE(w.Covers(vtable));
}

// A line at the end of a chain that names data of its own, far from the
// heap the lines live on, so only a chain that forwards can reach it.
alignas(64) char g_inner_data[64];
class InnerLine : public pc::MemoryLine {
 public:
  void AddWarmData(WarmSet& w) const override { w.Add(g_inner_data, sizeof g_inner_data); }
};

// The lines and the machine need a booted PC.
class WarmSetMachineTest : public testing_vpc::VpcTest {};

TEST_F(WarmSetMachineTest, ALineBringsTheLinesItForwardsTo) {
  auto top = pc::WrapCharset(std::make_unique<InnerLine>(), pc::Charset::kUtf8);
  WarmSet w;
  top->AddWarmData(w);
  w.Seal();
  EXPECT_TRUE(w.Covers(top.get()));
  EXPECT_TRUE(w.Covers(g_inner_data));
}

TEST_F(WarmSetMachineTest, AWaitGathersTheMachineTheUartAndItsLine) {
  pc::MemoryLine& line = pc::AttachMemoryLine(1);
  pc::Pc().Idle();
  const WarmSet& w = pc::Pc().warm_set();
  EXPECT_TRUE(w.Covers(&pc::Pc()));
  EXPECT_TRUE(w.Covers(pc::ComUart(1)));
  EXPECT_TRUE(w.Covers(&line));
  EXPECT_TRUE(w.Covers(pc::MemView(pc::kBdaTicks)));
  EXPECT_TRUE(w.Covers(&pc::g_pc));  // the idle path's own variables
}

}  // namespace
