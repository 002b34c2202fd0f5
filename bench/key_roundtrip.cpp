// A caller's keystroke to its echo, on loopback: the door edits a 255-cell
// field; the caller types a key, waits for it to come back, types the next.
// ESC ends a field every 200 keys and a fresh one is drawn. Every tenth key
// is followed by a Left arrow (its echo moves the cursor back), and each
// fresh field first gets the keys that echo nothing (NUL, Ctrl-A and a Left
// arrow in the first column) and then a key whose echo is timed from
// the first of them. In the same run, a plain program echoes single bytes
// on a loopback socket: its round trip is the yardstick. Prints the
// median, the 99th percentile and the worst of each.
//
// usage: key_roundtrip [KEYS]   (default 2000)
#include <algorithm>
#include <vector>

#include "bench/real_door.h"
#include "term/door_io.h"

namespace {

constexpr int kFieldWidth = 255;
constexpr int kKeysPerField = 200;

// What the door sends when a field starts: fill cells, then back to the
// first.
std::string FieldDrawn() {
  std::string s(kFieldWidth, '.');
  for (int i = 0; i < kFieldWidth; ++i) s += "\x1b[1D";
  return s;
}

struct Spread {
  double p50 = 0, p99 = 0, max = 0;
};

Spread SpreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))] * 1e3; };
  s.p50 = at(0.5);
  s.p99 = at(0.99);
  s.max = v.back() * 1e3;
  return s;
}

void Print(const char* what, std::size_t n, const Spread& s) {
  std::printf("%-52s %5zu: p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, n, s.p50, s.p99, s.max);
}

// One byte to a plain echoing program and back, `n` times.
std::vector<double> PlainRoundTrips(int n) {
  bench::Call echo = bench::Connect([](int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char b;
    while (read(fd, &b, 1) == 1) {
      if (write(fd, &b, 1) != 1) break;
    }
    close(fd);
    _exit(0);
  });
  std::vector<double> trips;
  for (int i = 0; i < n; ++i) {
    char b = char('a' + i % 26), got = 0;
    double t0 = bench::Now();
    if (write(echo.fd, &b, 1) != 1 || read(echo.fd, &got, 1) != 1) break;
    trips.push_back(bench::Now() - t0);
  }
  bench::Finish(echo);
  return trips;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::string dir = bench::MakeBoard();
  bench::Call call = bench::Connect([&](int fd) {
    bench::RunDoor(fd, dir, [] {
      for (;;) {
        pc::String text;
        DoorInputField(text, kFieldWidth, 1, 0, '.');
        if (text.view() == "Q") return;
      }
    });
  });

  std::vector<double> trips, cursor_trips, silent_trips;
  trips.reserve(std::size_t(keys));
  // A fresh field: the silent keys, then one that echoes.
  auto silent_then_key = [&] {
    double t0 = bench::Now();
    bench::Send(call, std::string("\0\x01\x1b[D", 5));
    bench::Send(call, "z");
    bool got = bench::WaitFor(call, "z", 10);
    silent_trips.push_back(bench::Now() - t0);
    return got;
  };
  bool ok = bench::WaitFor(call, FieldDrawn()) && silent_then_key();
  for (int i = 0; ok && i < keys; ++i) {
    if (i > 0 && i % kKeysPerField == 0) {
      bench::Send(call, "\x1b");
      ok = bench::WaitFor(call, FieldDrawn()) && silent_then_key();
      if (!ok) break;
    }
    std::string key(1, char('a' + i % 26));
    double t0 = bench::Now();
    bench::Send(call, key);
    ok = bench::WaitFor(call, key, 10);
    trips.push_back(bench::Now() - t0);
    if (ok && i % 10 == 5) {
      t0 = bench::Now();
      bench::Send(call, "\x1b[D");
      ok = bench::WaitFor(call, "\x1b[", 10) && bench::WaitFor(call, "D", 10);
      cursor_trips.push_back(bench::Now() - t0);
    }
  }
  if (ok) {
    // A last field with Q ends the door.
    bench::Send(call, "\x1b");
    bench::WaitFor(call, FieldDrawn());
    bench::Send(call, "Q\r");
    bench::WaitFor(call, "Q");
  }
  while (ok && bench::ReadMore(call, 10)) {
  }
  int level = bench::Finish(call);
  bench::RemoveBoard(dir);
  if (!ok || trips.empty()) {
    std::fprintf(stderr, "key_roundtrip: the door stopped answering after %zu keys\n", trips.size());
    return 1;
  }
  std::vector<double> plain = PlainRoundTrips(keys);
  Spread k = SpreadOf(trips), c = SpreadOf(cursor_trips), q = SpreadOf(silent_trips), r = SpreadOf(plain);
  Print("key round trip over loopback telnet", trips.size(), k);
  Print("Left arrow round trip", cursor_trips.size(), c);
  Print("NUL, Ctrl-A, Left at column 1, then a key", silent_trips.size(), q);
  Print("plain program's 1-byte echo on loopback", plain.size(), r);
  std::printf("(door level %d)\n", level);
  auto ms = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f ms", v);
    return std::string(b);
  };
  bench::ReportRow("Keystroke -> echo p99 (key_roundtrip)", ms(k.p99), ms(r.p99) + " (1-byte RTT)",
                   r.p99 > 0 ? k.p99 / r.p99 : 0, "<= 3x the RTT", k.p99 <= 3 * r.p99);
  bench::ReportRow("Cursor key -> echo p99", ms(c.p99), ms(r.p99) + " (1-byte RTT)", r.p99 > 0 ? c.p99 / r.p99 : 0,
                   "<= 5 ms", c.p99 <= 5);
  bench::ReportRow("Silent keys then a key -> its echo p99", ms(q.p99), ms(r.p99) + " (1-byte RTT)",
                   r.p99 > 0 ? q.p99 / r.p99 : 0, "<= 5 ms (no tick)", q.p99 <= 5);
  return 0;
}
