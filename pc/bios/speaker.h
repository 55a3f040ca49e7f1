// The PC speaker, driven by timer channel 2: a tone at a frequency, or silence. This machine
// has no sound of its own; it keeps the speaker's state, so that a program's ticks are seen.
#pragma once

#include <cstdint>

namespace pc {

// Switches the speaker on at hz (a frequency of 0 is silence).
void Sound(uint16_t hz);
void NoSound();

// The frequency sounding now, 0 when silent, and how often it was switched on.
uint16_t SpeakerFrequency();
uint32_t SpeakerClicks();

void ResetSpeaker();

}  // namespace pc
