// The idle wait's kept descriptors answer as poll() would: readiness and
// hang-ups reach the right entries, a wait with nothing ready sleeps its
// time, a descriptor the kernel cannot watch is always ready, and a number
// closed and taken again by another file is watched anew.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/host_wait.h"

using pc::HostWaitSet;

namespace {

double Seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~Pipe() {
    if (r >= 0) close(r);
    if (w >= 0) close(w);
  }
};

TEST(HostWaitSetTest, TellsWhichDescriptorIsReadyAndForWhat) {
  HostWaitSet set;
  Pipe quiet, busy;
  std::vector<pollfd> fds{{quiet.r, POLLIN, 0}, {busy.r, POLLIN, 0}, {busy.w, POLLOUT, 0}};
  ASSERT_EQ(write(busy.w, "k", 1), 1);
  EXPECT_EQ(set.Wait(fds, 1000000), 2);
  EXPECT_EQ(fds[0].revents, 0);
  EXPECT_EQ(fds[1].revents, POLLIN);
  EXPECT_EQ(fds[2].revents, POLLOUT);
  // The same entries on the next wait: what was read is no longer ready.
  char c;
  ASSERT_EQ(read(busy.r, &c, 1), 1);
  fds.pop_back();
  EXPECT_EQ(set.Wait(fds, 20000), 0);
  EXPECT_EQ(fds[1].revents, 0);
  // A writer gone is a hang-up, told though not asked for.
  close(busy.w);
  busy.w = -1;
  EXPECT_EQ(set.Wait(fds, 1000000), 1);
  EXPECT_EQ(fds[1].revents, POLLHUP);
}

TEST(HostWaitSetTest, SleepsItsTimeWhenNothingComes) {
  HostWaitSet set;
  Pipe p;
  std::vector<pollfd> fds{{p.r, POLLIN, 0}};
  double t0 = Seconds();
  EXPECT_EQ(set.Wait(fds, 30000), 0);
  EXPECT_GE(Seconds() - t0, 0.029);
  std::vector<pollfd> none;
  t0 = Seconds();
  EXPECT_EQ(set.Wait(none, 30000), 0);
  EXPECT_GE(Seconds() - t0, 0.029);
}

TEST(HostWaitSetTest, AFileTheKernelCannotWatchIsAlwaysReady) {
  HostWaitSet set;
  std::FILE* tmp = std::tmpfile();
  ASSERT_NE(tmp, nullptr);
  Pipe p;
  std::vector<pollfd> fds{{p.r, POLLIN, 0}, {fileno(tmp), POLLIN, 0}};
  double t0 = Seconds();
  EXPECT_EQ(set.Wait(fds, 5000000), 1);
  EXPECT_LT(Seconds() - t0, 2.0) << "a regular file must not make the wait sleep";
  EXPECT_EQ(fds[0].revents, 0);
  EXPECT_EQ(fds[1].revents, POLLIN);
  std::fclose(tmp);
}

TEST(HostWaitSetTest, ANumberTakenAgainAfterForgetIsWatchedAnew) {
  HostWaitSet set;
  Pipe first;
  std::vector<pollfd> fds{{first.r, POLLIN, 0}};
  EXPECT_EQ(set.Wait(fds, 1000), 0);
  // The reader's number goes to a new pipe's reader.
  int number = first.r;
  set.Forget(number);
  close(first.r);
  first.r = -1;
  Pipe second;
  if (second.r != number) {
    ASSERT_EQ(dup2(second.r, number), number);
    close(second.r);
    second.r = number;
  }
  ASSERT_EQ(write(second.w, "k", 1), 1);
  EXPECT_EQ(set.Wait(fds, 1000000), 1) << "the new file behind the number was never watched";
  EXPECT_EQ(fds[0].revents, POLLIN);
}

}  // namespace
