#include "kit/session/reset.h"

#include "kit/base/reset.h"
#include "kit/session/keys.h"
#include "kit/session/output.h"
#include "kit/session/startup.h"
#include "kit/session/state.h"
#include "kit/session/time_keeping.h"

namespace kit {

void ResetKit() {
  ResetSessionState();
  ResetKeys();
  ResetOutput();
  ResetStartup();
  ResetTimeKeeping();
  ResetKitBase();
}

}  // namespace kit
