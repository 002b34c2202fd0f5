// Output to a caller on loopback: 1 MB of text printed line by line through
// DoorPrintLn by a remote door (pipe codes, macros, the local screen and the
// serial path with telnet), and, in the same run, the same bytes written to
// a socket line by line by a plain program. The caller reads as fast as the
// connection gives; each figure runs from the first byte he gets to the end
// of the connection, and the bytes are checked. Each side runs RUNS times
// and its figure is its best run (every run is printed), as a shared
// machine's pauses land on either side.
//
// usage: remote_throughput [MEGABYTES [RUNS]]   (default 1, 3)
#include <algorithm>
#include <string>
#include <vector>

#include "bench/remote_door.h"
#include "term/door_io.h"

namespace {

// Lines of 78 characters; DoorPrintLn adds CR LF.
std::vector<std::string> MakeText(std::size_t bytes) {
  std::vector<std::string> lines;
  for (std::size_t total = 0, n = 0; total < bytes; ++n) {
    lines.push_back(bench::TextLine(n));
    total += lines.back().size() + 2;
  }
  return lines;
}

using bench::Best;
using bench::Rate;
using Figure = bench::Transfer;

// Reads the whole stream: from its first data byte (after `marker`) to its
// end.
Figure Receive(bench::Call& call, const std::string& marker, const std::string& want) {
  Figure f;
  if (!bench::WaitFor(call, marker, 30)) return f;
  double t0 = bench::Now();
  std::string got = call.pending;
  call.pending.clear();
  while (bench::ReadMore(call, 30)) {
    got += call.pending;
    call.pending.clear();
  }
  f.seconds = bench::Now() - t0;
  f.bytes = got.size();
  f.intact = got == want;
  f.level = bench::Finish(call);
  return f;
}

constexpr auto Print = bench::PrintTransfer;

Figure DoorRun(const std::vector<std::string>& lines, const std::string& marker, const std::string& want) {
  std::string dir = bench::MakeBoard();
  bench::Call door = bench::Connect([&](int fd) {
    bench::RunDoor(fd, dir, [&] {
      // Nothing to expand in the text: the switches stay as a door has them.
      DoorPrint(marker);
      for (const std::string& l : lines) DoorPrintLn(l);
    });
  });
  Figure f = Receive(door, marker, want);
  bench::RemoveBoard(dir);
  return f;
}

Figure PlainRun(const std::vector<std::string>& lines, const std::string& marker, const std::string& want) {
  bench::Call plain = bench::Connect([&](int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string first = marker;
    if (write(fd, first.data(), first.size()) < 0) _exit(1);
    for (const std::string& l : lines) {
      std::string s = l + "\r\n";
      for (std::size_t off = 0; off < s.size();) {
        ssize_t w = write(fd, s.data() + off, s.size() - off);
        if (w <= 0) _exit(1);
        off += std::size_t(w);
      }
    }
    close(fd);
    _exit(0);
  });
  return Receive(plain, marker, want);
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<std::string> lines = MakeText(std::size_t(megabytes * 1e6));
  std::string want;
  for (const std::string& l : lines) want += l + "\r\n";
  const std::string marker = "start\r\n";

  std::vector<Figure> door_runs, plain_runs;
  for (int r = 0; r < runs; ++r) {
    door_runs.push_back(DoorRun(lines, marker, want));
    plain_runs.push_back(PlainRun(lines, marker, want));
    Print("  DoorPrintLn, one run", door_runs.back());
    Print("  plain writer, one run", plain_runs.back());
  }
  Figure through_door = Best(door_runs);
  Figure plain_write = Best(plain_runs);

  Print("DoorPrintLn by a remote door (telnet, fd:N)", through_door);
  Print("plain write() per line to a socket", plain_write);
  if (through_door.seconds > 0 && plain_write.seconds > 0)
    std::printf("the door takes %.1f times as long as the plain program (door level %d)\n",
                through_door.seconds / plain_write.seconds, through_door.level);
  double q = Rate(through_door), a = Rate(plain_write);
  std::printf("@row\tOutput, DoorPrintLn of %.0f MB (remote_throughput)\t%.2f MB/s\t%.2f MB/s (plain writer)\t%.2f\t"
              ">= 11.5 MB/s and >= 0.5x the plain writer\t%s\n",
              megabytes, q, a, a > 0 ? q / a : 0.0, through_door.intact && q >= 11.5 && q >= a / 2 ? "met" : "NOT MET");
  return through_door.intact && plain_write.intact ? 0 : 1;
}
