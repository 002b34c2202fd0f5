// Running programs from the door: the environment copy, DOS file names
// taken apart, the program and command processor found, redirections, the
// swap file's directory, SwapExec's results, and the shell of Alt-J with
// the port quiet while it runs.
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "comm/port.h"
#include "platform/core/core.h"
#include "platform/dos/dos.h"
#include "sysop/dos_shell.h"
#include "sysop/swap.h"
#include "sysop/swap_exec.h"
#include "tests/sysop/sysop_fixture.h"

using namespace pc;

namespace {

// The tests that call SwapExec directly pass this word. It leaves out SwapUniqueName and
// SwapKeepEnv, so when either one turns up later, the code under test added it.
constexpr u16 kShellFlags = SwapUseEms | SwapUseXms | SwapUseFile | SwapCheckNet;

// Each test sees the same files twice: Path() gives the host name, Dos() the name the door uses. A
// child is a lambda tied to a host file. When the code under test executes that file, the lambda
// records into a Seen what the child finds in its PSP, and the test compares that with what it
// asked for.
class SwapExecTest : public testing_sysop::SysopTest {
 protected:
  void TearDown() override {
    // The variable belongs to the whole test process, so a left-over value would send the next
    // test's COMMAND.COM to a file of this test's directory.
    unsetenv("QUILLON_COMSPEC");
    SwapInit();  // gives the environment copy back
    SysopTest::TearDown();
  }

  // The DOS name of a file in the test's directory (the current one).
  std::string Dos(const std::string& rel) const {
    // The prefix is enough because C: stands for the host's root: /tmp/t/A becomes C:\tmp\t\A.
    // Dos("") ends in a backslash, the form in which FindSwapDir gives its directories.
    std::string d = "C:" + Path(rel);
    for (char& c : d) c = c == '/' ? '\\' : c;
    return d;
  }
  std::string DosDir() const { return Dos("") ; }
  void Executable(const std::string& rel, const std::string& text = "") {
    WriteFile(rel, text);
    // chmod sets the mode outright, so the umask under which the file was created does not matter.
    chmod(Path(rel).c_str(), 0755);
  }

  // What a child saw of itself.
  struct Seen {
    // Counts over all runs of one program, while the other fields hold what the last run saw.
    int runs = 0;
    std::string tail;
    std::vector<std::string> env;
    u16 door_paragraphs = 0;
    std::string program;
  };
  // Has to be called while the child runs: the PSP is the child's own then, and the door's memory
  // block still has the size it was cut down to.
  static Seen Look(u16 psp) {
    Seen s;
    // The byte at 80h counts the tail without its closing carriage return. It is the read limit
    // here, so "/E:1024 " comes back as exactly eight characters.
    s.tail = MemReadAsciiz(FarPtr{psp, 0x81}, Peek8(FarPtr{psp, 0x80}));
    u16 env = Peek16(FarPtr{psp, 0x2C});
    // An environment is a row of zero-ended strings closed by an empty one. For "A=1", "B=2" the
    // offsets visited are 0, 4 and 8, and the empty string at 8 ends the loop.
    for (u16 at = 0;;) {
      std::string e = MemReadAsciiz(FarPtr{env, at}, 0x8000);
      if (e.empty()) break;
      s.env.push_back(e);
      at = u16(at + e.size() + 1);
    }
    // A block's header lies one paragraph below the block, hence the minus one. The size tells
    // whether the door was swapped out: it is near the resident area's if so, the whole program's
    // if not.
    s.door_paragraphs = dos::ReadMcb(dos::kPspSegment - 1).size;
    return s;
  }
  // A program of the virtual PC at `rel`; `body` runs as the child.
  void Program(const std::string& rel, Seen& seen, std::function<void()> body = nullptr, u8 code = 0) {
    // The file has to exist, as the code under test looks for it on the disk before running it.
    // The lambda keeps a reference to `seen`, so that object must outlive every run of the
    // program.
    Executable(rel);
    dos::SetInternalProgram(Path(rel), [this, &seen, body, code, rel](u16 psp) {
      // Look returns a fresh Seen whose count is zero, so the old count is carried across the
      // assignment.
      int runs = seen.runs;
      seen = Look(psp);
      seen.runs = runs + 1;
      seen.program = rel;
      if (body) body();
      // The middle field is the exit code, which SwapExec hands back in the low byte of its result
      // when the child ran.
      return dos::ChildEnd{0, code, 0};
    });
  }
  // The command processor COMMAND.COM runs is such a program.
  void CommandProcessor(Seen& seen, std::function<void()> body = nullptr) {
    // The door still starts COMMAND.COM. The virtual PC then runs the file that QUILLON_COMSPEC
    // names, so the lambda sees the PSP set up for COMMAND.COM with its tail and environment.
    Program("SHELL", seen, std::move(body));
    setenv("QUILLON_COMSPEC", Path("SHELL").c_str(), 1);
  }
  std::string HostContent(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void WriteStdout(std::string_view s) {
    u16 done;
    // Writing to handle 1 through DOS, not to the host's own output, sends the text wherever the
    // door redirected the child.
    dos::Write(1, s.data(), u16(s.size()), done);
  }
  static bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
  static bool HasPrefix(const std::vector<std::string>& v, const std::string& p) {
    return std::any_of(v.begin(), v.end(), [&](const std::string& s) { return s.rfind(p, 0) == 0; });
  }
};

// ---- the environment copy ------------------------------------------------------------------

TEST_F(SwapExecTest, EnvPutSetsReplacesAndRemovesInTheCopy) {
  // The copy is made by the first EnvPut, not by reading. Until then EnvGet answers from the
  // process's environment, whatever the case of the name asked for.
  EXPECT_EQ(EnvTable, nullptr);
  EXPECT_EQ(EnvGet("comspec"), "C:\\COMMAND.COM");  // the process's own, before any copy
  EnvPut("prompt=$p$g");
  ASSERT_NE(EnvTable, nullptr);
  // Taken after PROMPT got its entry. Replacing it, removing it and the two useless puts further
  // down must all leave the count at this value.
  const u16 loaded = EnvCount;
  int i = EnvFind("Prompt");
  ASSERT_GE(i, 0);
  // An entry is a length byte followed by the text, here 11 and "PROMPT=$p$g". The name was put in
  // lower case and is stored in capitals; the value keeps its case.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(EnvTable[i] + 1), EnvTable[i][0]), "PROMPT=$p$g");
  EXPECT_EQ(EnvGet("PROMPT"), "$p$g");
  // Whole names are compared, so the beginning of a name does not find it.
  EXPECT_EQ(EnvFind("PROM"), -1);
  // The first equals sign parts name and value, and later ones belong to the value: "again=$g".
  EnvPut("PROMPT=again=$g");
  EXPECT_EQ(EnvCount, loaded);
  EXPECT_EQ(EnvGet("prompt"), "again=$g");
  EnvPut("PROMPT=");
  // Removing empties the slot but does not close the gap, and EnvCount stays. Code that walks the
  // table up to EnvCount must therefore expect null entries.
  EXPECT_EQ(EnvTable[i], nullptr);
  EXPECT_EQ(EnvFind("PROMPT"), -1);
  EXPECT_EQ(EnvGet("PROMPT"), "");
  EnvPut("NOTHING=");
  EnvPut("NO EQUALS SIGN");
  EXPECT_EQ(EnvCount, loaded);
  EXPECT_EQ(EnvGet("COMSPEC"), "C:\\COMMAND.COM");  // loaded from the process environment
}

TEST_F(SwapExecTest, WithoutMemoryThereIsNoCopy) {
  rt::SimulateHeapFull(1);
  EnvPut("PROMPT=$g");
  // A failed allocation drops the request without an error code. The table stays null and EnvGet
  // goes on reading the process's environment, which has no PROMPT.
  EXPECT_EQ(EnvTable, nullptr);
  EXPECT_EQ(EnvGet("PROMPT"), "");
}

// ---- names ------------------------------------------------------------------------------------

TEST_F(SwapExecTest, ParsePathTakesNamesApart) {
  Executable("TOOLS/RUN.EXE");
  WriteFile("TOOLS/SUB/x", "");
  WriteFile("TOOLS/LOCKED.TXT", "");
  chmod(Path("TOOLS/LOCKED.TXT").c_str(), 0444);
  ASSERT_EQ(dos::ChangeDir(Dos("TOOLS")), dos::kOk);
  const std::string here = Dos("TOOLS\\").substr(2);
  struct Case {
    const char* name;
    u8 mode;
    int flags;
    std::string full;
  } cases[] = {
      {"RUN.EXE", 1, 0x2026, "C:" + here + "RUN.EXE"},
      {"  run.exe", 1, 0x2026, "C:" + here + "run.exe"},
      {"LOCKED.TXT", 1, 0x2126, "C:" + here + "LOCKED.TXT"},
      {"SUB", 0, 0x100C - 4, "C:" + here + "SUB\\"},
      {"SUB", 1, 0x0004, "C:" + here + "SUB"},
      {"SUB\\..\\RUN.EXE", 1, 0x202E, "C:" + here + "RUN.EXE"},
      {".", 0, 0x1008, "C:" + here},
      {"SUB\\..", 0, 0x1008, "C:" + here},
      {"SUB\\...", 0, 0x1008, "C:" + here.substr(0, here.size() - 6)},
      {"NOSUCH.TXT", 1, 0x0006, "C:" + here + "NOSUCH.TXT"},
      {"*.BAT", 1, 0x0007, "C:" + here + "*.BAT"},
      {"LONGFILENAME.TEXT", 1, 0x0006, "C:" + here + "LONGFILE.TEX"},
      {"C:\\", 1, 0x1018, "C:\\"},
      {"..x", 1, -3, ""},
      {"1:FOO", 1, -4, ""},
      {"C:\\NO\\SUCH\\DIR\\X", 1, -2, ""},
      {"Q:X", 1, -1, ""},
      {"\\A2345678901234567890123456789012345678901234567890123456789012345\\X", 1, -5, ""},
  };
  for (const Case& c : cases) {
    pc::PStr<2> drive;
    pc::PStr<66> dir;
    pc::PStr<8> file;
    pc::PStr<4> ext;
    String full = "untouched";
    EXPECT_EQ(ParsePath(c.name, c.mode, drive, dir, file, ext, full), c.flags) << c.name;
    EXPECT_EQ(full.str(), c.full) << c.name;
  }
  // Its own look at the directory changed nothing.
  std::string cur;
  dos::GetCurrentDir(0, cur);
  EXPECT_EQ("\\" + cur + "\\", here);
}

// A critical error while ParsePath looks at the disk (a drive that is not
// ready, say) is its own answer, -6, whatever else it found.
FarPtr g_dos_before;
TEST_F(SwapExecTest, ParsePathAnswersACriticalErrorWithMinusSix) {
  Executable("RUN.EXE");
  g_dos_before = GetIntVec(0x21);
  FarPtr hook = RegisterFarHandler("test: a disk that raises a critical error", [](Registers& r) {
    // The error is raised at a memory request, AX=4800h. The test thus depends on ParsePath making
    // that DOS call while it looks at the name.
    if (r.ax == 0x4800) {
      // A second register set keeps the caller's own intact, so the request then goes on to DOS as
      // it came.
      Registers c;
      c.ax = 0x1A00;  // read fault on drive A:
      Intr(0x24, c);
    }
    CallFar(g_dos_before, r);
  });
  SetIntVec(0x21, hook);
  pc::PStr<2> drive;
  pc::PStr<66> dir;
  pc::PStr<8> file;
  pc::PStr<4> ext;
  String full = "untouched";
  int got = ParsePath(String("RUN.EXE"), 1, drive, dir, file, ext, full);
  // Put back before the checks, because the last call below must reach DOS without the error.
  SetIntVec(0x21, g_dos_before);
  EXPECT_EQ(got, -6);
  EXPECT_EQ(full.str(), "");
  // Without the error the same name is found.
  EXPECT_GT(ParsePath(String("RUN.EXE"), 1, drive, dir, file, ext, full), 0);
}

TEST_F(SwapExecTest, ProgramsAreFoundHereThenAlongThePath) {
  Executable("BIN/TOOL.COM");
  Executable("BIN/JOB.BAT");
  Executable("WORK/HERE.EXE");
  WriteFile("WORK/DATA.TXT", "");
  ASSERT_EQ(dos::ChangeDir(Dos("WORK")), dos::kOk);
  // The first directory does not exist, the second item is empty and the last already ends in a
  // backslash. The search has to pass over the first two and must not double the backslash.
  EnvPut("PATH=" + Dos("NOWHERE") + ";;" + Dos("BIN\\"));
  struct Case {
    std::string name;
    // 1 is a program, 2 a batch file and 0 means not found. An extension other than .BAT that is
    // given outright counts as a program, as DATA.TXT shows. Negative kinds are errors, and
    // SwapExec reports them as 0200h plus the number.
    int kind;
    std::string full;  // "" when not looked at
  } cases[] = {
      {"HERE", 1, Dos("WORK\\HERE.EXE")},
      {"TOOL", 1, Dos("BIN\\TOOL.COM")},
      {"JOB", 2, Dos("BIN\\JOB.BAT")},
      {"job.bat", 2, Dos("BIN\\job.bat")},
      {"DATA.TXT", 1, Dos("WORK\\DATA.TXT")},
      {Dos("WORK\\TOOL"), 0, ""},  // a directory given: no PATH search
      {"MISSING", 0, ""},
      {"*.COM", -3, ""},
      {Dos("WORK\\"), -3, ""},
      {"", -7, ""},
  };
  for (const Case& c : cases) {
    String name(c.name);
    EXPECT_EQ(ResolveProgram(name), c.kind) << c.name;
    if (!c.full.empty()) {
      EXPECT_EQ(name.str(), c.full) << c.name;
    }
  }
  ComspecPath = "C:\\COMMAND.COM";
  String none;
  // An empty name stands for the command processor once its path is known. In the table above,
  // with no path set, the same empty name gave -7.
  EXPECT_EQ(ResolveProgram(none), 3);
}

TEST_F(SwapExecTest, CommandProcessorComesFromComspecOrTheSearch) {
  Executable("DOS/COMMAND.COM");
  struct Case {
    std::string comspec;
    std::string path;
    // The value is parted at the first blank or tab after leading blanks are skipped. Blanks
    // inside the arguments stay, and one is added at the end so that "/C" can follow directly. A
    // processor found by searching gets no arguments.
    std::string found, args;
  } cases[] = {
      {"COMSPEC=C:\\COMMAND.COM /E:1024", "", "C:\\COMMAND.COM", "/E:1024 "},
      {"COMSPEC= c:\\command.com\t/P  /E:512", "", "C:\\command.com", "/P  /E:512 "},
      {"COMSPEC=", "", "", ""},                                      // nowhere to be found
      {"COMSPEC=", Dos("DOS"), Dos("DOS\\COMMAND.COM"), ""},          // along PATH
      {"COMSPEC=C:\\MISSING.COM /E:1", "C:\\", "C:\\COMMAND.COM", ""},  // COMMAND.COM instead
      // Names that cannot be a program are never taken: COMMAND.COM along
      // the PATH or, without one there, the boot drive's own stands in.
      {"COMSPEC=C:\\", "", "C:\\COMMAND.COM", ""},
      {"COMSPEC=C:\\*.COM", "", "C:\\COMMAND.COM", ""},
      {"COMSPEC=1:COMMAND.COM", "", "C:\\COMMAND.COM", ""},
      {"COMSPEC=/nonexistent/shell", "C:\\", "C:\\COMMAND.COM", ""},
      {"COMSPEC=/nonexistent/shell", Dos("DOS"), Dos("DOS\\COMMAND.COM"), ""},
      {"COMSPEC=C:\\NOPE\\NOPE.COM", "C:\\", "C:\\COMMAND.COM", ""},
      {"COMSPEC=C:\\", "C:\\", "C:\\COMMAND.COM", ""},
      {"COMSPEC=C:\\*.COM", "C:\\", "C:\\COMMAND.COM", ""},
  };
  for (const Case& c : cases) {
    EnvPut(c.comspec);
    // "PATH=" alone would take the variable out of the copy, so a row without a path gets a name
    // that leads nowhere.
    EnvPut("PATH=" + (c.path.empty() ? "X" : c.path));
    // Cleared so that the path found for the row before cannot pass for this row's result.
    ComspecPath.clear();
    FindComspec();
    EXPECT_EQ(ComspecPath.str(), c.found) << c.comspec;
    EXPECT_EQ(ComspecArgs.str(), c.args) << c.comspec;
  }
  EnvPut("COMSPEC=");
  EnvPut("PATH=X");
  ComspecPath.clear();
  // An empty program name with no command processor resolves to -7, which SwapExec turns into
  // 0207h.
  EXPECT_EQ(SwapExec("", "", kShellFlags, 0xFFFF, true), 0x0207);
}

TEST_F(SwapExecTest, RedirectionsAreTakenFromTheFirstSign) {
  struct Case {
    const char* params;
    bool ok;
    // Null means not redirected. A ">" left at the front of an output name asks for appending, so
    // ">>LIST.TXT" gives ">LIST.TXT"; a "&" after the sign moves the name to the error output.
    const char *in, *out, *err;
    // What remains for the child is the text before the first sign. Anything behind the
    // redirections is dropped, as the row with "and the rest" shows.
    const char* rest;
  } cases[] = {
      {"A <IN.TXT >OUT.TXT", true, "IN.TXT", "OUT.TXT", nullptr, "A "},
      {"/C DIR >LIST.TXT", true, nullptr, "LIST.TXT", nullptr, "/C DIR "},
      {"/C DIR >>LIST.TXT", true, nullptr, ">LIST.TXT", nullptr, "/C DIR "},
      {"X >&ERR.TXT", true, nullptr, nullptr, "ERR.TXT", "X "},
      {"X >&>ERR.TXT", true, nullptr, nullptr, ">ERR.TXT", "X "},
      {"X >  OUT.TXT, and the rest", true, nullptr, "OUT.TXT", nullptr, "X "},
      {"X >", false, nullptr, nullptr, nullptr, nullptr},
      {"X <", false, nullptr, nullptr, nullptr, nullptr},
      {"X >A >B", false, nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    String params(c.params);
    char *in = nullptr, *out = nullptr, *err = nullptr;
    // The caller finds the first sign and passes its index; in "A <IN.TXT >OUT.TXT" it is 2.
    std::size_t start = params.view().find_first_of("<>");
    EXPECT_EQ(ParseRedirection(params, start, in, out, err), c.ok) << c.params;
    if (c.ok) {
      auto same = [](const char* got, const char* want) { return want ? got && std::string(got) == want : !got; };
      EXPECT_TRUE(same(in, c.in)) << c.params;
      EXPECT_TRUE(same(out, c.out)) << c.params;
      EXPECT_TRUE(same(err, c.err)) << c.params;
      EXPECT_EQ(params.str(), c.rest) << c.params;
    }
    // The names are heap blocks owned by the caller, each as long as its text plus the closing
    // zero. The loop also covers the rows that fail, where one name may have been taken before the
    // error.
    for (char* p : {in, out, err}) {
      void* v = p;
      if (p) FreeMemChecked(v, u16(std::strlen(p) + 1));
    }
  }
  rt::SimulateHeapFull(1);
  String params("X >OUT.TXT");
  char *in = nullptr, *out = nullptr, *err = nullptr;
  // Running out of heap gives the same false as a missing file name.
  EXPECT_FALSE(ParseRedirection(params, 2, in, out, err));
}

TEST_F(SwapExecTest, SwapDirectoryIsTheFirstUsableOfTmpTempHereAndTheRoot) {
  // Writing a file into it is how the fixture makes a directory.
  WriteFile("TMPDIR/x", "");
  WriteFile("TEMPDIR/x", "");
  WriteFile("AFILE", "");
  WriteFile("LOCKED/x", "");
  chmod(Path("LOCKED").c_str(), 0555);
  struct Case {
    std::string tmp, temp, dir;
  } cases[] = {
      {Dos("TMPDIR"), Dos("TEMPDIR"), Dos("TMPDIR\\")},
      {Dos("LOCKED"), Dos("TEMPDIR\\"), Dos("TEMPDIR\\")},  // read-only: TEMP next
      {Dos("AFILE"), "", Dos("")},                          // not a directory: here
      {"", "", Dos("")},
  };
  for (const Case& c : cases) {
    EnvPut("TMP=" + c.tmp);
    EnvPut("TEMP=" + c.temp);
    String dir;
    EXPECT_TRUE(FindSwapDir(dir)) << c.tmp;
    EXPECT_EQ(dir.str(), c.dir) << c.tmp;
  }
  // Writable again, since the file inside cannot be removed from a directory that is closed for
  // writing.
  chmod(Path("LOCKED").c_str(), 0755);
}

// The drive's root is the last candidate, but never when it is the host's
// own root (C: is "/" by default): a read-only door directory with TMP and
// TEMP unset finds no place at all. A directory can give way to the next.
TEST_F(SwapExecTest, SwapDirectoryIsNeverTheHostsRoot) {
  // With the current directory closed for writing, the rows are left with the host's root under
  // two spellings, or with nothing at all.
  chmod(Path("").c_str(), 0555);
  struct {
    std::string tmp;
    bool found;
  } cases[] = {{"", false}, {"C:\\", false}, {"/", false}};
  for (auto& c : cases) {
    EnvPut("TMP=" + c.tmp);
    EnvPut("TEMP=");
    String dir;
    EXPECT_EQ(FindSwapDir(dir), c.found) << c.tmp << " gave " << dir.str();
  }
  // Opened again before the second half, which has to create directories here.
  chmod(Path("").c_str(), 0755);

  WriteFile("TMPDIR/x", "");
  WriteFile("TEMPDIR/x", "");
  EnvPut("TMP=" + Dos("TMPDIR"));
  EnvPut("TEMP=" + Dos("TEMPDIR"));
  String dir;
  // The place to go on from. It starts at 0, and each call continues behind the candidate it last
  // gave out: TMP, TEMP, the current directory, then false.
  int next = 0;
  ASSERT_TRUE(FindSwapDir(dir, next));
  EXPECT_EQ(dir.str(), Dos("TMPDIR\\"));
  ASSERT_TRUE(FindSwapDir(dir, next));
  EXPECT_EQ(dir.str(), Dos("TEMPDIR\\"));
  ASSERT_TRUE(FindSwapDir(dir, next));
  EXPECT_EQ(dir.str(), Dos(""));
  EXPECT_FALSE(FindSwapDir(dir, next));
}

// ---- SwapExec ---------------------------------------------------------------------------------

// The shell asks for every medium, EMS first, and for the network test
// of the swap file; nothing else of the flag word is its own choice.
u16 g_flags_seen = 0;
TEST_F(SwapExecTest, TheShellAsksForEveryMediumAndTheNetworkTest) {
  Seen seen;
  CommandProcessor(seen);
  g_flags_seen = 0;
  // A hook's non-zero answer stops the run and becomes the result of the call, so the flags can be
  // caught without starting a child.
  SwapCheckHook = [](u16, u16 flags, const String&, const String&) -> u16 {
    g_flags_seen = flags;
    return 0x7777;  // the shell is not run
  };
  EXPECT_EQ(ShellToDos(""), 0x7777);
  SwapCheckHook = nullptr;
  EXPECT_EQ(seen.runs, 0);
  const u16 asked = SwapUseEms | SwapUseXms | SwapUseFile | SwapCheckNet;
  // Two halves of one check: all four flags must be there, and the next line allows no others but
  // SwapUniqueName and SwapKeepEnv.
  EXPECT_EQ(g_flags_seen & asked, asked) << std::hex << g_flags_seen;
  EXPECT_EQ(g_flags_seen & ~(asked | SwapUniqueName | SwapKeepEnv), 0) << std::hex << g_flags_seen;
}

// No memory left for the child's copy of the environment: 0400h, and the
// child does not run.
TEST_F(SwapExecTest, NoMemoryForTheEnvironmentIs0400) {
  Seen seen;
  CommandProcessor(seen);
  EnvPut("PROMPT=$p$g");
  FindComspec();  // found while there is memory to look
  ASSERT_FALSE(ComspecPath.empty());
  // Every free block taken, the gaps as well.
  std::vector<u16> taken;
  // Asking for FFFFh paragraphs cannot succeed, but DOS then reports the largest free block in BX.
  // The second call takes exactly that block, and the loop ends when the largest is 0.
  for (;;) {
    Registers a;
    a.ax = 0x4800;
    a.bx = 0xFFFF;
    Intr(0x21, a);
    if (a.bx == 0) break;
    Registers b;
    b.ax = 0x4800;
    b.bx = a.bx;
    Intr(0x21, b);
    ASSERT_FALSE(b.carry());
    taken.push_back(b.ax);
  }
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(SwapExec("", "", kShellFlags, 0xFFFF, true), 0x0400);
  EXPECT_EQ(seen.runs, 0);
  for (u16 seg : taken) {
    Registers f;
    f.ax = 0x4900;
    f.es = seg;
    Intr(0x21, f);
  }
  // The same call works once the blocks are freed, so the 0400h above came from the lack of memory
  // and nothing else.
  EXPECT_EQ(SwapExec("", "", kShellFlags, 0xFFFF, true), 0);
  EXPECT_EQ(seen.runs, 1);
}

TEST_F(SwapExecTest, ShellCommandsAreRunWithTheirTailAndRedirection) {
  Seen seen;
  CommandProcessor(seen, [] { WriteStdout("listing\r\n"); });
  EnvPut("COMSPEC=C:\\COMMAND.COM /E:1024");
  WriteFile("LIST.TXT", "old contents\r\n");
  EXPECT_EQ(ShellToDos("DIR >LIST.TXT"), 0);
  // The pieces in order: the arguments from COMSPEC, "/C ", then the command up to the redirection
  // sign. The door opens LIST.TXT itself and the child does not see the sign.
  EXPECT_EQ(seen.tail, "/E:1024 /C DIR ");
  EXPECT_EQ(HostContent("LIST.TXT"), "listing\r\n");  // created afresh
  EXPECT_EQ(ShellToDos("DIR >>LIST.TXT"), 0);
  EXPECT_EQ(HostContent("LIST.TXT"), "listing\r\nlisting\r\n");
  EXPECT_EQ(seen.runs, 2);
}

TEST_F(SwapExecTest, ProgramsRunDirectlyAndBatchFilesThroughTheCommandProcessor) {
  Seen shell, tool;
  CommandProcessor(shell);
  Program("TOOL.DAT", tool, nullptr, 5);
  Executable("JOB.BAT");
  // High byte 0 means the child ran, and the low byte is its exit code, 5. The tail goes over
  // unchanged, with the blank the caller put in front.
  EXPECT_EQ(SwapExec("TOOL.DAT", " one", kShellFlags, 0xFFFF, false), 0x0005);
  EXPECT_EQ(tool.tail, " one");
  EXPECT_EQ(shell.runs, 0);
  EXPECT_EQ(SwapExec("JOB.BAT", "two", kShellFlags, 0xFFFF, false), 0);
  // For a batch file the tail is built anew: "/c ", the full name that was found, a blank, then
  // the parameters.
  EXPECT_EQ(shell.tail, "/c " + Dos("JOB.BAT") + " two");
}

TEST_F(SwapExecTest, ChildGetsTheEnvironmentCopyOrTheDoorsOwn) {
  Seen seen;
  CommandProcessor(seen);
  EnvPut("prompt=$p$g");
  ASSERT_EQ(ShellToDos(""), 0);
  EXPECT_TRUE(Has(seen.env, "PROMPT=$p$g"));
  EnvPut("PROMPT=");
  ASSERT_EQ(ShellToDos(""), 0);
  EXPECT_FALSE(HasPrefix(seen.env, "PROMPT="));
  EXPECT_TRUE(HasPrefix(seen.env, "COMSPEC="));
  // Without passing the copy: the door's own, kept in memory.
  const u16 env = Peek16(FarPtr{dos::kPspSegment, 0x2C});
  EnvPut("ONLY_IN_THE_COPY=1");
  // The last argument chooses the environment: true passes the copy made by EnvPut, false lets the
  // child inherit the door's own.
  ASSERT_EQ(SwapExec("", "", kShellFlags, 0xFFFF, false), 0);
  EXPECT_FALSE(HasPrefix(seen.env, "ONLY_IN_THE_COPY="));
  // Nothing is added to the resident area here. A passed copy would have to lie there too and make
  // the block larger.
  EXPECT_EQ(seen.door_paragraphs, SwapResidentParagraphs);
  EXPECT_EQ(Peek16(FarPtr{dos::kPspSegment, 0x2C}), env);
}

TEST_F(SwapExecTest, EnoughFreeMemoryRunsTheChildWithoutSwapping) {
  Seen seen;
  CommandProcessor(seen);
  // The fourth argument is the free memory, in paragraphs, that makes swapping needless. 100h asks
  // for 4 KB and is met; FFFFh asks for nearly a megabyte and is not, so the door is swapped out.
  ASSERT_EQ(SwapExec("", "", kShellFlags, 0x0100, true), 0);
  EXPECT_EQ(seen.door_paragraphs, dos::kProgramParagraphs);
  ASSERT_EQ(SwapExec("", "", kShellFlags, 0xFFFF, true), 0);
  EXPECT_LT(seen.door_paragraphs, 0x100);
}

TEST_F(SwapExecTest, FlagsZeroRunsTheChildAndEndsTheDoor) {
  Seen seen;
  Program("LAST.COM", seen, nullptr, 42);
  // With flags 0 the call does not return: the machine halts and the child's code 42 becomes the
  // door's own exit level.
  EXPECT_EQ(testing_vpc::HaltLevel([] { SwapExec("LAST.COM", "", 0, 0xFFFF, true); }), 42);
}

u16 g_hook_kind = 0;
std::string g_hook_file;

TEST_F(SwapExecTest, ResultsOfWhatStopsTheChild) {
  Seen seen;
  CommandProcessor(seen);
  Program("RUN.COM", seen);
  struct Case {
    const char* what;
    // Runs just before its row's call, and what it sets stays in force. The row that installs the
    // hook therefore has to come last.
    std::function<void()> setup;
    std::string program, params;
    u16 flags;
    // The high byte names the stage that failed: 01h no medium, 02h the program, 06h a
    // redirection. The low byte gives the reason, as in 0602h, where 2 is the DOS code for a file
    // not found.
    u16 result;
  } cases[] = {
      {"not found", [] {}, "NONE", "", kShellFlags, 0x0200},
      {"wildcards", [] {}, "R*.COM", "", kShellFlags, 0x0203},
      {"bad drive", [] {}, "1:RUN", "", kShellFlags, 0x0204},
      {"redirection without a name", [] {}, "RUN.COM", "A >", kShellFlags, 0x0600},
      {"input file missing", [] {}, "RUN.COM", "<NONE.TXT", kShellFlags, 0x0602},
      {"no medium", [] {}, "RUN.COM", "", SwapUseEms | SwapUseXms, 0x0101},
      {"the hook says no",
       [] {
         SwapCheckHook = [](u16 kind, u16 flags, const String&, const String&) -> u16 {
           g_hook_kind = kind;
           g_hook_file = reinterpret_cast<const char*>(SwapState + SsFileName);
           // The test's flags lack SwapUniqueName, so 7777h also proves that SwapExec added it on
           // its own.
           return (flags & SwapUniqueName) ? 0x7777 : 1;
         };
       },
       "RUN.COM", "", kShellFlags, 0x7777},
  };
  for (const Case& c : cases) {
    c.setup();
    EXPECT_EQ(SwapExec(String(c.program), String(c.params), c.flags, 0xFFFF, true), c.result) << c.what;
  }
  EXPECT_EQ(seen.runs, 0);
  EXPECT_EQ(g_hook_kind, 1);
  ASSERT_FALSE(g_hook_file.empty());
  EXPECT_FALSE(IsPlainFile(String(g_hook_file)));  // the swap file it had made is gone
}

TEST_F(SwapExecTest, BeforeDos3TheSwapFileIsMarloxSwpMadeUnique) {
  // A DOS that says it is 2.11.
  FarPtr dos = GetIntVec(0x21);
  // Answers the version call alone, with the major number 2 in AL and the minor number 11 in AH.
  // Other calls go on to the saved vector, which in this test goes by the name `dos` and hides the
  // namespace.
  SetIntVec(0x21, RegisterFarHandler("dos 2.11", [dos](Registers& r) {
    if (r.ah() == 0x30) {
      r.ax = 0x0B02;
      return;
    }
    CallFar(dos, r);
  }));
  Seen seen;
  Program("RUN.COM", seen);
  EnvPut("TMP=" + Dos("SWAP"));
  WriteFile("SWAP/x", "");
  SwapCheckHook = [](u16, u16 flags, const String&, const String&) -> u16 {
    g_hook_file = reinterpret_cast<const char*>(SwapState + SsFileName);
    // The expected result is 1, which shows that on this DOS the flag for a unique name was not
    // set and the door chose the name itself.
    return (flags & SwapUniqueName) ? 2 : 1;
  };
  struct Case {
    std::vector<std::string> present;
    // The last letter moves from P up to Z. When SWP to SWZ are all taken, the middle letter moves
    // on and the last stays at Z, giving SXZ.
    std::string name;
  } cases[] = {
      {{}, "MARLOX.SWP"},
      {{"MARLOX.SWP"}, "MARLOX.SWQ"},
      {{"MARLOX.SWP", "MARLOX.SWQ", "MARLOX.SWR", "MARLOX.SWS", "MARLOX.SWT", "MARLOX.SWU", "MARLOX.SWV",
        "MARLOX.SWW", "MARLOX.SWX", "MARLOX.SWY", "MARLOX.SWZ"},
       "MARLOX.SXZ"},
  };
  for (const Case& c : cases) {
    for (const std::string& p : c.present) WriteFile("SWAP/" + p, "");
    EXPECT_EQ(SwapExec("RUN.COM", "", kShellFlags, 0xFFFF, true), 1);
    EXPECT_EQ(g_hook_file, Dos("SWAP\\") + c.name);
  }
}

// ---- the shell of Alt-J ------------------------------------------------------------------------

TEST_F(SwapExecTest, AltJRunsTheCommandProcessorWithThePromptAndAQuietPort) {
  OpenRemote();
  PortRecord* port = DoorState.PortHandle;
  const FarPtr door_handler = GetIntVec(port->Vector);
  const FarPtr before_door = port->SavedUart.Vector;
  // If the two handlers were the same, the later checks could not tell whether the port had been
  // quiet.
  ASSERT_FALSE(door_handler == before_door);
  Seen seen;
  FarPtr during;
  // Read from inside the child, the one moment at which the port's handler should be out.
  CommandProcessor(seen, [&] { during = GetIntVec(port->Vector); });
  EnvPut("COMSPEC=C:\\COMMAND.COM /E:1024");
  ASSERT_TRUE(Press(kKeyAltJ));
  EXPECT_EQ(seen.runs, 1);
  // No "/C" follows the arguments, so the command processor starts for typing and not for a single
  // command.
  EXPECT_EQ(seen.tail, "/E:1024 ");
  EXPECT_TRUE(Has(seen.env, std::string(kShellPromptEntry)));
  EXPECT_EQ(during, before_door);                    // the port's handler was out
  EXPECT_EQ(GetIntVec(port->Vector), door_handler);  // and is back
  EXPECT_EQ(Sent(), "SysOp has left the building...Thnx for waiting.");
  // The caller's line still works.
  CallerTypes("k");
  EXPECT_TRUE(PortCharReady(port));
}

}  // namespace
