// The progress bar's position: plain ratios, counts beyond 32-bit products, and the limits.
#include "frontend/percent_done.h"

#include <gtest/gtest.h>

namespace {

struct PercentCase {
  uint32_t done;
  uint32_t total;
  uint32_t expected;
};

TEST(PercentDone, Table) {
  const PercentCase cases[] = {
      {600, 1000, 60},
      {0, 1000, 0},
      {1000, 1000, 100},
      {5, 0, 0},          // nothing to do yet
      {0, 0, 0},
      {1001, 1000, 100},  // more than announced
      {1, 3, 33},         // truncates
      {1000000, 1000000, 100},
      {999999, 4000000, 24},           // below the shift, still within 32 bits
      {3000000000u, 4000000000u, 75},  // done * 100 would overflow without the shift
      {4294967295u, 4294967295u, 100},
  };
  for (const PercentCase& c : cases)
    EXPECT_EQ(PercentDone(c.done, c.total), c.expected) << c.done << " of " << c.total;
}

}  // namespace
