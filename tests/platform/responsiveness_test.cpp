// The responsiveness check: quiet during its grace, then a pumped message per call or the
// user break once the run is cancelled.
#include "platform/responsiveness.h"

#include <gtest/gtest.h>

#include "core/front_end.h"
#include "platform/platform.h"

namespace {

// Counts pumped messages and can request cancellation.
class CountingFrontEnd : public FrontEnd {
 public:
  void PumpOneMessage() override { pumps++; }
  int pumps = 0;
};

class KeepResponsiveTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallFrontEnd(&frontEnd);
    ResetKeepResponsive();
  }
  void TearDown() override { InstallFrontEnd(nullptr); }
  CountingFrontEnd frontEnd;
};

TEST_F(KeepResponsiveTest, QuietDuringGraceThenPumpsOnEveryCall) {
  frontEnd.cancelState = CancelRequested;  // not acted on during the grace either
  KeepResponsive();
  KeepResponsive();
  EXPECT_EQ(frontEnd.pumps, 0);
  frontEnd.cancelState = Running;
  SysSleep(150);
  KeepResponsive();
  KeepResponsive();
  EXPECT_EQ(frontEnd.pumps, 2);
}

TEST_F(KeepResponsiveTest, CancelAfterGraceEndsWithUserBreak) {
  KeepResponsive();
  SysSleep(150);
  frontEnd.cancelState = CancelRequested;
  EXPECT_EXIT(KeepResponsive(), testing::ExitedWithCode(255), "");
  frontEnd.cancelState = Closing;
  EXPECT_EXIT(KeepResponsive(), testing::ExitedWithCode(255), "");
}

}  // namespace
