// The machine booted bare for a unit test: every module from its reset (pc::ResetMachine), no
// terminal, no line behind any port, the adapter of the video setting ("color:25", "mono:25",
// "color:50", ...) with its BIOS on 10h. Tests of the layers above add what they need. A header,
// so that the fuzzers, which link no test library, boot the same way.
#pragma once

#include <stdlib.h>

#include "pc/bios/video_bios.h"
#include "pc/core/settings.h"
#include "pc/machine.h"

namespace tests {

inline void BootVideoMachine(const char* video = "color:25") {
  pc::ResetMachine();
  setenv("QUILL_CONSOLE", "none", 1);
  setenv("QUILL_VIDEO", video, 1);
  for (const char* port : {"QUILL_COM1", "QUILL_COM2", "QUILL_COM3", "QUILL_COM4"}) {
    setenv(port, "none", 1);
  }
  pc::LoadMachineSettings();
  pc::InstallVideoBios();
}

}  // namespace tests
