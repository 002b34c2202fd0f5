// The PC speaker: a tone on or off. The screen view turns each tone that
// starts into one ring of the terminal's bell.
#pragma once

namespace pc {

void SpeakerOn(unsigned hz);
void SpeakerOff();
bool SpeakerSounding();
// How many tones have started since boot (tests read it).
unsigned SpeakerToneCount();
// The screen view asks whether a ring is due, and clears the request.
bool SpeakerTakeRing();

}  // namespace pc
