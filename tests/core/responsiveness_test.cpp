// The responsiveness check: quiet during its grace, then a pumped message per call or the
// user break once the run is cancelled.
#include "core/responsiveness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/front_end.h"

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
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  KeepResponsive();
  KeepResponsive();
  EXPECT_EQ(frontEnd.pumps, 2);
}

TEST_F(KeepResponsiveTest, CancelAfterGraceEndsWithUserBreak) {
  KeepResponsive();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  frontEnd.cancelState = CancelRequested;
  EXPECT_EXIT(KeepResponsive(), testing::ExitedWithCode(255), "");
  frontEnd.cancelState = Closing;
  EXPECT_EXIT(KeepResponsive(), testing::ExitedWithCode(255), "");
}

}  // namespace
