// CPU time per byte a remote door spends showing a file to its caller
// (the file display, the local screen, the serial driver and the UART
// under it, telnet), measured inside the door process. Unlike the wall
// clock figures, a shared machine's pauses do not move it much.
//
// usage: serial_cpu [MEGABYTES [RUNS]]   (default 20, 3)
#include <time.h>

#include <algorithm>
#include <string>

#include "bench/remote_door.h"
#include "term/file_display.h"

namespace {

double CpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::string MakeText(std::size_t bytes) {
  std::string text;
  for (std::size_t n = 0; text.size() < bytes; ++n) text += bench::TextLine(n) + "\r\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::size_t(std::atol(argv[1])) : 20;
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::string dir = bench::MakeBoard();
  std::string text = MakeText(mb * 1000000);
  {
    std::FILE* f = std::fopen((dir + "/SHOW.TXT").c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) bench::Die("SHOW.TXT");
    std::fclose(f);
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) bench::Die("pipe");
  bench::Call call = bench::Connect([&](int fd) {
    close(pipe_fds[0]);
    bench::RunDoor(fd, dir, [&] {
      for (int r = 0; r < runs; ++r) {
        double t0 = CpuNow();
        DoorShowPaged("SHOW.TXT", false);
        double ns = (CpuNow() - t0) * 1e9 / double(text.size());
        if (write(pipe_fds[1], &ns, sizeof ns) != sizeof ns) bench::Die("write");
      }
    });
  });
  close(pipe_fds[1]);
  std::size_t total = 0;
  while (bench::ReadMore(call, 30)) {
    total += call.pending.size();
    call.pending.clear();
  }
  bench::Finish(call);
  double best = 1e18;
  double ns;
  while (read(pipe_fds[0], &ns, sizeof ns) == sizeof ns) {
    std::printf("  one showing: %.1f ns of the door's CPU per byte\n", ns);
    best = std::min(best, ns);
  }
  std::printf("serial_cpu: %zu bytes at the caller, best %.1f ns/byte (%.1f MB/s of CPU)\n", total, best,
              1e3 / best);
  bench::RemoveBoard(dir);
  return 0;
}
