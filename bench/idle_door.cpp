// CPU of the real door binary while it waits for a key, with its local
// screen in a pseudo terminal: once as a local door (the sysop is the
// caller) and once with a remote caller on COM1 over telnet (fd:N) who
// types nothing. In the same seconds a do-nothing program that wakes 18.2
// times a second (as the door's tick does) is measured as the yardstick.
// CPU time is read from /proc/PID/schedstat (nanoseconds).
//
// usage: idle_door [SECONDS]   (default 10 per door)
#include <sys/wait.h>
#include <time.h>

#include <string>

#include "bench/real_door.h"

namespace {

double CpuNanos(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  unsigned long long ns = 0;
  int got = std::fscanf(f, "%llu", &ns);
  std::fclose(f);
  return got == 1 ? double(ns) : -1;
}

pid_t StartWaker() {
  pid_t pid = fork();
  if (pid == 0) {
    for (;;) {
      timespec ts{0, 54925000};
      ppoll(nullptr, 0, &ts, nullptr);
    }
  }
  return pid;
}

struct Share {
  double door = 0, waker = 0;  // percent of one core
};

// Both processes over the same `seconds`.
Share Measure(pid_t door, double seconds) {
  pid_t waker = StartWaker();
  usleep(200000);
  double d0 = CpuNanos(door), w0 = CpuNanos(waker), t0 = bench::Now();
  usleep(useconds_t(seconds * 1e6));
  double d1 = CpuNanos(door), w1 = CpuNanos(waker), t1 = bench::Now();
  kill(waker, SIGKILL);
  waitpid(waker, nullptr, 0);
  Share s;
  s.door = (d1 - d0) / ((t1 - t0) * 1e9) * 100;
  s.waker = (w1 - w0) / ((t1 - t0) * 1e9) * 100;
  return s;
}

void Report(const char* figure, const Share& s) {
  char q[32], a[32];
  std::snprintf(q, sizeof q, "%.3f %%", s.door);
  std::snprintf(a, sizeof a, "%.3f %% (waker)", s.waker);
  std::printf("%-50s door %.3f%% of a core, 18.2 Hz waker %.3f%%\n", figure, s.door, s.waker);
  bench::ReportRow(figure, q, a, s.waker > 0 ? s.door / s.waker : 0, "<= 1.2x the waker", s.door <= 1.2 * s.waker);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;

  // A local door: no drop files in its directory.
  char tmpl[] = "/tmp/quillon-idle-XXXXXX";
  if (!mkdtemp(tmpl)) bench::Die("mkdtemp");
  std::string local_dir = tmpl;
  Share local;
  {
    bench::RealDoor door(QUILLON_DOOR_BINARY, local_dir, false);
    if (!door.ScreenGot("hANDLE", 60)) bench::Die("the local form never came");
    usleep(500000);
    local = Measure(door.pid(), seconds);
    door.Stop();
  }
  bench::RemoveBoard(local_dir);

  std::string dir = bench::MakeBoard();
  Share remote;
  {
    bench::RealDoor door(QUILLON_DOOR_BINARY, dir, true);
    if (!bench::WaitFor(door.call, "\x1b[12;10H\x1b[0;37m", 60)) bench::Die("the remote form never came");
    usleep(500000);
    remote = Measure(door.pid(), seconds);
    door.Stop();
  }
  bench::RemoveBoard(dir);

  Report("Idle, real binary with its local screen, local", local);
  Report("Idle, real binary with its local screen, remote", remote);
  return 0;
}
