// A host child gets only its three standard descriptors: what the door was
// handed by its own parent (a pipe without close-on-exec, as a board or a
// shell leaves it) stays behind, also on a host that refuses close_range
// (a kernel before 5.9, a container's seccomp profile).
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "gtest/gtest.h"
#include "platform/host/child_process.h"

namespace {

// Makes close_range fail with `err` for this process and its children.
bool RefuseCloseRange(int err) {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// In a process of its own (the refusal cannot be taken back): descriptors
// 3, 9 and 200 planted, then a child that answers with the position (1 to
// 3) of the first of them it holds, 0 for none; 90 when the host would not
// refuse, 91 when the child did not run.
int ChildHoldsPlanted(int refuse_with) {
  pid_t pid = fork();
  if (pid == 0) {
    int p[2];
    if (pipe(p) != 0) _exit(91);
    for (int fd : {3, 9, 200}) {
      if (fd != p[0] && dup2(p[0], fd) < 0) _exit(91);
    }
    if (refuse_with != 0 && !RefuseCloseRange(refuse_with)) _exit(90);
    pc::host::ChildSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"sh", "-c", "i=0; for n in 3 9 200; do i=$((i+1)); [ -e /proc/self/fd/$n ] && exit $i; done; exit 0"};
    pc::host::ChildOutcome out = pc::host::RunChild(spec, nullptr);
    _exit(out.start_error != pc::host::StartError::kNone || out.signalled ? 91 : out.code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 92;
}

TEST(ChildProcess, ChildGetsNoneOfTheDoorsOtherDescriptors) {
  struct Case {
    const char* host;
    int refuse_with;
  } cases[] = {
      {"close_range works", 0},
      {"close_range missing (ENOSYS)", ENOSYS},
      {"close_range forbidden (EPERM)", EPERM},
  };
  for (const Case& c : cases) {
    int r = ChildHoldsPlanted(c.refuse_with);
    if (r == 90) GTEST_SKIP() << "this host lets no process install a seccomp filter";
    EXPECT_EQ(r, 0) << c.host << ": 1, 2, 3 = the child holds descriptor 3, 9, 200";
  }
}

}  // namespace
