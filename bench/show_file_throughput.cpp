// Output to a caller on loopback through the real door: the door binary in
// a pseudo terminal (its local screen drawn there and read as a terminal
// would), its caller on COM1 over telnet (fd:N), and the sysop showing the
// caller a file of MEGABYTES with Alt-T. In the same run, a plain program
// writes the same bytes line by line to a socket. The caller reads as fast
// as the connection gives; each figure runs from the file's first line to
// its last at the caller, and the bytes are checked. The door shows the
// file RUNS times in one call and the plain program writes it RUNS times;
// each figure is the best of its runs, as a shared machine's pauses land on
// either side.
//
// usage: show_file_throughput [MEGABYTES [RUNS]]   (default 5, 3)
#include <algorithm>
#include <string>
#include <vector>

#include "bench/real_door.h"

namespace {

const std::string kFirst = "first line of the file\r\n";
const std::string kLast = "last line of the file\r\n";

std::string MakeText(std::size_t bytes) {
  std::string text = kFirst;
  for (std::size_t n = 0; text.size() < bytes; ++n) text += bench::TextLine(n) + "\r\n";
  return text + kLast;
}

using bench::Best;
using bench::Rate;
using Figure = bench::Transfer;

// From the first line's arrival to the last line's.
Figure Receive(bench::Call& call, const std::string& want) {
  Figure f;
  if (!bench::WaitFor(call, kFirst, 60)) return f;
  double t0 = bench::Now();
  std::string got = kFirst + call.pending;
  call.pending.clear();
  while (got.size() < want.size() || got.compare(got.size() - kLast.size(), kLast.size(), kLast) != 0) {
    if (!bench::ReadMore(call, 30)) break;
    got += call.pending;
    call.pending.clear();
    if (got.size() > want.size() + 4096) break;
  }
  f.seconds = bench::Now() - t0;
  if (got.size() > want.size()) got.resize(want.size());
  f.bytes = got.size();
  f.intact = got == want;
  return f;
}

constexpr auto Print = bench::PrintTransfer;

// The same bytes written line by line to a socket by a plain program.
Figure PlainRun(const std::string& text) {
  bench::Call plain = bench::Connect([&](int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      end = end == std::string::npos ? text.size() : end + 2;
      for (std::size_t off = at; off < end;) {
        ssize_t w = write(fd, text.data() + off, end - off);
        if (w <= 0) _exit(1);
        off += std::size_t(w);
      }
      at = end;
    }
    close(fd);
    _exit(0);
  });
  Figure f = Receive(plain, text);
  bench::Finish(plain);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 5.0;
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::string text = MakeText(std::size_t(megabytes * 1e6));
  std::string dir = bench::MakeBoard();
  {
    std::FILE* f = std::fopen((dir + "/BIG.TXT").c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) bench::Die("BIG.TXT");
    std::fclose(f);
  }

  std::vector<Figure> door_runs, plain_runs;
  {
    bench::RealDoor door(QUILLON_DOOR_BINARY, dir, true);
    // The form is up when its first field is offered.
    if (!bench::WaitFor(door.call, "\x1b[12;10H\x1b[0;37m", 60)) bench::Die("the form never came");
    for (int run = 0; run < runs; ++run) {
      door.Type("\x1bt");
      if (!door.ScreenGot("Enter path")) bench::Die("Alt-T gave no prompt");
      door.Type("BIG.TXT\r");
      door_runs.push_back(Receive(door.call, text));
      Print("  Alt-T, one run", door_runs.back());
    }
    door.Stop();
  }
  bench::RemoveBoard(dir);

  for (int run = 0; run < runs; ++run) {
    plain_runs.push_back(PlainRun(text));
    Print("  plain writer, one run", plain_runs.back());
  }
  Figure door_figure = Best(door_runs), plain_figure = Best(plain_runs);

  Print("Alt-T of a file by the real door (telnet, fd:N)", door_figure);
  Print("plain write() per line to a socket", plain_figure);
  double q = Rate(door_figure), a = Rate(plain_figure);
  char qs[64], as[64];
  std::snprintf(qs, sizeof qs, "%.2f MB/s", q);
  std::snprintf(as, sizeof as, "%.2f MB/s", a);
  bench::ReportRow("Output, real door, Alt-T of a " + std::to_string(int(megabytes)) + " MB file", qs, as,
                   a > 0 ? q / a : 0, ">= 11.5 MB/s and >= 0.5x the plain writer",
                   door_figure.intact && q >= 11.5 && q >= a / 2);
  return door_figure.intact && plain_figure.intact ? 0 : 1;
}
