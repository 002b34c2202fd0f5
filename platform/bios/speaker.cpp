// The speaker keeps its state for the screen view, which rings the
// terminal's bell. Tones that follow each other closely (a beep made of two
// pitches, a sweep of a thousand 1 ms steps, a held key that beeps on every
// repeat) are one burst and ask for one ring.
#include <chrono>

#include "speaker.h"
#include "platform/core/types.h"

namespace pc {
namespace {

// A tone that starts within this long of the last speaker activity belongs
// to the burst already rung for.
constexpr std::int64_t kBurstGapMicros = 200000;

std::int64_t SteadyMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

struct SpeakerState {
  bool on = false;
  unsigned hz = 0;
  unsigned tones = 0;
  bool ring = false;
  bool any_activity = false;
  std::int64_t last_activity = 0;
};

SpeakerState g_speaker;
std::int64_t (*g_host_now)() = SteadyMicros;

}  // namespace

void SpeakerOn(unsigned hz) {
  std::int64_t now = g_host_now();
  bool in_burst = g_speaker.any_activity && (g_speaker.on || now - g_speaker.last_activity < kBurstGapMicros);
  if (!in_burst) g_speaker.ring = true;
  g_speaker.on = true;
  g_speaker.hz = hz;
  ++g_speaker.tones;
  g_speaker.any_activity = true;
  g_speaker.last_activity = now;
}

void SpeakerOff() {
  if (!g_speaker.on) return;
  g_speaker.on = false;
  g_speaker.last_activity = g_host_now();
}

bool SpeakerSounding() { return g_speaker.on; }
unsigned SpeakerToneCount() { return g_speaker.tones; }
unsigned SpeakerFrequency() { return g_speaker.hz; }

bool SpeakerTakeRing() {
  bool r = g_speaker.ring;
  g_speaker.ring = false;
  return r;
}

void SpeakerReset() { g_speaker = SpeakerState{}; }

void SpeakerUseHostClock(std::int64_t (*now_micros)()) { g_host_now = now_micros ? now_micros : SteadyMicros; }

}  // namespace pc
