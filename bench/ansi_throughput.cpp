// Throughput of the local ANSI emulator against libvterm as a yardstick.
//
// About 50 MB of code page 437 text, about a fifth of its bytes in cursor,
// erase and colour sequences, generated from a fixed seed, is fed in chunks
// of up to 255 bytes (as the door's output path hands it over) to AnsiWrite
// on a headless virtual PC, and the same bytes to libvterm with its screen
// layer on an 80x25 screen. The two take turns a few times and each side's
// best run counts, so a busy machine disturbs the figures less. Prints both
// rates in MB/s and their ratio.
//
//   ./bench/ansi_throughput [megabytes [runs]]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bios/bios.h"
#include "platform/core/core.h"
#include "term/ansi.h"

#ifdef QUILLON_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

constexpr std::size_t kChunk = 255;

// xorshift64: the same stream on every run.
struct Rng {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  std::uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return std::uint32_t(s >> 32);
  }
  int Below(int n) { return int(Next() % std::uint32_t(n)); }
};

// Printable bytes: ASCII, and the upper half from A0h on (box drawing,
// blocks, Greek), which both sides take as single glyphs.
char TextByte(Rng& r) {
  if (r.Below(8) == 0) return char(0xA0 + r.Below(0x5F));
  return char(0x20 + r.Below(0x5F));
}

void AppendNumber(std::string& s, int n) { s += std::to_string(n); }

// The kinds of sequence in the stream, weighted like a BBS screen's:
// mostly colour, then cursor moves, line erases now and then, and a screen
// erase about once per two kilobytes.
enum Kind { kColour, kMove, kGoto, kSaveRestore, kEraseLine, kEraseScreen };
struct Weighted {
  Kind kind;
  int weight;  // per 1000 sequences
};
constexpr Weighted kMix[] = {
    {kColour, 600}, {kMove, 200}, {kGoto, 50}, {kSaveRestore, 20}, {kEraseLine, 115}, {kEraseScreen, 15},
};

Kind PickKind(Rng& r) {
  int n = r.Below(1000);
  for (const Weighted& w : kMix) {
    if (n < w.weight) return w.kind;
    n -= w.weight;
  }
  return kColour;
}

void AppendSequence(std::string& s, Rng& r) {
  s += '\033';
  s += '[';
  switch (PickKind(r)) {
    case kColour: {
      int n = 1 + r.Below(3);
      for (int i = 0; i < n; ++i) {
        if (i) s += ';';
        switch (r.Below(4)) {
          case 0: AppendNumber(s, r.Below(2) ? 0 : 1); break;
          case 1: AppendNumber(s, 40 + r.Below(8)); break;
          default: AppendNumber(s, 30 + r.Below(8)); break;
        }
      }
      s += 'm';
      break;
    }
    case kMove:
      AppendNumber(s, 1 + r.Below(10));
      s += "ABCCCD"[r.Below(6)];  // forward moves stand in for spaces
      break;
    case kGoto:
      AppendNumber(s, 1 + r.Below(25));
      s += ';';
      AppendNumber(s, 1 + r.Below(80));
      s += 'H';
      break;
    case kSaveRestore:
      s += r.Below(2) ? "s" : "u";
      break;
    case kEraseLine:
      s += r.Below(2) ? "K" : (r.Below(2) ? "0K" : "1K");
      break;
    case kEraseScreen:
      s += r.Below(4) ? "2J" : (r.Below(2) ? "J" : (r.Below(2) ? "0J" : "1J"));
      break;
  }
}

std::string Generate(std::size_t bytes) {
  Rng r;
  std::string s;
  s.reserve(bytes + 64);
  std::size_t seq_bytes = 0;
  while (s.size() < bytes) {
    // Keep sequence bytes near a fifth of the whole.
    if (seq_bytes * 5 < s.size()) {
      std::size_t before = s.size();
      AppendSequence(s, r);
      seq_bytes += s.size() - before;
    } else {
      int run = 4 + r.Below(40);
      for (int i = 0; i < run; ++i) s += TextByte(r);
      if (r.Below(3) == 0) s += "\r\n";
    }
  }
  s.resize(bytes);
  std::printf("input: %zu bytes, %.1f%% in sequences\n", s.size(), 100.0 * double(seq_bytes) / double(s.size()));
  return s;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double RunEmulator(const std::string& data) {
  pc::Boot(pc::BootOptions{});
  pc::LocalConsole::Init();
  AnsiEmulatorReset();
  auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < data.size(); i += kChunk) {
    AnsiWrite(std::string_view(data).substr(i, kChunk));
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
#endif

}  // namespace

int main(int argc, char** argv) {
  const double mb = argc > 1 ? std::atof(argv[1]) : 50.0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string data = Generate(std::size_t(mb * 1e6));
  const double megabytes = double(data.size()) / 1e6;

  // The two take turns, so a machine that gets busier or quieter during
  // the measurement weighs on both alike; each side's best run counts.
  double emu = 0;
#ifdef QUILLON_HAVE_VTERM
  double vt = 0;
#endif
  for (int i = 0; i < runs; ++i) {
    double t = RunEmulator(data);
    if (i == 0 || t < emu) emu = t;
#ifdef QUILLON_HAVE_VTERM
    t = RunVterm(data);
    if (i == 0 || t < vt) vt = t;
#endif
  }
  std::printf("AnsiWrite: %.1f MB/s (best of %d: %.3f s)\n", megabytes / emu, runs, emu);
#ifdef QUILLON_HAVE_VTERM
  std::printf("libvterm:  %.1f MB/s (best of %d: %.3f s)\n", megabytes / vt, runs, vt);
  std::printf("ratio:     %.2fx (goal: at least 10x)\n", vt / emu);
  char q[32], a[32];
  std::snprintf(q, sizeof q, "%.1f MB/s", megabytes / emu);
  std::snprintf(a, sizeof a, "%.1f MB/s (libvterm)", megabytes / vt);
  std::printf("@row\tANSI emulator vs libvterm (ansi_throughput)\t%s\t%s\t%.2f\t>= 10x libvterm\t%s\n", q, a, vt / emu,
              vt / emu >= 10 ? "met" : "NOT MET");
#else
  std::printf("libvterm not found: no yardstick (install libvterm-dev)\n");
#endif
  return 0;
}
