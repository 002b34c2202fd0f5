// The PC speaker: a tone on or off. The screen view turns each tone that
// starts into one ring of the terminal's bell.
#pragma once
#include <cstdint>

namespace pc {

void SpeakerOn(unsigned hz);
void SpeakerOff();
bool SpeakerSounding();
// How many tones have started since boot (tests read it).
unsigned SpeakerToneCount();
// The pitch of the tone sounding, or of the last one (tests read it).
unsigned SpeakerFrequency();
// The screen view asks whether a ring is due, and clears the request.
bool SpeakerTakeRing();

// Back to silence with nothing counted (Boot).
void SpeakerReset();
// Tests: the host's monotonic clock in microseconds that tells a new beep
// from the rest of a burst (nullptr: the real one).
void SpeakerUseHostClock(std::int64_t (*now_micros)());

}  // namespace pc
