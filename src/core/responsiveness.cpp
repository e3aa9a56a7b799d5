// The responsiveness check: a grace period measured on the monotonic clock, then either the
// user break or one dispatched message.
#include "core/responsiveness.h"

#include <chrono>

#include "core/error_state.h"
#include "core/front_end.h"

namespace {
bool responsiveStarted = false;
std::chrono::steady_clock::time_point responsiveStart;
}  // namespace

void KeepResponsive() {
  auto now = std::chrono::steady_clock::now();
  if (!responsiveStarted) {
    responsiveStarted = true;
    responsiveStart = now;
  }
  if (now - responsiveStart <= std::chrono::milliseconds(100)) return;
  if (CurrentFrontEnd().cancelState != Running) EndProgram(kExitUserBreak);
  CurrentFrontEnd().PumpOneMessage();
}

void ResetKeepResponsive() { responsiveStarted = false; }
