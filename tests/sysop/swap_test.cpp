// Swapping the door out around a child: the medium chosen in its order, the
// swap stream's layout, the resident area while the child runs, the door's
// memory back byte for byte with its blocks re-created, and the ends when
// the door cannot come back.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/dos/dos.h"
#include "sysop/swap.h"
#include "sysop/swap_exec.h"
#include "sysop/swap_internal.h"
#include "tests/platform/dos_fixture.h"

using namespace pc;
using swap_internal::Get16;

namespace {

// These tests run a door that hands its memory to a swap medium, lets a child run in the freed
// space, and takes the memory back. The usual path is Reboot for a fresh machine, FillDoor for a
// known pattern, a DoorMemory snapshot, then SwapPrepare, which picks the medium, and SwapRun,
// which swaps, runs and restores. Checks on the swapped-out state sit in the callback given to
// Child, because that state exists only while the child runs. SwapState carries the choice from
// SwapPrepare to SwapRun, so the order of the two matters.
constexpr u16 kShellFlags = SwapUseEms | SwapUseXms | SwapUseFile | SwapCheckNet;

class SwapTest : public testing_dos::DosDirTest {
 protected:
  void SetUp() override {
    DosDirTest::SetUp();
    Reboot(0, 0);
  }
  void TearDown() override {
    // The variables belong to the test process, so a value left behind would reach the next test's
    // machine.
    for (const char* v : {"QUILLON_EMS_KB", "QUILLON_XMS_KB", "QUILLON_REMOTE_DRIVES"}) unsetenv(v);
    DosDirTest::TearDown();
  }

  // Starts a machine with the given expanded and extended memory; 0 removes the variable instead
  // of setting it to "0". The variables must be set before BootFresh. SwapState is an ordinary
  // global that outlives a boot, so it is zeroed here, or a choice prepared on the previous
  // machine would still be in it.
  void Reboot(unsigned ems_kb, unsigned xms_kb) {
    auto set = [](const char* var, unsigned kb) {
      if (kb) {
        setenv(var, std::to_string(kb).c_str(), 1);
      } else {
        unsetenv(var);
      }
    };
    set("QUILLON_EMS_KB", ems_kb);
    set("QUILLON_XMS_KB", xms_kb);
    testing_vpc::BootFresh();
    SwapInit();
    std::fill_n(SwapState, SwapStateSize, u8(0));
    MakeFile("KID.COM");
  }

  static Registers Dos(Registers r) {
    Intr(0x21, r);
    return r;
  }
  // Returns the segment of the block's data; its MCB lies one paragraph lower, which is why the
  // tests write extra - 1. On failure DOS returns an error code in AX, and EXPECT_FALSE records
  // the failure without stopping the test.
  static u16 Alloc(u16 paragraphs) {
    Registers r;
    r.ax = 0x4800;
    r.bx = paragraphs;
    r = Dos(r);
    EXPECT_FALSE(r.carry());
    return r.ax;
  }
  static u16 EnvSeg() { return Peek16(FarPtr{dos::kPspSegment, 0x2C}); }

  // Every block the door owns, header and all.
  static std::map<u16, std::vector<u8>> DoorMemory() {
    std::map<u16, std::vector<u8>> blocks;
    // Walks the chain from the first MCB: the next header is at m + 1 + size, and a signature
    // other than 'M' marks the last block. The map is keyed by MCB segment, so comparing two
    // snapshots also compares where the blocks lie.
    for (u16 m = dos::kFirstMcb;;) {
      dos::Mcb b = dos::ReadMcb(m);
      if (b.owner == dos::kPspSegment) {
        const u8* p = MemLinear(u32(m) << 4);
        blocks[m].assign(p, p + (u32(b.size) + 1) * 16);
      }
      if (b.signature != 'M') break;
      m = u16(m + 1 + b.size);
    }
    return blocks;
  }
  // Fills what the door owns past the resident area with a pattern.
  static void FillDoor(u32 seed) {
    for (auto& [m, bytes] : DoorMemory()) {
      // Offsets count from the MCB header, which the snapshot includes. In the program's block
      // 0x590 is the 16-byte header plus 0x580 resident bytes; in other blocks only the header is
      // skipped, since overwriting it would break the chain.
      u32 from = m == dos::kPspSegment - 1 ? 0x590 : 0x10;
      if (m + 1 == EnvSeg()) continue;  // real strings there
      for (u32 i = from; i < bytes.size(); ++i) {
        // A linear congruential step on 32 bits that wraps on overflow. The same seed and layout
        // give the same bytes, and bits 16 to 23 are stored because the low bits of such a
        // generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        MemLinear((u32(m) << 4) + i)[0] = u8(seed >> 16);
      }
    }
  }
  // An environment block for the child, a block of the door's own.
  static u16 ChildEnvironment(std::vector<std::string> strings, u16& size) {
    std::string block;
    for (const std::string& s : strings) block += s + '\0';
    block += '\0';
    // The size includes the NUL after each string and the extra one that ends the block.
    // "PROMPT=$p$g" and "ONE=1" take 12 + 6 + 1 = 19 bytes, which Alloc rounds up to 2 paragraphs.
    size = u16(block.size());
    u16 seg = Alloc(u16((size + 15) / 16));
    MemWrite(FarPtr{seg, 0}, block.data(), size);
    return seg;
  }
  // Ties KID.COM to a callback that receives the child's PSP segment and returns how the child
  // ended. Callbacks that capture locals by reference must run before those locals go out of
  // scope.
  void Child(std::function<dos::ChildEnd(u16)> run) { dos::SetInternalProgram(Host("KID.COM"), std::move(run)); }

  static u16 EmsFreePages() {
    Registers r;
    // EMS function 42h returns the unallocated pages in BX, in units of 16 KB.
    r.ax = 0x4200;
    Intr(0x67, r);
    return r.bx;
  }
  static FarPtr XmsEntry() {
    Registers r;
    r.ax = 0x4310;
    Intr(0x2F, r);
    return FarPtr{r.es, r.bx};
  }
  static u16 XmsFreeKb() {
    Registers r;
    // XMS function 08h returns the largest free block in AX and the total free in DX; the total is
    // what shows a block that was not released.
    r.ax = 0x0800;
    CallFar(XmsEntry(), r);
    return r.dx;
  }
  int FilesInD() {
    int n = 0;
    // The comparison adds 0 or 1, so whatever lies beside KID.COM is counted, a leftover swap file
    // included.
    for (const auto& e : std::filesystem::directory_iterator(root_)) n += e.path().filename() != "KID.COM";
    return n;
  }
};

// ---- the round trip ------------------------------------------------------------------------

TEST_F(SwapTest, DoorComesBackByteForByteFromEachMedium) {
  struct Case {
    const char* what;
    unsigned ems_kb, xms_kb;
    u16 flags;
    i16 method;
  } cases[] = {
      {"EMS and XMS: EMS first", 1024, 1024, kShellFlags, SwapMethodEms},
      {"XMS first when asked", 1024, 1024, kShellFlags | SwapXmsFirst, SwapMethodXms},
      {"neither: a file", 0, 0, kShellFlags | SwapUniqueName, SwapMethodFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reboot(c.ems_kb, c.xms_kb);
    u16 extra = Alloc(0x300);
    // The fill comes after extra is allocated, so that block gets the pattern too, and before
    // ChildEnvironment, whose strings it would overwrite.
    FillDoor(7);
    u16 env_size = 0;
    u16 child_env = ChildEnvironment({"PROMPT=$p$g", "ONE=1"}, env_size);
    const std::map<u16, std::vector<u8>> before = DoorMemory();
    ASSERT_EQ(before.size(), 4u);  // environment, program, extra, child's environment

    bool ran = false;
    Child([&](u16 psp) {
      ran = true;
      // The door is down to its resident area and the child's environment.
      dos::Mcb door = dos::ReadMcb(dos::kPspSegment - 1);
      // The child's environment is kept right behind the resident area, in the same block: with 19
      // bytes of strings the door is 2 paragraphs larger than SwapResidentParagraphs.
      EXPECT_EQ(door.size, SwapResidentParagraphs + (env_size + 15) / 16);
      EXPECT_EQ(dos::ReadMcb(u16(extra - 1)).owner, 0);
      // The door's own environment block has gone out with the rest, so its PSP must not point to
      // it.
      EXPECT_EQ(Peek16(FarPtr{dos::kPspSegment, 0x2C}), 0);
      EXPECT_EQ(MemReadAsciiz(FarPtr{Peek16(FarPtr{psp, 0x2C}), 0}), "PROMPT=$p$g");
      EXPECT_EQ(psp, dos::kPspSegment + door.size + 1);  // where the door was
      if (c.method == SwapMethodEms) {
        // The child does not find the door's last page in the EMS window.
        Registers f;
        // Function 41h returns the page frame's segment in BX. The 16 KB read are the frame's
        // first physical page, which reads as 0xFF here when nothing is mapped.
        f.ax = 0x4100;
        Intr(0x67, f);
        std::vector<u8> frame(16 * 1024);
        MemRead(FarPtr{f.bx, 0}, frame.data(), u32(frame.size()));
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](u8 b) { return b == 0xFF; }))
            << "the page frame is still mapped";
      }
      return dos::ChildEnd{0, 9, 0};
    });
    ASSERT_EQ(SwapPrepare(c.flags, "D:\\"), c.method);
    EXPECT_EQ(SwapRun(c.flags, "D:\\KID.COM", " x", env_size, child_env, nullptr, nullptr, nullptr), 0x0009);
    EXPECT_TRUE(ran);
    // The snapshots hold the MCB headers as well, so a block re-created at another address, size
    // or owner fails here even if its contents are right.
    EXPECT_TRUE(DoorMemory() == before);
    if (c.ems_kb) {
      // The handle must have been released, not just the memory copied back: 1024 KB gives 64 free
      // pages again.
      EXPECT_EQ(EmsFreePages(), c.ems_kb / 16);
    }
    if (c.xms_kb) {
      EXPECT_EQ(XmsFreeKb(), c.xms_kb);
    }
    EXPECT_EQ(FilesInD(), 0);
  }
}

// A door whose handle table was moved out of its PSP (DOS 3.3's call for
// more handles): the table goes out with the door, so the resident area
// takes the first five entries and the child inherits them from there.
TEST_F(SwapTest, AMovedHandleTableReachesTheChildFromTheResidentArea) {
  u16 out = 0;
  ASSERT_EQ(dos::Create("D:\\OUT.TXT", 0, out), dos::kOk);
  const FarPtr psp{dos::kPspSegment, 0};
  // Two paragraphs are 32 bytes, enough for the 30 one-byte entries announced below.
  u16 table = Alloc(2);
  for (u16 i = 0; i < 20; ++i) Poke8(FarPtr{table, i}, Peek8(psp.Plus(u16(0x18 + i))));
  Poke8(FarPtr{table, 1}, u8(out));  // standard output goes to the file
  // The PSP holds the table's size at 0x32 and a far pointer to it at 0x34, offset first and
  // segment at 0x36. From here on DOS looks handles up in the new block, not at 0x18.
  Poke16(psp.Plus(0x32), 30);
  Poke16(psp.Plus(0x34), 0);
  Poke16(psp.Plus(0x36), table);
  // A value the table should not hold, so the check fails if the child never runs.
  u8 child_stdout = 0xEE;
  Child([&](u16 child) {
    child_stdout = Peek8(FarPtr{child, 0x18 + 1});
    return dos::ChildEnd{0, 0, 0};
  });
  ASSERT_EQ(SwapPrepare(kShellFlags | SwapUniqueName | SwapKeepEnv, "D:\\"), SwapMethodFile);
  EXPECT_EQ(SwapRun(kShellFlags | SwapKeepEnv, "D:\\KID.COM", "", 0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(child_stdout, u8(out));
  // And the door has its own table back.
  EXPECT_EQ(Peek16(psp.Plus(0x36)), table);
  EXPECT_EQ(Peek8(FarPtr{table, 1}), u8(out));
  dos::Close(out);
}

TEST_F(SwapTest, FailedExecStillBringsTheDoorBack) {
  FillDoor(3);
  const auto before = DoorMemory();
  ASSERT_EQ(SwapPrepare(kShellFlags | SwapUniqueName | SwapKeepEnv, "D:\\"), SwapMethodFile);
  // The high byte tells the stage that failed and the low byte carries DOS error 2, file not
  // found. The failure comes after the door has gone out, so the full restore still has to happen.
  EXPECT_EQ(SwapRun(kShellFlags | SwapKeepEnv, "D:\\NONE.COM", "", 0, 0, nullptr, nullptr, nullptr), 0x0302);
  EXPECT_TRUE(DoorMemory() == before);
  EXPECT_EQ(FilesInD(), 0);
}

// ---- what is written and what stays ------------------------------------------------------

TEST_F(SwapTest, StreamHoldsThePspBlockThenEachBlockBehindItsDescriptor) {
  u16 extra = Alloc(0x20);
  FillDoor(11);
  const auto before = DoorMemory();
  const u16 env_mcb = u16(EnvSeg() - 1);
  const dos::Mcb env = dos::ReadMcb(env_mcb);
  std::string stream;
  Child([&](u16) {
    // The swap file has a generated name and is gone once SwapRun returns, so it is found by
    // elimination and read while the child runs.
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
      if (e.path().filename() != "KID.COM") stream = HostContent(e.path().filename().string());
    }
    return dos::ChildEnd{};
  });
  ASSERT_EQ(SwapPrepare(kShellFlags | SwapUniqueName, "D:\\"), SwapMethodFile);
  // The program's own block is not counted: the two are the environment and extra.
  EXPECT_EQ(Get16(SwapState, SsBlocks), 2);
  EXPECT_EQ(Get16(SwapState, SsFirstMcb), env_mcb);  // the first block counted
  ASSERT_EQ(SwapRun(kShellFlags, "D:\\KID.COM", "", 0, 0, nullptr, nullptr, nullptr), 0);

  const u16 psp_mcb = dos::kPspSegment - 1;
  const u32 psp_part = (u32(dos::kProgramParagraphs) - SwapResidentParagraphs) * 16;
  // The snapshot begins with the MCB header, so 0x590 skips the header and the resident area. The
  // assertion below checks this offset against the length worked out in paragraphs.
  std::string want(before.at(psp_mcb).begin() + 0x590, before.at(psp_mcb).end());
  ASSERT_EQ(want.size(), psp_part);
  // Blocks in chain order: the environment below the door, then the extra one.
  u16 following = 1;
  for (u16 m : {env_mcb, u16(extra - 1)}) {
    u16 size = m == env_mcb ? env.size : 0x20;
    u8 d[16] = {};
    // Little-endian words: the MCB's segment, the block's size, then at byte 6 the size with its
    // header. Byte 8 counts the blocks still to follow, 1 for the environment and 0 for extra. For
    // extra the size is 0x20 and the word at byte 6 is 0x21; the remaining bytes are zero.
    d[0] = u8(m), d[1] = u8(m >> 8), d[2] = u8(size), d[3] = u8(size >> 8);
    d[6] = u8(size + 1), d[7] = u8((size + 1) >> 8), d[8] = u8(following--);
    want.append(reinterpret_cast<char*>(d), 16);
    want.append(before.at(m).begin(), before.at(m).end());
  }
  EXPECT_EQ(stream.size(), want.size());
  EXPECT_TRUE(stream == want);
}

TEST_F(SwapTest, SwapFileIsExtendedInAdvanceUnlessOnANetworkDriveOrAskedNotTo) {
  struct Case {
    const char* what;
    bool remote;
    u16 flags;
    bool extended;
  } cases[] = {
      {"local", false, SwapUseFile | SwapCheckNet, true},
      {"network, checked", true, SwapUseFile | SwapCheckNet, false},
      {"network, unchecked", true, SwapUseFile, true},
      {"local, no preallocation", false, SwapUseFile | SwapNoPrealloc, false},
  };
  // The door here owns just its program and environment. The 2 extra paragraphs are the
  // environment's descriptor and its MCB header, which go into the stream with the block.
  const u32 total = (u32(dos::kProgramParagraphs) - SwapResidentParagraphs + dos::ReadMcb(u16(EnvSeg() - 1)).size + 2) * 16;
  for (const Case& c : cases) {
    if (c.remote) {
      setenv("QUILLON_REMOTE_DRIVES", "D", 1);
    } else {
      unsetenv("QUILLON_REMOTE_DRIVES");
    }
    // The full file name is given so that the test can find the file on the host.
    ASSERT_EQ(SwapPrepare(c.flags, "D:\\SWAP.TMP"), SwapMethodFile) << c.what;
    struct stat st;
    ASSERT_EQ(stat(Host("SWAP.TMP").c_str(), &st), 0);
    EXPECT_EQ(u32(st.st_size), c.extended ? total : 0u) << c.what;
    // No SwapRun follows to finish the swap, so the test closes the handle from SwapState and
    // deletes the file; the next case then starts without one.
    Registers r;
    r.ax = 0x3E00;
    r.bx = Get16(SwapState, SsHandle);
    Dos(r);
    dos::Delete("D:\\SWAP.TMP");
  }
}

TEST_F(SwapTest, ResidentAreaWhileTheChildRuns) {
  const FarPtr res{dos::kPspSegment, 0};
  u16 env_size = 0;
  u16 child_env = ChildEnvironment({"A=1"}, env_size);
  Child([&](u16) {
    // A zero length byte followed by a carriage return is an empty DOS command tail.
    EXPECT_EQ(Peek8(res.Plus(ResDoorTail)), 0);
    EXPECT_EQ(Peek8(res.Plus(ResDoorTail + 1)), '\r');
    // The words of DOS's EXEC parameter block: the environment segment, then far pointers to the
    // tail and the two FCBs, whose offsets are at 2, 6 and 10. The environment segment is the
    // paragraph just past the resident area.
    EXPECT_EQ(Peek16(res.Plus(ResExecBlock)), dos::kPspSegment + SwapResidentParagraphs);
    EXPECT_EQ(Peek16(res.Plus(ResExecBlock + 2)), ResTail);
    EXPECT_EQ(Peek16(res.Plus(ResExecBlock + 6)), ResFcb1);
    EXPECT_EQ(Peek16(res.Plus(ResExecBlock + 10)), ResFcb2);
    EXPECT_EQ(MemReadAsciiz(res.Plus(ResProgram)), "D:\\KID.COM");
    // The length byte counts the 10 characters of " ONE.TXT 2" but not the carriage return, so 12
    // bytes are read.
    EXPECT_EQ(MemReadAsciiz(res.Plus(ResTail), 12), "\x0A ONE.TXT 2\r");
    // Byte 0 of an FCB is the drive; the name follows in 8 + 3 characters padded with spaces,
    // without the dot.
    EXPECT_EQ(MemReadAsciiz(res.Plus(ResFcb1 + 1), 11), "ONE     TXT");
    EXPECT_EQ(MemReadAsciiz(res.Plus(ResFcb2 + 1), 11), "2          ");
    EXPECT_EQ(Peek8(res.Plus(u16(ResState + SsMethod))), SwapMethodFile);
    EXPECT_EQ(Peek16(res.Plus(u16(ResState + SsHandle))), 0xFFFF);  // closed while the child runs
    EXPECT_EQ(Peek16(res.Plus(u16(ResDescriptor + BdOffset))), 0x0590);
    EXPECT_EQ(Peek16(res.Plus(u16(ResDescriptor + BdSize))), dos::kProgramParagraphs);
    EXPECT_EQ(Peek16(res.Plus(ResRecreateAddr)), ResStub);
    // 0xCF is the IRET opcode. The divide error vector points at it while the child runs, and the
    // check after SwapRun expects the earlier vector back.
    EXPECT_EQ(Peek8(res.Plus(ResIret)), 0xCF);
    EXPECT_EQ(GetIntVec(0x00), (FarPtr{dos::kPspSegment, ResIret}));
    EXPECT_EQ(MemReadAsciiz(res.Plus(ResChildEnv)), "A=1");
    // 0xFF marks an unused entry, so the child can inherit no more than the five standard handles.
    for (u16 i = 5; i < 20; ++i) EXPECT_EQ(Peek8(res.Plus(u16(ResChildHandles + i))), 0xFF) << i;
    return dos::ChildEnd{};
  });
  FarPtr int0 = GetIntVec(0x00);
  ASSERT_EQ(SwapPrepare(kShellFlags | SwapUniqueName, "D:\\"), SwapMethodFile);
  EXPECT_EQ(SwapRun(kShellFlags, "D:\\KID.COM", " ONE.TXT 2", env_size, child_env, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(GetIntVec(0x00), int0);
}

TEST_F(SwapTest, KeptEnvironmentStaysWhereItIs) {
  const u16 env = EnvSeg();
  const auto before = DoorMemory();
  Child([&](u16 psp) {
    EXPECT_EQ(Peek16(FarPtr{dos::kPspSegment, 0x2C}), env);
    EXPECT_EQ(dos::ReadMcb(u16(env - 1)).owner, dos::kPspSegment);
    // MemReadAsciiz stops at the first NUL, so this compares the first string of the two
    // environments.
    EXPECT_EQ(MemReadAsciiz(FarPtr{Peek16(FarPtr{psp, 0x2C}), 0}), MemReadAsciiz(FarPtr{env, 0}));
    return dos::ChildEnd{};
  });
  ASSERT_EQ(SwapPrepare(kShellFlags | SwapUniqueName | SwapKeepEnv, "D:\\"), SwapMethodFile);
  // With SwapKeepEnv the environment is not counted, and the door owns no other block beyond its
  // program.
  EXPECT_EQ(Get16(SwapState, SsBlocks), 0);
  EXPECT_EQ(SwapRun(kShellFlags | SwapKeepEnv, "D:\\KID.COM", "", 0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(DoorMemory() == before);
}

// ---- the ends ---------------------------------------------------------------------------------

bool g_exit_chain_ran = false;

TEST_F(SwapTest, DoorThatCannotComeBackEndsWithItsLevel) {
  // The child's end holds the DOS termination type first; 3 is terminate and stay resident. Such a
  // child keeps memory directly above the shrunken door, so the door's block cannot grow to its
  // old size.
  struct Case {
    const char* what;
    unsigned ems_kb, xms_kb;
    std::function<dos::ChildEnd(u16, SwapTest&)> child;
    int level;
  } cases[] = {
      {"a resident child above the door", 0, 0, [](u16, SwapTest&) { return dos::ChildEnd{3, 0, 0x100}; }, 255},
      // The block that cannot grow back ends with 255 whatever the medium.
      {"a resident child above a door in EMS", 1024, 0, [](u16, SwapTest&) { return dos::ChildEnd{3, 0, 0x100}; }, 255},
      {"a resident child above a door in XMS", 0, 1024, [](u16, SwapTest&) { return dos::ChildEnd{3, 0, 0x100}; }, 255},
      {"EMS pages freed by the child", 1024, 0,
       [](u16, SwapTest&) {
         Registers r;
         r.ax = 0x4500;
         // SsHandle in the resident copy of the state is the EMS handle here and the XMS handle in
         // the next case. The child uses it to release the door's memory behind its back.
         r.dx = Peek16(FarPtr{dos::kPspSegment, u16(ResState + SsHandle)});
         Intr(0x67, r);
         return dos::ChildEnd{};
       },
       255},
      {"XMS block freed by the child", 0, 1024,
       [](u16, SwapTest&) {
         Registers r;
         r.ax = 0x0A00;
         r.dx = Peek16(FarPtr{dos::kPspSegment, u16(ResState + SsHandle)});
         CallFar(XmsEntry(), r);
         return dos::ChildEnd{};
       },
       0},
      {"swap file deleted by the child", 0, 0,
       [](u16, SwapTest&) {
         dos::Delete(MemReadAsciiz(FarPtr{dos::kPspSegment, u16(ResState + SsFileName)}, 81));
         return dos::ChildEnd{};
       },
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case halted the door, so each one needs a new machine.
    Reboot(c.ems_kb, c.xms_kb);
    Child([&](u16 psp) { return c.child(psp, *this); });
    g_exit_chain_ran = false;
    // The flag is a global so that this lambda needs no capture.
    rt::ExitProc = [] { g_exit_chain_ran = true; };
    ASSERT_GT(SwapPrepare(kShellFlags | SwapUniqueName | SwapKeepEnv, "D:\\"), 0);
    // SwapRun is not expected to return here; HaltLevel yields the exit level the door halts with.
    EXPECT_EQ(testing_vpc::HaltLevel([&] {
                SwapRun(kShellFlags | SwapKeepEnv, "D:\\KID.COM", "", 0, 0, nullptr, nullptr, nullptr);
              }),
              c.level);
    EXPECT_FALSE(g_exit_chain_ran);  // the door's code is gone
    EXPECT_EQ(FilesInD(), 0);        // no swap file is left behind
  }
}

TEST_F(SwapTest, RunAndEndEndsWithTheChildsCode) {
  Child([](u16) { return dos::ChildEnd{0, 7, 0}; });
  // Flags of 0xFFFF run the child in the door's place, with no SwapPrepare before it. The child's
  // code 7 becomes the exit level; for a missing program it is DOS error 2.
  EXPECT_EQ(testing_vpc::HaltLevel([] { SwapRun(0xFFFF, "D:\\KID.COM", "", 0, 0, nullptr, nullptr, nullptr); }), 7);
  Reboot(0, 0);
  EXPECT_EQ(testing_vpc::HaltLevel([] { SwapRun(0xFFFF, "D:\\NONE.COM", "", 0, 0, nullptr, nullptr, nullptr); }), 2);
}

// ---- failures before the door shrinks -----------------------------------------------------

TEST_F(SwapTest, FailuresBeforeTheShrinkLeaveTheDoorAsItWas) {
  // Declared outside the loop because the first case's lambda captures it by reference and must
  // see the block allocated after that case's Reboot.
  u16 extra = 0;
  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // between prepare and run
    const char* input;
    u16 result;
  } cases[] = {
      {"a counted block gone", [&] { Registers r; r.ax = 0x4900; r.es = extra; Dos(r); }, nullptr, 0x0501},
      {"the stream not written",
       [] {
         FarPtr dos21 = GetIntVec(0x21);
         SetIntVec(0x21, RegisterFarHandler("full disk", [dos21](Registers& r) {
           // Writes of more than one byte are answered with AX = 0 and carry clear, which is how
           // DOS reports a full disk: no error, just fewer bytes than asked. Other calls go on to
           // the earlier handler, captured by value because the local is gone when the handler
           // runs.
           if (r.ah() == 0x40 && r.cx > 1) {
             r.ax = 0;  // nothing written
             r.set_carry(false);
             return;
           }
           CallFar(dos21, r);
         }));
       },
       nullptr, 0x0502},
      {"an input that is not there", [] {}, "D:\\MISSING.TXT", 0x0602},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reboot(0, 0);
    extra = Alloc(0x40);
    FillDoor(5);
    const auto before = DoorMemory();
    bool ran = false;
    Child([&](u16) {
      ran = true;
      return dos::ChildEnd{};
    });
    ASSERT_EQ(SwapPrepare(kShellFlags | SwapUniqueName | SwapKeepEnv, "D:\\"), SwapMethodFile);
    c.meanwhile();
    FarPtr int21 = GetIntVec(0x21);
    EXPECT_EQ(SwapRun(kShellFlags | SwapKeepEnv, "D:\\KID.COM", "", 0, 0, c.input, nullptr, nullptr), c.result);
    SetIntVec(0x21, int21);
    EXPECT_FALSE(ran);
    EXPECT_EQ(FilesInD(), 0);
    auto after = DoorMemory();
    // A freed block no longer has the door as owner, so DoorMemory leaves it out; its old copy is
    // put in so that the rest can be compared.
    if (c.result == 0x0501) after[u16(extra - 1)] = before.at(u16(extra - 1));  // freed on purpose
    EXPECT_TRUE(after == before);
  }
}

TEST_F(SwapTest, PrepareFindsNothingUsable) {
  // SetUp boots with neither EMS nor XMS, and without SwapUseFile there is nothing to fall back
  // on.
  EXPECT_EQ(SwapPrepare(SwapUseEms | SwapUseXms, "D:\\"), -1);
  EXPECT_EQ(SwapState[SsMethod], SwapMethodRunEnd);
  EXPECT_EQ(SwapPrepare(SwapUseFile, "D:\\NODIR\\X.SWP"), -1);
  // A zeroed state is what SwapRun finds when nothing was prepared, and it must refuse before
  // running the child.
  std::fill_n(SwapState, SwapStateSize, u8(0));
  EXPECT_EQ(SwapRun(kShellFlags, "D:\\KID.COM", "", 0, 0, nullptr, nullptr, nullptr), 0x0500);
}

// ---- redirection ------------------------------------------------------------------------------

TEST_F(SwapTest, RedirectedHandlesReachTheChildAndComeBack) {
  MakeFile("IN.TXT", "input line\n");
  MakeFile("OLD.TXT", "kept\n");
  MakeFile("CAT.COM", "#!/bin/sh\nread l; echo \"out $l\"; echo err >&2\n");
  // The script runs on the host, which needs the execute permission.
  chmod(Host("CAT.COM").c_str(), 0755);
  u16 count_before = 0;
  // Creates files until DOS refuses, which measures how many handles are free.
  for (u16 h; dos::Create("D:\\F" + std::to_string(count_before) + ".TMP", 0, h) == dos::kOk;) ++count_before;
  // The files took handles from 5 up, since 0 to 4 are the standard ones.
  for (u16 i = 0; i < count_before; ++i) dos::Close(u16(5 + i));

  // Flags of 0 run the child without swapping, so no SwapPrepare is needed. The leading '>' on the
  // error file asks for appending, which is why "kept" survives in OLD.TXT.
  ASSERT_EQ(SwapRun(0, "D:\\CAT.COM", "", 0, 0, "D:\\IN.TXT", "D:\\OUT.TXT", ">D:\\OLD.TXT"), 0);
  EXPECT_EQ(HostContent("OUT.TXT"), "out input line\n");
  EXPECT_EQ(HostContent("OLD.TXT"), "kept\nerr\n");
  // The standard handles are the console again, and no copy stayed open.
  u16 info = 0;
  ASSERT_EQ(dos::IoctlDeviceInfo(1, info), dos::kOk);
  EXPECT_EQ(info, 0x80D3) << "standard output is the console device";
  u16 count_after = 0;
  // Repeats the measurement; a duplicate left open by the redirection would make the count
  // smaller.
  for (u16 h; dos::Create("D:\\G" + std::to_string(count_after) + ".TMP", 0, h) == dos::kOk;) ++count_after;
  EXPECT_EQ(count_after, count_before);
}

}  // namespace
