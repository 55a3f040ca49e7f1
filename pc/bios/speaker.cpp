#include "pc/bios/speaker.h"

namespace pc {

namespace {

uint16_t frequency = 0;
uint32_t clicks = 0;

}  // namespace

void Sound(uint16_t hz) {
  frequency = hz;
  if (hz != 0) ++clicks;
}

void NoSound() {
  frequency = 0;
}

uint16_t SpeakerFrequency() {
  return frequency;
}

uint32_t SpeakerClicks() {
  return clicks;
}

void ResetSpeaker() {
  frequency = 0;
  clicks = 0;
}

}  // namespace pc
