// CPU spent by a door that waits: 10 s through the multitasker call (int 15h
// AX=1000h, then int 2Fh AX=1680h, as the key wait does) and 10 s in a tight
// loop polling the BIOS tick counter. Prints the share of one core.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

double CpuSeconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

template <typename F>
void Measure(const char* what, double seconds, F&& step) {
  double w0 = WallSeconds(), c0 = CpuSeconds();
  long passes = 0;
  while (WallSeconds() - w0 < seconds) {
    step();
    ++passes;
  }
  double wall = WallSeconds() - w0, cpu = CpuSeconds() - c0;
  std::printf("%-34s wall %6.2f s  cpu %7.4f s  = %6.3f%% of one core  (%ld passes)\n", what, wall, cpu,
              100.0 * cpu / wall, passes);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  pc::BootOptions opts;
  opts.virtual_clock = false;
  opts.headless = true;
  pc::Boot(opts);

  Measure("multitasker call (15h, 2Fh)", seconds, [] {
    pc::Registers a;
    a.ax = 0x1000;
    pc::Intr(0x15, a);
    pc::Registers b;
    b.ax = 0x1680;
    pc::Intr(0x2F, b);
  });

  Measure("tight loop on the tick counter", seconds, [] {
    pc::u32 t = pc::Peek32(pc::kBdaTicks);
    while (pc::Peek32(pc::kBdaTicks) == t) {
    }
  });
  pc::ShutdownMachine();
  return 0;
}
