// CPU used by a remote door that waits for a caller's key: the door sits in
// its key wait (carrier, keys, time slice, monitor on every pass) with a
// caller connected over loopback telnet who types nothing. Measures the door
// process's CPU time and wake-ups over the window. Budget: under 0.2% of one
// core.
//
// usage: remote_idle [SECONDS]   (default 30)
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench/remote_door.h"
#include "term/door_io.h"

namespace {

// CPU time of a process in seconds: nanoseconds from schedstat where the
// kernel has it, else the clock ticks of stat.
double CpuSeconds(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  if (sched >> ns && ns > 0) return double(ns) / 1e9;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) {
      stime = std::atoll(field.c_str());
      break;
    }
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Voluntary context switches: how often the process went to sleep.
long long Sleeps(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atoll(line.c_str() + 24);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  std::string dir = bench::MakeBoard();
  bench::Call call = bench::Connect([&](int fd) {
    bench::RunDoor(fd, dir, [] {
      DoorPrint("waiting\r\n");
      DoorWaitKey();
    });
  });
  if (!bench::WaitFor(call, "waiting\r\n")) {
    std::fprintf(stderr, "remote_idle: the door never reached its key wait\n");
    return 1;
  }
  double w0 = bench::Now(), c0 = CpuSeconds(call.pid);
  long long s0 = Sleeps(call.pid);
  while (bench::Now() - w0 < seconds) usleep(100000);
  double wall = bench::Now() - w0, cpu = CpuSeconds(call.pid) - c0;
  long long sleeps = Sleeps(call.pid) - s0;
  bench::Send(call, "x");
  while (bench::ReadMore(call, 10)) {
  }
  int level = bench::Finish(call);
  bench::RemoveBoard(dir);
  double share = 100.0 * cpu / wall;
  std::printf("remote door in its key wait: wall %.1f s  cpu %.4f s  = %.4f%% of one core (budget 0.2%%)  "
              "%.1f wake-ups/s  (door level %d)  %s\n",
              wall, cpu, share, double(sleeps) / wall, level, share < 0.2 ? "OK" : "OVER BUDGET");
  return share < 0.2 ? 0 : 1;
}
