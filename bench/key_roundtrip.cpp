// A caller's keystroke to its echo, on loopback: the door edits a 255-cell
// field; the caller types a key, waits for it to come back, types the next.
// ESC ends a field every 200 keys and a fresh one is drawn. Prints the
// median, the 99th percentile and the worst of the round trips.
//
// usage: key_roundtrip [KEYS]   (default 2000)
#include <algorithm>
#include <vector>

#include "bench/remote_door.h"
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

  std::vector<double> trips;
  trips.reserve(std::size_t(keys));
  bool ok = bench::WaitFor(call, FieldDrawn());
  for (int i = 0; ok && i < keys; ++i) {
    if (i > 0 && i % kKeysPerField == 0) {
      bench::Send(call, "\x1b");
      ok = bench::WaitFor(call, FieldDrawn());
      if (!ok) break;
    }
    std::string key(1, char('a' + i % 26));
    double t0 = bench::Now();
    bench::Send(call, key);
    ok = bench::WaitFor(call, key, 10);
    trips.push_back(bench::Now() - t0);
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
  std::sort(trips.begin(), trips.end());
  auto at = [&](double q) { return trips[std::min(trips.size() - 1, std::size_t(q * double(trips.size())))] * 1e3; };
  std::printf("key round trip over loopback telnet, %zu keys: p50 %.3f ms  p99 %.3f ms  max %.3f ms  (door level %d)\n",
              trips.size(), at(0.5), at(0.99), trips.back() * 1e3, level);
  return 0;
}
