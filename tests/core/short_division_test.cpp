// Division by a short divisor in 32-bit steps against the compiler's 64-bit division.
#include "core/short_division.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(ShortDivision, MatchesFullDivision) {
  const uint32_t divisors[] = {1, 2, 7, 10, 16, 60, 3600, 78125, 86400, 65536, 131071};
  std::vector<uint64_t> values = {0, 1, 0x7FFF, 0x8000, 0xFFFFFFFFu, 0x100000000ULL,
                                  0x7FFFFFFFFFFFFFFFULL, UINT64_MAX - 1, UINT64_MAX};
  std::mt19937_64 random(17);
  for (int i = 0; i < 20000; i++) values.push_back(random() >> (i % 64));
  for (uint32_t divisor : divisors) {
    for (uint64_t value : values) {
      uint32_t remainder = 0xDEADBEEF;
      uint64_t quotient = DivideShort(value, divisor, &remainder);
      ASSERT_EQ(value / divisor, quotient) << value << " / " << divisor;
      ASSERT_EQ(value % divisor, remainder) << value << " % " << divisor;
    }
  }
  // Every divisor the long division allows, on the largest value and a random one.
  for (uint32_t divisor = 1; divisor < (1u << 17); divisor++) {
    uint64_t value = random();
    uint32_t remainder;
    ASSERT_EQ(UINT64_MAX / divisor, DivideShort(UINT64_MAX, divisor, &remainder)) << divisor;
    ASSERT_EQ(UINT64_MAX % divisor, remainder) << divisor;
    ASSERT_EQ(value / divisor, DivideShort(value, divisor, &remainder)) << value << " / " << divisor;
    ASSERT_EQ(value % divisor, remainder) << value << " % " << divisor;
  }
}

}  // namespace
