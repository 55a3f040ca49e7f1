/*
 * Puts the session modules back to their start values first and the base layer last; the door's
 * build also resets its door data and virtual heap in between, which the viewer's build leaves
 * out.
 */
#include "kit/session/reset.h"

#include "kit/base/reset.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/screen_saver.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "kit/session/status_line.h"
#include "kit/session/time_keeping.h"
#if !QUILL_KIT_VIEWER
#include "kit/session/door_info.h"
#include "vheap/reset.h"
#endif

namespace kit {

void ResetKit() {
  ResetSessionState();
  ResetKeys();
  ResetOutput();
  ResetScreenSaver();
  ResetStatusLine();
  ResetStartup();
  ResetTimeKeeping();
#if !QUILL_KIT_VIEWER
  ResetDoorInfo();
  vheap::ResetVirtualHeap();  // the door's memory manager, between the session and the base
#endif
  ResetKitBase();
}

}  // namespace kit
