// The responsiveness check: a grace period on the system's tick count, then either the user
// break or one dispatched message.
#include "platform/responsiveness.h"

#include "core/error_state.h"
#include "core/front_end.h"
#include "platform/platform.h"

namespace {
bool responsiveStarted = false;
uint32_t responsiveStartTick = 0;
}  // namespace

void KeepResponsive() {
  uint32_t now = SysTickCount();
  if (!responsiveStarted) {
    responsiveStarted = true;
    responsiveStartTick = now;
  }
  // Unsigned difference, so a wrapping tick count still measures the grace correctly.
  if (now - responsiveStartTick <= 100) return;
  if (CurrentFrontEnd().cancelState != Running) EndProgram(kExitUserBreak);
  CurrentFrontEnd().PumpOneMessage();
}

void ResetKeepResponsive() { responsiveStarted = false; }
