// Throughput of the local ANSI emulator against libvterm as a yardstick,
// side by side on three kinds of input (bench/ansi_inputs.h):
//   - the stream: about 50 MB of code page 437 text, a fifth of its bytes
//     in cursor, erase and colour sequences (goal: at least 10x libvterm);
//   - art: 36 files drawn and saved the way the art editors did, each fed
//     over and over to about a megabyte (goal: at least 4x, all together);
//   - hand-drawn art: the .ans files Debian's ansilove package ships as its
//     examples, fed the same way (goal: at least 4x);
//   - a picture in 24-bit colour sequences (ESC[38;2;r;g;bm, 48;2).
// And no input may be slower than libvterm. The stream and the 24-bit
// picture also go through the parser's table alone (AnsiWritePlain), for
// the figure the fast path beside it is there to lift.
//
// Bytes go in chunks of up to 255 (as the door's output path hands them
// over) to AnsiWrite on a headless virtual PC, and to libvterm with its
// screen layer on an 80x25 screen. The two take turns a few times and each
// side's best run counts, so a busy machine disturbs the figures less.
//
//   ./bench/ansi_throughput [megabytes [runs]]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ansi_inputs.h"
#include "platform/bios/bios.h"
#include "platform/boot/boot.h"
#include "platform/core/core.h"
#include "term/ansi.h"

#ifdef QUILLON_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr std::size_t kChunk = 255;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// `write`: AnsiWrite, or AnsiWritePlain for the parser's table alone.
double RunEmulator(const std::string& data, void (*write)(std::string_view)) {
  pc::Boot(pc::BootOptions{});
  pc::LocalConsole::Init();
  AnsiEmulatorReset();
  auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < data.size(); i += kChunk) {
    write(std::string_view(data).substr(i, kChunk));
  }
  auto t1 = std::chrono::steady_clock::now();
  // Something of the screen is used, so nothing is optimised away.
  volatile pc::u8 last = pc::ScreenChar(79, 24);
  (void)last;
  pc::ShutdownMachine();
  return Seconds(t1 - t0);
}

#ifdef QUILLON_HAVE_VTERM
double RunVterm(const std::string& data) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < data.size(); i += kChunk) {
    std::size_t n = data.size() - i < kChunk ? data.size() - i : kChunk;
    vterm_input_write(vt, data.data() + i, n);
  }
  auto t1 = std::chrono::steady_clock::now();
  VTermScreenCell cell;
  vterm_screen_get_cell(screen, VTermPos{24, 79}, &cell);
  volatile std::uint32_t last = cell.chars[0];
  (void)last;
  vterm_free(vt);
  return Seconds(t1 - t0);
}
#else
double RunVterm(const std::string&) { return 0; }
#endif

// Best times of both sides on one input, taking turns.
struct Timing {
  double emu = 0, vt = 0, megabytes = 0;
  double Ratio() const { return emu > 0 ? vt / emu : 0; }
};

Timing Measure(const std::string& data, int runs, void (*write)(std::string_view) = AnsiWrite) {
  Timing t;
  t.megabytes = double(data.size()) / 1e6;
  for (int i = 0; i < runs; ++i) {
    const double e = RunEmulator(data, write);
    if (i == 0 || e < t.emu) t.emu = e;
    const double v = RunVterm(data);
    if (i == 0 || v < t.vt) t.vt = v;
  }
  return t;
}

// The input repeated to at least `bytes`, so that one run is long enough to time.
std::string Repeated(const std::string& one, std::size_t bytes) {
  std::string s;
  s.reserve(bytes + one.size());
  while (s.size() < bytes) s += one;
  return s;
}

void PrintRow(const char* figure, const Timing& t, double goal, const char* goal_text) {
  char q[32], a[48];
  std::snprintf(q, sizeof q, "%.1f MB/s", t.megabytes / t.emu);
  std::snprintf(a, sizeof a, "%.1f MB/s (libvterm)", t.megabytes / t.vt);
  std::printf("@row\t%s\t%s\t%s\t%.2f\t%s\t%s\n", figure, q, a, t.Ratio(), goal_text,
              t.Ratio() >= goal ? "met" : "NOT MET");
}

void PrintLine(const char* name, const Timing& t) {
  std::printf("%-16s %8.2f MB  emulator %7.1f MB/s  libvterm %6.1f MB/s  ratio %6.2fx\n", name, t.megabytes,
              t.megabytes / t.emu, t.megabytes / t.vt, t.Ratio());
}

}  // namespace

int main(int argc, char** argv) {
  const double mb = argc > 1 ? std::atof(argv[1]) : 50.0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
#ifndef QUILLON_HAVE_VTERM
  const Timing t = Measure(bench::Stream(std::size_t(mb * 1e6)), runs);
  std::printf("stream: %.1f MB/s\n", t.megabytes / t.emu);
  std::printf("libvterm not found: no yardstick (install libvterm-dev)\n");  // the reason bench/run shows
  return 0;
#else
  const std::string stream_bytes = bench::Stream(std::size_t(mb * 1e6));
  const Timing stream = Measure(stream_bytes, runs);
  PrintLine("stream", stream);
  // What the fast path is there for: the table alone is far from the goal.
  PrintLine("stream, table", Measure(stream_bytes, runs, AnsiWritePlain));

  // Each art file alone, repeated to about a fiftieth of the stream.
  const std::size_t art_bytes = std::size_t(mb * 1e6 / 50);
  Timing art, slowest;
  std::string slowest_name;
  for (const bench::ArtFile& f : bench::ArtSet()) {
    const Timing t = Measure(Repeated(f.bytes, art_bytes), runs);
    PrintLine(f.name.c_str(), t);
    art.emu += t.emu;
    art.vt += t.vt;
    art.megabytes += t.megabytes;
    if (slowest_name.empty() || t.Ratio() < slowest.Ratio()) {
      slowest = t;
      slowest_name = f.name;
    }
  }
  PrintLine("art, all files", art);

  // Art drawn by hand, as boards show it: the files Debian's ansilove
  // package ships as its examples (scripts/deps.sh installs it).
  Timing drawn;
  for (const bench::ArtFile& f : bench::ArtFiles(bench::kDrawnArtDir)) {
    const Timing t = Measure(Repeated(f.bytes, art_bytes), runs);
    PrintLine(f.name.c_str(), t);
    drawn.emu += t.emu;
    drawn.vt += t.vt;
    drawn.megabytes += t.megabytes;
    if (t.Ratio() < slowest.Ratio()) {
      slowest = t;
      slowest_name = f.name;
    }
  }
  if (drawn.megabytes > 0) PrintLine("drawn art, all", drawn);

  const std::string colour_bytes = Repeated(bench::TrueColour(50), art_bytes * 5);
  const Timing colour = Measure(colour_bytes, runs);
  PrintLine("24-bit colour", colour);
  PrintLine("24-bit, table", Measure(colour_bytes, runs, AnsiWritePlain));
  if (colour.Ratio() < slowest.Ratio()) {
    slowest = colour;
    slowest_name = "24-bit colour";
  }

  PrintRow("ANSI emulator vs libvterm, stream (ansi_throughput)", stream, 10, ">= 10x libvterm");
  PrintRow("ANSI emulator vs libvterm, 36 generated art files (ansi_throughput)", art, 4, ">= 4x libvterm");
  if (drawn.megabytes > 0) {
    PrintRow("ANSI emulator vs libvterm, hand-drawn art (ansi_throughput)", drawn, 4, ">= 4x libvterm");
  } else {
    std::printf("no hand-drawn art in %s (install ansilove)\n", bench::kDrawnArtDir);  // the reason bench/run shows
  }
  PrintRow("ANSI emulator vs libvterm, 24-bit colour (ansi_throughput)", colour, 1, ">= 1x libvterm");
  const std::string figure = "ANSI emulator vs libvterm, slowest input: " + slowest_name + " (ansi_throughput)";
  PrintRow(figure.c_str(), slowest, 1, ">= 1x libvterm");
  return 0;
#endif
}
