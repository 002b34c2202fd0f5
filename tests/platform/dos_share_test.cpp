// Sharing modes: opens of one file, in this process and in another one, see
// each other's access and denials as SHARE made them, and closing lets go.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/platform/dos_fixture.h"

using namespace pc;
using namespace pc::dos;

namespace {

class DosShareTest : public testing_dos::DosDirTest {
 protected:
  void SetUp() override {
    DosDirTest::SetUp();
    MakeFile("Shared.Dat", "board data");
  }
};

constexpr u8 kRead = kAccessRead, kWrite = kAccessWrite, kBoth = kAccessReadWrite;

// A first open held while a second is tried, in one process.
TEST_F(DosShareTest, OpensInOneProcessCheckEachOther) {
  struct Case {
    u8 first, second;
    bool second_ok;
  } cases[] = {
      {kBoth | kDenyAll, kRead | kDenyNone, false},
      {kBoth | kDenyAll, kRead | kShareCompat, false},
      {kRead | kDenyAll, kRead | kDenyAll, false},
      {kBoth | kDenyWrite, kRead | kDenyNone, true},    // a drop file being read...
      {kBoth | kDenyWrite, kWrite | kDenyNone, false},  // ...is not written meanwhile
      {kBoth | kDenyWrite, kBoth | kDenyWrite, false},
      {kRead | kDenyWrite, kRead | kDenyWrite, true},   // two readers who both deny writing
      {kRead | kDenyNone, kBoth | kDenyWrite, true},
      {kBoth | kDenyNone, kRead | kDenyWrite, false},   // denies what the first one does
      {kBoth | kDenyNone, kBoth | kDenyNone, true},
      {kRead | kDenyRead, kWrite | kDenyNone, true},
      {kRead | kDenyRead, kRead | kDenyNone, false},
      {kRead | kShareCompat, kRead | kDenyNone, true},
      {kBoth | kShareCompat, kBoth | kShareCompat, true},
      {kBoth | kShareCompat, kRead | kDenyWrite, false},
      {kRead | kDenyNone, kBoth | kDenyAll, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "first " << int(c.first) << " second " << int(c.second));
    u16 a, b;
    ASSERT_EQ(Open("D:\\SHARED.DAT", c.first, a), kOk);
    u16 e = Open("d:\\shared.dat", c.second, b);
    EXPECT_EQ(e, c.second_ok ? kOk : kAccessDenied);
    if (e == kOk) {
      EXPECT_EQ(Close(b), kOk);
    }
    EXPECT_EQ(Close(a), kOk);
    // Closing lets go: the refused open now succeeds.
    ASSERT_EQ(Open("D:\\SHARED.DAT", c.second, b), kOk);
    EXPECT_EQ(Close(b), kOk);
  }
}

TEST_F(DosShareTest, CreateDoesNotCutAFileOthersHold) {
  u16 held, h;
  ASSERT_EQ(Open("D:\\SHARED.DAT", kRead | kDenyWrite, held), kOk);
  EXPECT_EQ(Create("D:\\SHARED.DAT", 0, h), kAccessDenied);
  EXPECT_EQ(HostContent("Shared.Dat"), "board data");
  EXPECT_EQ(Close(held), kOk);
  // A file created (read/write, compatibility) blocks an exclusive open.
  ASSERT_EQ(Create("D:\\SHARED.DAT", 0, h), kOk);
  EXPECT_EQ(Open("D:\\SHARED.DAT", kBoth | kDenyAll, held), kAccessDenied);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(HostContent("Shared.Dat"), "");
}

// share_holder in a child process: started with a file and a mode, it says
// whether its open succeeded and holds the file until its stdin closes.
class Holder {
 public:
  Holder(const std::string& name, u8 mode) {
    std::string prog = std::string(QUILLON_BINARY_DIR) + "/tests/share_holder";
    if (access(prog.c_str(), X_OK) != 0) prog = std::string(QUILLON_BINARY_DIR) + "/share_holder";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", unsigned(mode));
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      execl(prog.c_str(), prog.c_str(), name.c_str(), hex, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = fdopen(out[0], "r");
  }
  ~Holder() { Release(); }

  // The child's first line: "ready" or "denied N" ("" if it never answered).
  std::string Answer() {
    char line[64] = {};
    if (!from_child_ || !std::fgets(line, sizeof line, from_child_)) return std::string();
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Closes the child's stdin and waits until it has closed the file and ended.
  int Release() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    if (from_child_) fclose(from_child_);
    from_child_ = nullptr;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  FILE* from_child_ = nullptr;
};

TEST_F(DosShareTest, ModesHoldBetweenTwoProcesses) {
  struct Tried {
    u8 mode;
    bool ok;
  };
  struct Case {
    u8 held;
    std::vector<Tried> tries;
  } cases[] = {
      // The drop file written back at exit: nobody else gets in.
      {kBoth | kDenyAll, {{kRead | kDenyNone, false}, {kBoth | kDenyWrite, false}, {kRead | kShareCompat, false}}},
      // The drop file read at start: others may read it, not write it.
      {kBoth | kDenyWrite, {{kRead | kDenyNone, true}, {kWrite | kDenyNone, false}, {kBoth | kDenyWrite, false}}},
      // A display file: everybody may do anything.
      {kRead | kDenyNone, {{kRead | kDenyNone, true}, {kBoth | kDenyNone, true}, {kBoth | kDenyAll, false}}},
      {kBoth | kDenyNone, {{kRead | kDenyNone, true}, {kBoth | kDenyNone, true}, {kRead | kDenyWrite, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "held " << int(c.held));
    Holder holder("D:\\shared.dat", c.held);
    ASSERT_EQ(holder.Answer(), "ready");
    for (const Tried& t : c.tries) {
      u16 h;
      u16 e = Open("D:\\SHARED.DAT", t.mode, h);
      EXPECT_EQ(e, t.ok ? kOk : kAccessDenied) << std::hex << int(t.mode);
      if (e == kOk) {
        EXPECT_EQ(Close(h), kOk);
      }
    }
    u16 h;
    EXPECT_EQ(Delete("D:\\SHARED.DAT"), kAccessDenied);
    EXPECT_EQ(holder.Release(), 0);
    // Released: the most demanding open gets in.
    ASSERT_EQ(Open("D:\\SHARED.DAT", kBoth | kDenyAll, h), kOk);
    EXPECT_EQ(Close(h), kOk);
  }
}

TEST_F(DosShareTest, ThisProcessBlocksAnother) {
  u16 h;
  ASSERT_EQ(Open("D:\\SHARED.DAT", kBoth | kDenyWrite, h), kOk);
  {
    Holder writer("D:\\shared.dat", kWrite | kDenyNone);
    EXPECT_EQ(writer.Answer(), "denied 5");
  }
  {
    Holder reader("D:\\shared.dat", kRead | kDenyNone);
    EXPECT_EQ(reader.Answer(), "ready");
  }
  EXPECT_EQ(Close(h), kOk);
  Holder writer("D:\\shared.dat", kWrite | kDenyNone);
  EXPECT_EQ(writer.Answer(), "ready");
}

}  // namespace
