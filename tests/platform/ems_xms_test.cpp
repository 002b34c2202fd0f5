// The expanded and extended memory managers: found the way programs look for
// them, sized from the environment, keeping what is stored in them, and
// answering bad requests with their error codes.
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/dos/ems.h"
#include "support/vpc.h"

using namespace pc;

namespace {

// Acts as a client program of both managers, using the entry points such programs use: int 67h for
// expanded memory, and for extended memory a far call to an address obtained from int 2Fh. The
// sizes are put in the environment before the machine boots. Tests allocate blocks, pass byte
// patterns through them and check the free counts, so each result depends on the allocations
// before it in the same test. Status comes back in AH for expanded memory, and in AX with an error
// code in BL for extended memory.
class MemoryManagerTest : public testing_vpc::VpcTest {
 protected:
  void SetUp() override {
    // Must precede the base SetUp, which boots the machine with these sizes. An expanded memory
    // page is 16 KB, so 256 KB makes 16.
    setenv("QUILLON_EMS_KB", "256", 1);  // 16 pages
    setenv("QUILLON_XMS_KB", "1024", 1);
    VpcTest::SetUp();
  }
  void TearDown() override {
    VpcTest::TearDown();
    unsetenv("QUILLON_EMS_KB");
    unsetenv("QUILLON_XMS_KB");
  }

  static Registers Ems(u16 ax, u16 bx = 0, u16 dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    Intr(0x67, r);
    return r;
  }
  static bool EmsNamed() {
    // Takes just the segment of the int 67h vector and looks at offset 0Ah, where a DOS device
    // driver header keeps its name. This is the customary test for the manager's presence.
    FarPtr v = GetIntVec(0x67);
    return MemReadAsciiz(FarPtr{v.seg, 0x0A}, 8) == "EMMXXXX0";
  }

  static FarPtr XmsEntry() {
    Registers r;
    r.ax = 0x4310;
    Intr(0x2F, r);
    return FarPtr{r.es, r.bx};
  }
  static Registers Xms(u16 ax, u16 dx = 0, FarPtr move = kNil) {
    Registers r;
    r.ax = ax;
    r.dx = dx;
    r.ds = move.seg;
    r.si = move.ofs;
    CallFar(XmsEntry(), r);
    return r;
  }
  // A move structure at 3000:0000.
  struct Move {
    // Handle 0 stands for conventional memory, and its offset is then a far pointer with the
    // segment in the high word: 0x40000000 is 4000:0000. With another handle the offset counts
    // bytes within the block.
    u32 length;
    u16 src;
    u32 src_ofs;
    u16 dst;
    u32 dst_ofs;
  };
  static FarPtr MoveOf(const Move& v) { return MoveOf(v.length, v.src, v.src_ofs, v.dst, v.dst_ofs); }
  static FarPtr MoveOf(u32 length, u16 src, u32 src_ofs, u16 dst, u32 dst_ofs) {
    // Fields are stored one by one because the manager expects 16 packed bytes, at offsets 0, 4,
    // 6, 10 and 12, while the compiler would pad the C++ struct. The address is reused, so each
    // structure must be consumed before the next is built.
    FarPtr m{0x3000, 0};
    Poke32(m, length);
    Poke16(m.Plus(4), src);
    Poke32(m.Plus(6), src_ofs);
    Poke16(m.Plus(10), dst);
    Poke32(m.Plus(12), dst_ofs);
    return m;
  }
  static void Fill(FarPtr p, u32 n, u8 seed) {
    // Addresses are linear, so a run is not bound by segment offsets. The step of 7 makes
    // neighbouring bytes differ, and Holds must use the same formula.
    for (u32 i = 0; i < n; ++i) MemLinear(p.Linear() + i)[0] = u8(seed + i * 7);
  }
  static bool Holds(FarPtr p, u32 n, u8 seed) {
    for (u32 i = 0; i < n; ++i) {
      if (MemLinear(p.Linear() + i)[0] != u8(seed + i * 7)) return false;
    }
    return true;
  }
};

TEST_F(MemoryManagerTest, EmsIsFoundByItsDriverNameAndSizedFromTheSetting) {
  EXPECT_TRUE(EmsNamed());
  EXPECT_EQ(Ems(0x4000).ah(), 0);
  Registers v = Ems(0x4600);
  EXPECT_EQ(v.ah(), 0);
  EXPECT_EQ(v.al(), 0x40);
  EXPECT_EQ(Ems(0x4100).bx, kEmsPageFrame);
  Registers n = Ems(0x4200);
  EXPECT_EQ(n.bx, 16);
  EXPECT_EQ(n.dx, 16);
}

TEST_F(MemoryManagerTest, EmsPagesKeepTheirBytesThroughTheFrame) {
  Registers a = Ems(0x4300, 3);
  ASSERT_EQ(a.ah(), 0);
  u16 h = a.dx;
  EXPECT_EQ(Ems(0x4200).bx, 13);
  FarPtr page0{kEmsPageFrame, 0};
  // Windows are 16 KB apart, which is 0x400 paragraphs of 16 bytes.
  FarPtr page1{u16(kEmsPageFrame + 0x400), 0};
  for (u16 l = 0; l < 3; ++l) {
    ASSERT_EQ(Ems(0x4400, l, h).ah(), 0);
    Fill(page0, kEmsPageBytes, u8(l * 50));
  }
  // Back in another order, and through another window.
  for (u16 l : {2, 0, 1}) {
    // AL picks the window, BX the page of the handle. Pages were filled through window 0 with
    // seeds 0, 50 and 100, so reading them through window 1 proves the bytes belong to the page
    // and not to the window.
    ASSERT_EQ(Ems(0x4401, l, h).ah(), 0);
    EXPECT_TRUE(Holds(page1, kEmsPageBytes, u8(l * 50))) << l;
  }
  EXPECT_EQ(Ems(0x4401, 0xFFFF, h).ah(), 0);  // unmapped
  // Page 1, seed 50, was the last one mapped here, so its pattern must no longer be visible.
  EXPECT_FALSE(Holds(page1, 16, 50));
  EXPECT_EQ(Ems(0x4500, 0, h).ah(), 0);
  EXPECT_EQ(Ems(0x4200).bx, 16);
}

TEST_F(MemoryManagerTest, EmsRefusesBadRequests) {
  u16 h = Ems(0x4300, 2).dx;
  // Two of the 16 pages are taken, leaving 14. Asking for 17 exceeds the total and gives 87h,
  // while 15 exceeds just what is free and gives 88h.
  struct Case {
    const char* what;
    u16 ax, bx, dx;
    u8 status;
  } cases[] = {
      {"no pages", 0x4300, 0, 0, 0x89},
      {"more than there are", 0x4300, 17, 0, 0x87},
      {"more than are free", 0x4300, 15, 0, 0x88},
      {"map with a bad handle", 0x4400, 0, u16(h + 1), 0x83},
      {"map past the handle's pages", 0x4400, 2, h, 0x8A},
      {"map into a fifth window", 0x4404, 0, h, 0x8B},
      {"free a bad handle", 0x4500, 0, 99, 0x83},
      {"unknown function", 0x5F00, 0, 0, 0x84},
  };
  for (const Case& c : cases) EXPECT_EQ(Ems(c.ax, c.bx, c.dx).ah(), c.status) << c.what;
}

TEST_F(MemoryManagerTest, XmsIsFoundThroughTheMultiplexInterrupt) {
  Registers r;
  r.ax = 0x4300;
  Intr(0x2F, r);
  EXPECT_EQ(r.al(), 0x80);
  EXPECT_FALSE(XmsEntry().IsNil());
  EXPECT_EQ(Xms(0x0000).ax, 0x0300);
  Registers f = Xms(0x0800);
  // AX is the largest free block and DX the total free, in KB; they agree while nothing is
  // allocated.
  EXPECT_EQ(f.ax, 1024);
  EXPECT_EQ(f.dx, 1024);
}

TEST_F(MemoryManagerTest, XmsMovesBetweenConventionalMemoryAndBlocks) {
  Registers a = Xms(0x0900, 64);
  ASSERT_EQ(a.ax, 1);
  u16 h = a.dx;
  Registers b = Xms(0x0900, 64);
  ASSERT_EQ(b.ax, 1);
  u16 h2 = b.dx;
  EXPECT_EQ(Xms(0x0800).dx, 1024 - 128);
  // Fits each 64 KB block at the offsets used: 1000 + 40000 is 41000 and 24000 + 40000 is 64000,
  // both below 65536.
  const u32 n = 40000;
  Fill(FarPtr{0x4000, 0}, n, 9);
  ASSERT_EQ(Xms(0x0B00, 0, MoveOf(n, 0, 0x40000000u, h, 1000)).ax, 1);
  ASSERT_EQ(Xms(0x0B00, 0, MoveOf(n, h, 1000, h2, 24000)).ax, 1);
  ASSERT_EQ(Xms(0x0B00, 0, MoveOf(n, h2, 24000, 0, 0x60000000u)).ax, 1);
  EXPECT_TRUE(Holds(FarPtr{0x6000, 0}, n, 9));
  EXPECT_EQ(Xms(0x0A00, h).ax, 1);
  EXPECT_EQ(Xms(0x0800).dx, 1024 - 64);
}

TEST_F(MemoryManagerTest, XmsRefusesBadRequests) {
  u16 h = Xms(0x0900, 4).dx;
  // The block is 4 KB, or 4096 bytes, leaving 1020 KB free, so 1021 is one too many. Reading 4096
  // bytes from offset 2 would end at 4098, and offset 4096 is the first byte past the block.
  struct Case {
    const char* what;
    u16 ax, dx;
    Move move;
    u8 error;
  } cases[] = {
      {"more than is free", 0x0900, 1021, {}, 0xA0},
      {"free a bad handle", 0x0A00, u16(h + 5), {}, 0xA2},
      {"odd length", 0x0B00, 0, {3, 0, 0, h, 0}, 0xA7},
      {"bad source handle", 0x0B00, 0, {2, u16(h + 5), 0, h, 0}, 0xA3},
      {"past the source block", 0x0B00, 0, {4096, h, 2, 0, 0x50000000u}, 0xA4},
      {"bad destination handle", 0x0B00, 0, {2, 0, 0, u16(h + 5), 0}, 0xA5},
      {"past the destination block", 0x0B00, 0, {2, 0, 0, h, 4096}, 0xA6},
      {"unknown function", 0x2000, 0, {}, 0x80},
  };
  for (const Case& c : cases) {
    Registers r = Xms(c.ax, c.dx, MoveOf(c.move));
    EXPECT_EQ(r.ax, 0) << c.what;
    EXPECT_EQ(r.bl(), c.error) << c.what;
  }
}

TEST_F(MemoryManagerTest, WithoutTheSettingsThereIsNoManager) {
  unsetenv("QUILLON_EMS_KB");
  unsetenv("QUILLON_XMS_KB");
  // SetUp has already booted with both managers, so the machine must boot again after the
  // variables are gone.
  testing_vpc::BootFresh();
  EXPECT_FALSE(EmsNamed());
  Registers r;
  r.ax = 0x4300;
  Intr(0x2F, r);
  EXPECT_NE(r.al(), 0x80);
}

}  // namespace
