// DOS's memory arena: the chain boot lays out (the door's environment and
// PSP blocks), and allocate, free and resize through int 21h with DOS's
// first fit, splitting and merging.
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/vpc.h"

using namespace pc;
using namespace pc::dos;

namespace {

class ArenaTest : public testing_vpc::VpcTest {
 protected:
  void TearDown() override {
    for (const char* v : {"QUILLON_ARENA_PROBE", "COMSPEC"}) unsetenv(v);
    VpcTest::TearDown();
  }

  static Registers Call(Registers r) {
    Intr(0x21, r);
    return r;
  }
  // 48h: the segment, or 0 with `largest` set.
  static u16 Alloc(u16 paragraphs, u16* largest = nullptr) {
    Registers r;
    r.ax = 0x4800;
    r.bx = paragraphs;
    r = Call(r);
    if (r.carry()) {
      EXPECT_EQ(r.ax, kNotEnoughMemory);
      if (largest) *largest = r.bx;
      return 0;
    }
    return r.ax;
  }
  static u16 Free(u16 seg) {
    Registers r;
    r.ax = 0x4900;
    r.es = seg;
    r = Call(r);
    return r.carry() ? r.ax : 0;
  }
  // 4Ah: 0, or the error with `largest` set for error 8.
  static u16 Resize(u16 seg, u16 paragraphs, u16* largest = nullptr) {
    Registers r;
    r.ax = 0x4A00;
    r.es = seg;
    r.bx = paragraphs;
    r = Call(r);
    if (r.carry() && largest) *largest = r.bx;
    return r.carry() ? r.ax : 0;
  }

  struct Block {
    u16 mcb;
    Mcb m;
  };
  // The chain from the MCB named by 52h's list of lists, checked to be
  // contiguous and to end at the top of conventional memory.
  static std::vector<Block> Chain() {
    Registers r;
    r.ax = 0x5200;
    r = Call(r);
    u16 m = Peek16(FarPtr{r.es, u16(r.bx - 2)});
    std::vector<Block> chain;
    for (;;) {
      Mcb b = ReadMcb(m);
      EXPECT_TRUE(b.signature == 'M' || b.signature == 'Z') << std::hex << m;
      chain.push_back({m, b});
      if (b.signature != 'M' || chain.size() > 100) break;
      m = u16(m + 1 + b.size);
    }
    EXPECT_EQ(chain.back().m.signature, 'Z');
    EXPECT_EQ(chain.back().mcb + 1 + chain.back().m.size, kMemoryTop);
    return chain;
  }
  // Takes every free block below the last, so that what the tests allocate
  // comes from the free memory above the door's program.
  static void OnlyTopFree() {
    for (const Block& b : Chain()) {
      if (b.m.owner == 0 && b.m.signature == 'M') {
        ASSERT_EQ(Alloc(b.m.size), b.mcb + 1);
      }
    }
  }
  static const Block* At(const std::vector<Block>& chain, u16 seg) {
    for (const Block& b : chain) {
      if (b.mcb + 1 == seg) return &b;
    }
    return nullptr;
  }

  // The strings of an environment block.
  static std::vector<std::string> EnvStrings(u16 seg, std::string* program = nullptr) {
    std::vector<std::string> out;
    u16 at = 0;
    for (;;) {
      std::string s = MemReadAsciiz(FarPtr{seg, at}, 0x8000);
      at = u16(at + s.size() + 1);
      if (s.empty()) break;
      out.push_back(s);
    }
    if (program) {
      EXPECT_EQ(Peek16(FarPtr{seg, at}), 1);
      *program = MemReadAsciiz(FarPtr{seg, u16(at + 2)});
    }
    return out;
  }
};

TEST_F(ArenaTest, BootLeavesTheDoorsEnvironmentAndProgramBlocksInTheChain) {
  std::vector<Block> chain = Chain();
  ASSERT_GE(chain.size(), 4u);
  EXPECT_EQ(chain[0].m.owner, 0x0008);  // DOS's own
  u16 env = Peek16(FarPtr{kPspSegment, 0x2C});
  const Block* e = At(chain, env);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->m.owner, kPspSegment);
  const Block* p = At(chain, kPspSegment);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m.owner, kPspSegment);
  EXPECT_EQ(p->m.size, kProgramParagraphs);
  EXPECT_EQ(MemReadAsciiz(FarPtr{p->mcb, 8}, 8), "QUILLON");
  // Everything above the program is free.
  EXPECT_EQ(chain.back().mcb, kPspSegment + kProgramParagraphs);
  EXPECT_EQ(chain.back().m.owner, 0);

  FarPtr psp{kPspSegment, 0};
  EXPECT_EQ(Peek16(psp), 0x20CD);
  EXPECT_EQ(Peek16(psp.Plus(0x02)), kMemoryTop);
  const u8 handles[20] = {0, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Peek8(psp.Plus(u16(0x18 + i))), handles[i]) << i;
  EXPECT_EQ(Peek16(psp.Plus(0x32)), 20);
  EXPECT_EQ((FarPtr{Peek16(psp.Plus(0x36)), Peek16(psp.Plus(0x34))}), (FarPtr{kPspSegment, 0x18}));
  u8 tail = Peek8(psp.Plus(0x80));
  EXPECT_LE(tail, 126);
  EXPECT_EQ(Peek8(psp.Plus(u16(0x81 + tail))), '\r');

  Registers r;
  r.ax = 0x6200;
  EXPECT_EQ(Call(r).bx, kPspSegment);
}

TEST_F(ArenaTest, EnvironmentBlockHoldsTheProcessEnvironmentAndNamesDosCommandProcessor) {
  struct Case {
    const char* host_comspec;  // nullptr: unset
    const char* dos_comspec;
  } cases[] = {
      {nullptr, "COMSPEC=C:\\COMMAND.COM"},
      {"/bin/sh", "COMSPEC=C:\\COMMAND.COM"},  // a host program: COMMAND.COM runs it
      {"C:\\DOS\\COMMAND.COM /E:1024", "COMSPEC=C:\\DOS\\COMMAND.COM /E:1024"},
  };
  for (const Case& c : cases) {
    setenv("QUILLON_ARENA_PROBE", "a=b c", 1);
    if (c.host_comspec) {
      setenv("COMSPEC", c.host_comspec, 1);
    } else {
      unsetenv("COMSPEC");
    }
    testing_vpc::BootFresh();
    std::string program;
    std::vector<std::string> env = EnvStrings(Peek16(FarPtr{kPspSegment, 0x2C}), &program);
    int probes = 0, comspecs = 0;
    for (const std::string& s : env) {
      probes += s == "QUILLON_ARENA_PROBE=a=b c";
      if (s.rfind("COMSPEC=", 0) == 0) {
        ++comspecs;
        EXPECT_EQ(s, c.dos_comspec);
      }
    }
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(comspecs, 1) << (c.host_comspec ? c.host_comspec : "unset");
    EXPECT_EQ(program, "C:\\QUILLON.EXE");
  }
}

TEST_F(ArenaTest, AllocationIsFirstFitAndSplitsTheBlockItTakes) {
  OnlyTopFree();
  u16 a = Alloc(0x100);
  u16 b = Alloc(0x200);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_EQ(a, kPspSegment + kProgramParagraphs + 1);  // the first free block
  EXPECT_EQ(b, a + 0x101);
  EXPECT_EQ(Free(a), 0);
  // The freed hole is the first fit again, and what is left of it stays free.
  u16 c = Alloc(0x80);
  EXPECT_EQ(c, a);
  std::vector<Block> chain = Chain();
  const Block* rest = At(chain, u16(c + 0x81));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->m.owner, 0);
  EXPECT_EQ(rest->m.size, 0x100 - 0x80 - 1);
  // Too big for the rest of the hole: after b.
  u16 d = Alloc(0x7F + 1);
  EXPECT_EQ(d, b + 0x201);
  EXPECT_EQ(At(Chain(), d)->m.owner, kPspSegment);
}

TEST_F(ArenaTest, AllocationMergesNeighbouringFreeBlocks) {
  OnlyTopFree();
  u16 a = Alloc(0x100);
  u16 b = Alloc(0x100);
  u16 c = Alloc(0x100);
  ASSERT_NE(c, 0);
  EXPECT_EQ(Free(a), 0);
  EXPECT_EQ(Free(b), 0);
  // Two holes of 100h with a header between them hold 201h paragraphs.
  EXPECT_EQ(Alloc(0x201), a);
  EXPECT_EQ(At(Chain(), a)->m.size, 0x201);
}

TEST_F(ArenaTest, AskingForAllMemoryFailsWithTheLargestFreeBlock) {
  OnlyTopFree();
  u16 largest = 0;
  EXPECT_EQ(Alloc(0xFFFF, &largest), 0);
  EXPECT_EQ(largest, kMemoryTop - (kPspSegment + kProgramParagraphs) - 1);
  EXPECT_NE(Alloc(largest), 0);
  EXPECT_EQ(Alloc(1, &largest), 0);
  EXPECT_EQ(largest, 0);
}

TEST_F(ArenaTest, ResizeShrinksIntoAFreeBlockAndGrowsIntoFollowingOnes) {
  OnlyTopFree();
  u16 a = Alloc(0x300);
  u16 b = Alloc(0x100);
  ASSERT_NE(b, 0);
  EXPECT_EQ(Resize(a, 0x100), 0);
  std::vector<Block> chain = Chain();
  EXPECT_EQ(At(chain, a)->m.size, 0x100);
  EXPECT_EQ(At(chain, u16(a + 0x101))->m.owner, 0);
  EXPECT_EQ(At(chain, u16(a + 0x101))->m.size, 0x1FF);
  EXPECT_EQ(Resize(a, 0x300), 0);
  EXPECT_EQ(At(Chain(), a)->m.size, 0x300);
  EXPECT_EQ(At(Chain(), b)->m.owner, kPspSegment);
}

TEST_F(ArenaTest, ResizeThatCannotGrowAnswersTheMostItCouldAndLeavesTheBlock) {
  OnlyTopFree();
  u16 a = Alloc(0x100);
  u16 b = Alloc(0x100);
  u16 c = Alloc(0x100);
  ASSERT_NE(c, 0);
  EXPECT_EQ(Free(b), 0);
  u16 largest = 0;
  EXPECT_EQ(Resize(a, 0x300, &largest), kNotEnoughMemory);
  EXPECT_EQ(largest, 0x201);
  std::vector<Block> chain = Chain();
  EXPECT_EQ(At(chain, a)->m.size, 0x100);
  EXPECT_EQ(At(chain, b)->m.owner, 0);
  // The door's own block cannot grow past the block above it either.
  EXPECT_EQ(Resize(kPspSegment, kProgramParagraphs + 1, &largest), kNotEnoughMemory);
  EXPECT_EQ(largest, kProgramParagraphs);
}

TEST_F(ArenaTest, BadBlocksAndADamagedChainAreRefused) {
  u16 a = Alloc(0x10);
  ASSERT_NE(a, 0);
  EXPECT_EQ(Free(u16(a + 1)), kBadBlock);  // not the start of a block
  EXPECT_EQ(Resize(u16(a + 1), 4), kBadBlock);
  EXPECT_EQ(Free(0), kBadBlock);
  Poke8(FarPtr{u16(a - 1), 0}, 'X');
  EXPECT_EQ(Free(a), kArenaDamaged);
  Registers r;
  r.ax = 0x4800;
  r.bx = 1;
  r = Call(r);
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, kArenaDamaged);
}

TEST_F(ArenaTest, BlocksBelongToTheCurrentPsp) {
  Registers r;
  r.ax = 0x5000;
  r.bx = 0x1234;
  Call(r);
  u16 a = Alloc(0x10);
  r.bx = kPspSegment;
  Call(r);
  u16 b = Alloc(0x10);
  std::vector<Block> chain = Chain();
  EXPECT_EQ(At(chain, a)->m.owner, 0x1234);
  EXPECT_EQ(At(chain, b)->m.owner, kPspSegment);
}

}  // namespace
