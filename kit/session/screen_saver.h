// The screen saver: after a stretch of idle minutes the console shows a big clock instead of the
// screen, until a key is pressed; a blind caller also hears the time on the hour and half hour.
// GetKey starts it when saver_enabled is set, which neither program does.
#pragma once

#include "kit/session/output.h"

namespace kit {

// Runs until a key other than 0 comes (that key is used up) or the session ends.
void ScreenSaver();
// True while the screen saver shows.
extern bool in_saver;

// How the screen saver waits its second after telling a blind caller that it starts. A
// procedure variable, so that tests need not wait.
extern DelayProcedure saver_wait;

void ResetScreenSaver();

}  // namespace kit
