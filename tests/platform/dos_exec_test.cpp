// EXEC of host programs: the tail as arguments, the environment block as the
// environment, the child's handle table as its standard descriptors, the
// child's memory in the arena; DOS's COMMAND.COM as the host's shell; the
// calls around EXEC (29h, 440Ah, 45h, 46h, 4Dh).
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/bios/video.h"
#include "tests/platform/dos_fixture.h"

using namespace pc;
using namespace pc::dos;

namespace {

// Fixture for running children through int 21h function 4Bh. SetUp takes a DOS memory block that
// RunExec fills with everything EXEC reads. Script and Report let a host child pass back what it
// saw, and ReturnCode and Largest check what the call left behind.
class ExecTest : public testing_dos::DosDirTest {
 protected:
  void SetUp() override {
    DosDirTest::SetUp();
    Registers a;
    a.ax = 0x4800;
    // Function 48h counts in paragraphs of 16 bytes, so 200h is 8 KB: the first 200h bytes for the
    // parameter block, name and tail, the rest for the environment.
    a.bx = 0x200;
    a = Call(a);
    ASSERT_FALSE(a.carry());
    scratch_ = a.ax;
  }
  void TearDown() override {
    // Cleared here rather than in the tests that set them, so a test stopped by a failed ASSERT
    // does not pass its settings on to the next one.
    for (const char* v : {"QUILLON_COMSPEC", "QUILLON_REMOTE_DRIVES"}) unsetenv(v);
    DosDirTest::TearDown();
  }

  // Takes the registers by value: the caller's copy keeps its inputs, and the results and carry
  // flag are only in the returned one.
  static Registers Call(Registers r) {
    Intr(0x21, r);
    return r;
  }
  // Function 4Dh gives the exit code in AL and the way the child ended in AH. Reading it clears
  // it, so call this once per child and keep the value.
  static u16 ReturnCode() {
    Registers r;
    r.ax = 0x4D00;
    return Call(r).ax;
  }

  // A shell script in D: that the child runs; what it reports goes to the
  // file beside it named NAME.report.
  void Script(const std::string& name, const std::string& body) {
    MakeFile(name, "#!/bin/sh\nR=\"$0.report\"\n" + body);
    // EXEC refuses a file without the execute bit with kAccessDenied, as PLAIN.COM below shows.
    chmod(Host(name).c_str(), 0755);
  }
  std::string Report(const std::string& name) { return HostContent(name + ".report"); }

  // EXEC through int 21h from a block of the door's: the parameter block,
  // the name, the tail, and an environment block when strings are given
  // (none: the child inherits the door's).
  Registers RunExec(const std::string& program, const std::string& tail,
                    const std::vector<std::string>* env = nullptr) {
    u16 seg = scratch_;
    FarPtr block{seg, 0};
    u16 env_seg = 0;
    if (env) {
      // 20h paragraphs on is offset 200h of the scratch block, just past the tail area. A tail of
      // more than 254 characters would put its CR on the first environment byte.
      env_seg = u16(seg + 0x20);
      u16 at = 0;
      for (const std::string& s : *env) {
        MemWrite(FarPtr{env_seg, at}, s.c_str(), u32(s.size() + 1));
        at = u16(at + s.size() + 1);
      }
      // An empty string ends the block, after the last entry's own zero.
      Poke8(FarPtr{env_seg, at}, 0);
    }
    // Segment 0 tells EXEC to hand down the parent's environment.
    Poke16(block, env_seg);
    Poke16(block.Plus(2), 0x100);
    Poke16(block.Plus(4), seg);
    Poke32(block.Plus(6), 0xFFFFFFFFu);
    Poke32(block.Plus(10), 0xFFFFFFFFu);
    MemWrite(block.Plus(0x20), program.c_str(), u32(program.size() + 1));
    // The count leaves out the closing CR: " hello" is stored as 06h, six characters, 0Dh.
    Poke8(block.Plus(0x100), u8(tail.size()));
    MemWrite(block.Plus(0x101), tail.data(), u32(tail.size()));
    Poke8(block.Plus(u16(0x101 + tail.size())), '\r');
    Registers r;
    // 4B00h loads and runs: DS:DX points to the program's name, ES:BX to the parameter block.
    r.ax = 0x4B00;
    r.ds = seg;
    r.dx = 0x20;
    r.es = seg;
    r.bx = 0;
    return Call(r);
  }

  // The largest free block: what the child would get.
  static u16 Largest() {
    Registers r;
    r.ax = 0x4800;
    // No block of FFFFh paragraphs can exist, so the call is bound to fail, and on failure BX
    // holds the size of the largest free block.
    r.bx = 0xFFFF;
    return Call(r).bx;
  }

  u16 scratch_ = 0;
};

TEST_F(ExecTest, HostProgramGetsTheTailTheEnvironmentBlockAndTheCurrentDirectory) {
  MakeDir("Work");
  Script("PROBE.COM",
         "{ printf '%s|' \"$@\"; echo; echo \"$PROBE_VAR\"; echo \"${HOME-no home}\"; pwd; } >\"$R\"\nexit 7\n");
  ASSERT_EQ(ChangeDir("D:\\WORK"), kOk);
  // Drives count from 0 here, so 3 is D:. ChangeDir only set D:'s own directory; selecting the
  // drive makes it the one the child starts in.
  SelectDrive(3);
  std::vector<std::string> env = {"PROBE_VAR=a value=with equals"};
  Registers r = RunExec("D:\\probe.com", " one  two\tthree ", &env);
  ASSERT_FALSE(r.carry()) << r.ax;
  // A host program gets the host's own environment too: HOME was not in
  // the block.
  std::string home = getenv("HOME") ? getenv("HOME") : "no home";
  EXPECT_EQ(Report("PROBE.COM"), "one|two|three|\na value=with equals\n" + home + "\n" + Host("Work") + "\n");
  EXPECT_EQ(ReturnCode(), 0x0007);
  EXPECT_EQ(ReturnCode(), 0x0000);  // read once
}

// The DOS block holds at most 255 characters an entry; a host program gets
// the host's entry whole, and what the block changed or added on top.
TEST_F(ExecTest, HostProgramGetsLongHostEntriesWholeAndTheBlocksChanges) {
  std::string long_value(300, 'c');
  setenv("QUILLON_TEST_LONG", long_value.c_str(), 1);
  setenv("QUILLON_TEST_CHANGED", "host", 1);
  Script("ENVS.COM",
         "{ echo \"${#QUILLON_TEST_LONG}\"; echo \"$QUILLON_TEST_CHANGED\"; echo \"$QUILLON_TEST_NEW\"; } >\"$R\"\n");
  // The block carries only the first 245 of the 300 characters. The child must still count 300, so
  // a shortened copy does not replace the host's entry, while a value that really differs does.
  std::vector<std::string> env = {"QUILLON_TEST_LONG=" + long_value.substr(0, 245), "QUILLON_TEST_CHANGED=door",
                                  "QUILLON_TEST_NEW=added"};
  Registers r = RunExec("D:\\ENVS.COM", "", &env);
  // Unset before the ASSERT, which would otherwise leave the variables set when it fails.
  unsetenv("QUILLON_TEST_LONG");
  unsetenv("QUILLON_TEST_CHANGED");
  ASSERT_FALSE(r.carry()) << r.ax;
  EXPECT_EQ(Report("ENVS.COM"), "300\ndoor\nadded\n");
}

TEST_F(ExecTest, WithoutABlockTheChildInheritsTheDoorsEnvironment) {
  Script("ENV.COM", "echo \"$COMSPEC\" >\"$R\"\n");
  ASSERT_FALSE(RunExec("D:\\ENV.COM", "").carry());
  EXPECT_EQ(Report("ENV.COM"), "C:\\COMMAND.COM\n");
}

TEST_F(ExecTest, StandardHandlesFollowTheChildsHandleTable) {
  MakeFile("IN.TXT", "a line from the file\n");
  Script("COPY.COM", "read line; echo \"got $line\"; echo lost >&2; readlink /proc/self/fd/2 >\"$R\"\n");
  u16 in = 0, out = 0;
  ASSERT_EQ(Open("D:\\IN.TXT", kAccessRead, in), kOk);
  ASSERT_EQ(Create("D:\\OUT.TXT", 0, out), kOk);
  ASSERT_EQ(ForceDuplicate(in, 0), kOk);
  ASSERT_EQ(ForceDuplicate(out, 1), kOk);
  // The handle table starts at offset 18h of the PSP, one byte a handle, and FFh marks a closed
  // one. The child then finds /dev/null as its descriptor 2, so "lost" goes nowhere.
  Poke8(FarPtr{kPspSegment, 0x18 + 2}, 0xFF);  // no handle 2 for the child
  ASSERT_FALSE(RunExec("D:\\COPY.COM", "").carry());
  EXPECT_EQ(HostContent("OUT.TXT"), "got a line from the file\n");
  EXPECT_EQ(Report("COPY.COM"), "/dev/null\n");
}

TEST_F(ExecTest, ProgramsThatCannotRunAreRefusedAndCostNoMemory) {
  MakeDir("ADIR");
  MakeFile("PLAIN.COM", "#!/bin/sh\n");  // no execute bit
  // Executable, but neither a script nor a binary the host can load, so the refusal comes from the
  // format and not from the permissions.
  MakeFile("JUNK.COM", "\x7F\x01\x02\x03 not a program");
  chmod(Host("JUNK.COM").c_str(), 0755);
  struct Case {
    const char* program;
    u16 error;
  } cases[] = {
      {"D:\\NONE.COM", kFileNotFound},
      {"D:\\NODIR\\X.COM", kPathNotFound},
      {"D:\\ADIR", kAccessDenied},
      {"D:\\PLAIN.COM", kAccessDenied},
      {"D:\\JUNK.COM", kBadFormat},
  };
  u16 before = Largest();
  for (const Case& c : cases) {
    Registers r = RunExec(c.program, "");
    EXPECT_TRUE(r.carry()) << c.program;
    EXPECT_EQ(r.ax, c.error) << c.program;
    EXPECT_EQ(Largest(), before) << c.program;
    EXPECT_EQ(ReturnCode(), 0) << c.program;
  }
}

TEST_F(ExecTest, CommandComInTheBootRootIsTheHostShell) {
  u16 attr = 0;
  ASSERT_EQ(GetAttributes("C:\\COMMAND.COM", attr), kOk);
  EXPECT_FALSE(attr & kAttrDirectory);
  // FindFirst puts its result in the DTA, where the name found starts at offset 1Eh.
  SetDta(FarPtr{0x2000, 0});
  ASSERT_EQ(FindFirst("C:\\COMMAND.COM", 0x16), kOk);
  EXPECT_EQ(MemReadAsciiz(FarPtr{0x2000, 0x1E}), "COMMAND.COM");
  EXPECT_EQ(GetAttributes("D:\\COMMAND.COM", attr), kFileNotFound);  // only there

  // /C runs the command; PROMPT shows as the shell's prompt.
  std::vector<std::string> env = {"PROMPT=Type \"EXIT\" $_$p$g$q$$"};
  // The shell prints PS1 without expanding it, which shows the translation itself: $_ becomes a
  // newline, $p becomes ${PWD}, $g is >, $q is = and $$ is a single $.
  Registers r = RunExec("C:\\COMMAND.COM", " /E:1024 /C printf %s \"$PS1\" >" + Host("ps1"), &env);
  ASSERT_FALSE(r.carry()) << r.ax;
  EXPECT_EQ(HostContent("ps1"), "Type \"EXIT\" \n${PWD}>=$");
  r = RunExec("C:\\COMMAND.COM", " /c exit 3", &env);
  EXPECT_EQ(ReturnCode(), 0x0003);
}

TEST_F(ExecTest, CommandComsLineBecomesTheShellsArguments) {
  Script("SHELL.SH", "for a in \"$@\"; do printf '%s|' \"$a\"; done >\"$R\"\n");
  // Puts a script in the shell's place that reports its arguments. Switches before /C are dropped,
  // what follows /C is one argument after -c, and a batch file goes by its host path with its
  // words split.
  setenv("QUILLON_COMSPEC", Host("SHELL.SH").c_str(), 1);
  MakeFile("RUN.BAT", "echo ran\n");
  struct Case {
    const char* tail;
    std::string args;
  } cases[] = {
      {"", ""},                       // interactive
      {" /E:1024 /P", ""},            // switches only
      {" /C DIR /W ", "-c|DIR /W |"},
      {" /E:512 /cver", "-c|ver|"},
      {" /c D:\\run.bat one two", Host("RUN.BAT") + "|one|two|"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(RunExec("C:\\COMMAND.COM", c.tail).carry()) << c.tail;
    EXPECT_EQ(Report("SHELL.SH"), c.args) << c.tail;
  }
}

TEST_F(ExecTest, ConsoleOutputOfAChildReachesTheScreenWithoutATerminal) {
  ASSERT_FALSE(RunExec("C:\\COMMAND.COM", " /C echo hello from the child").carry());
  EXPECT_NE(ScreenDump().find("hello from the child"), std::string::npos);
}

TEST_F(ExecTest, ChildRunsInMemoryOfItsOwnAndGivesItBack) {
  MakeFile("KID.COM");
  u16 before = Largest();
  u16 seen_psp = 0;
  // The callback runs in place of the file's contents and gets the child's PSP, so the child's
  // memory can be examined while it is still allocated.
  SetInternalProgram(Host("KID.COM"), [&](u16 psp) {
    seen_psp = psp;
    EXPECT_EQ(CurrentPsp(), psp);
    // A block's control record sits in the paragraph just before it.
    Mcb m = ReadMcb(u16(psp - 1));
    EXPECT_EQ(m.owner, psp);
    EXPECT_EQ(Peek16(FarPtr{psp, 0x16}), kPspSegment);
    // Its environment: the strings, then its own name.
    u16 env = Peek16(FarPtr{psp, 0x2C});
    EXPECT_EQ(ReadMcb(u16(env - 1)).owner, psp);
    EXPECT_EQ(MemReadAsciiz(FarPtr{env, 0}), "ONE=1");
    // "ONE=1" and its zero fill offsets 0 to 5, the zero at 6 ends the strings, the word at 7
    // counts the strings that follow, and the program's name starts at 9.
    EXPECT_EQ(Peek8(FarPtr{env, 6}), 0);
    EXPECT_EQ(Peek16(FarPtr{env, 7}), 1);
    EXPECT_EQ(MemReadAsciiz(FarPtr{env, 9}), "D:\\KID.COM");
    EXPECT_EQ(MemReadAsciiz(FarPtr{psp, 0x80}, 8), "\x06 hello\r");
    // All 20 handle entries are inherited from the parent unchanged.
    for (u16 i = 0; i < 20; ++i) EXPECT_EQ(Peek8(FarPtr{psp, u16(0x18 + i)}), Peek8(FarPtr{kPspSegment, u16(0x18 + i)}));
    return ChildEnd{0, 42, 0};
  });
  std::vector<std::string> env = {"ONE=1"};
  ASSERT_FALSE(RunExec("D:\\KID.COM", " hello", &env).carry());
  EXPECT_NE(seen_psp, 0);
  EXPECT_EQ(CurrentPsp(), kPspSegment);
  EXPECT_EQ(ReturnCode(), 0x002A);
  EXPECT_EQ(Largest(), before);
}

TEST_F(ExecTest, ResidentChildKeepsItsBlock) {
  MakeFile("TSR.COM");
  u16 psp = 0;
  SetInternalProgram(Host("TSR.COM"), [&](u16 p) {
    psp = p;
    // Ended as resident (3) with code 5, keeping 40h paragraphs. The first two make up the 0305h
    // read below, and the block is cut to the third instead of being freed.
    return ChildEnd{3, 5, 0x40};
  });
  ASSERT_FALSE(RunExec("D:\\TSR.COM", "").carry());
  EXPECT_EQ(ReturnCode(), 0x0305);
  Mcb m = ReadMcb(u16(psp - 1));
  EXPECT_EQ(m.owner, psp);
  EXPECT_EQ(m.size, 0x40);
}

TEST_F(ExecTest, NoMemoryForTheChild) {
  MakeFile("KID.COM");
  bool ran = false;
  SetInternalProgram(Host("KID.COM"), [&](u16) {
    ran = true;
    return ChildEnd{};
  });
  Registers r;
  // Takes the largest free block until none is left. RunExec can still build its parameters
  // afterwards, because its scratch block was allocated in SetUp.
  for (u16 n; (n = Largest()) > 0;) {
    r.ax = 0x4800;
    r.bx = n;
    ASSERT_FALSE(Call(r).carry());
  }
  r = RunExec("D:\\KID.COM", "");
  EXPECT_TRUE(r.carry());
  EXPECT_EQ(r.ax, kNotEnoughMemory);
  EXPECT_FALSE(ran);
}

TEST_F(ExecTest, FileNamesParseIntoFcbs) {
  struct Case {
    const char* text;
    u8 al;
    u8 drive;
    const char* name;  // 11 characters
    u16 consumed;
  } cases[] = {
      {"  A.TXT rest", 0, 0, "A       TXT", 7},
      {"*.BAT", 1, 0, "????????BAT", 5},
      {"d:x.y", 0, 4, "X       Y  ", 5},
      {"Q:FILE", 0xFF, 17, "FILE       ", 6},
      {"longfilename.text", 0, 0, "LONGFILETEX", 17},
      {", b?", 1, 0, "B?         ", 4},
      {"/C DIR", 0, 0, "           ", 0},
  };
  for (const Case& c : cases) {
    MemWrite(FarPtr{0x2000, 0}, c.text, u32(std::strlen(c.text) + 1));
    Registers r;
    // AL = 1 asks for leading separators to be skipped. On return AL is 0 for a plain name, 1 when
    // it holds wildcards and FFh for an invalid drive.
    r.ax = 0x2901;
    r.ds = 0x2000;
    r.si = 0;
    r.es = 0x2100;
    r.di = 0;
    r = Call(r);
    EXPECT_EQ(r.al(), c.al) << c.text;
    // SI started at 0, so it equals the characters used: two blanks and "A.TXT" make 7. A slash
    // stops the parse at once, leaving SI at 0 and the name blank.
    EXPECT_EQ(r.si, c.consumed) << c.text;
    EXPECT_EQ(Peek8(FarPtr{0x2100, 0}), c.drive) << c.text;
    char name[12] = {};
    MemRead(FarPtr{0x2100, 1}, name, 11);
    EXPECT_STREQ(name, c.name) << c.text;
  }
}

TEST_F(ExecTest, RemoteHandlesAreThoseOnNetworkDrives) {
  auto remote = [](u16 h) {
    Registers r;
    r.ax = 0x440A;
    r.bx = h;
    r = Call(r);
    EXPECT_FALSE(r.carry());
    // Bit 15 of DX marks a remote handle.
    return (r.dx & 0x8000) != 0;
  };
  u16 h = 0;
  ASSERT_EQ(Create("D:\\SWAP.TMP", 0, h), kOk);
  EXPECT_FALSE(remote(h));
  EXPECT_FALSE(remote(1));  // the console
  Close(h);
  setenv("QUILLON_REMOTE_DRIVES", "XD", 1);
  ASSERT_EQ(Open("D:\\SWAP.TMP", kAccessRead, h), kOk);
  EXPECT_TRUE(remote(h));
  Registers r;
  r.ax = 0x440A;
  // The last entry of the 20-handle table, not open here, so the call must fail.
  r.bx = 19;
  EXPECT_TRUE(Call(r).carry());
}

TEST_F(ExecTest, DuplicatedHandlesShareTheFile) {
  u16 h = 0, copy = 0, other = 0;
  ASSERT_EQ(Create("D:\\DUP.TXT", 0, h), kOk);
  ASSERT_EQ(Create("D:\\OTHER.TXT", 0, other), kOk);
  Registers r;
  r.ax = 0x4500;
  r.bx = h;
  r = Call(r);
  ASSERT_FALSE(r.carry());
  copy = r.ax;
  EXPECT_NE(copy, h);
  u16 done;
  Write(h, "ab", 2, done);
  Write(copy, "cd", 2, done);  // at the position they share
  // Forced onto an open handle: that one's file is closed first.
  r.ax = 0x4600;
  r.bx = h;
  // CX names the handle to be replaced: from here on "other" refers to DUP.TXT, and OTHER.TXT
  // stays empty.
  r.cx = other;
  ASSERT_FALSE(Call(r).carry());
  Close(h);
  Close(copy);
  // The file stays open until its last handle is closed, and the position is still shared, so "ef"
  // lands at offset 4, after "abcd".
  Write(other, "ef", 2, done);
  Close(other);
  EXPECT_EQ(HostContent("DUP.TXT"), "abcdef");
  EXPECT_EQ(HostContent("OTHER.TXT"), "");
}

}  // namespace
