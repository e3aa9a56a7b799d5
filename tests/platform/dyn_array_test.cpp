// The growable array and its fixed growth rule.
#include "platform/dyn_array.h"

#include <gtest/gtest.h>

#include <vector>

// Let a refused huge allocation come back as null under the address sanitizer too, so the
// program's own out-of-memory path is what the death test sees.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(DynArray, GrowsOneAtATimeAlongTheFixedRule) {
  DynArray<int32_t> array;
  std::vector<int> capacities;
  for (int i = 0; i < 300; i++) {
    int before = array.Capacity();
    array.Append(i);
    if (array.Capacity() != before) capacities.push_back(array.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int>{32, 72, 122, 184, 262, 359}));
  ASSERT_EQ(array.Size(), 300);
  for (int i = 0; i < 300; i++) ASSERT_EQ(array[i], i);  // contents survive reallocation
}

TEST(DynArray, GrowBeyondTheRuleTakesTheNeededSize) {
  DynArray<WideChar> array;
  array.Grow(0);
  EXPECT_EQ(array.Data(), nullptr);  // nothing allocated
  EXPECT_EQ(array.Capacity(), 0);
  array.Resize(100);
  EXPECT_EQ(array.Size(), 100);
  EXPECT_EQ(array.Capacity(), 100);  // 0 + 0 + 32 is too small
  array.Grow(1);
  EXPECT_EQ(array.Capacity(), 157);  // 100 + 25 + 32
  EXPECT_EQ(array.Size(), 101);
}

TEST(DynArray, ResizeDownKeepsTheMemory) {
  DynArray<unsigned char> array(50);
  EXPECT_EQ(array.Size(), 50);
  EXPECT_EQ(array.Capacity(), 50);
  for (int i = 0; i < 50; i++) array[i] = static_cast<unsigned char>(i);
  unsigned char* memory = array.Data();
  array.Resize(10);
  EXPECT_EQ(array.Size(), 10);
  EXPECT_EQ(array.Capacity(), 50);
  array.Resize(50);
  EXPECT_EQ(array.Data(), memory);  // no reallocation within the capacity
  EXPECT_EQ(array[49], 49);
}

TEST(DynArray, AssignCopiesAndClearFrees) {
  DynArray<int32_t> source;
  for (int i = 0; i < 40; i++) source.Append(i * 3);
  DynArray<int32_t> copy;
  copy.Append(99);
  copy.Assign(source);
  ASSERT_EQ(copy.Size(), 40);
  EXPECT_NE(copy.Data(), source.Data());
  for (int i = 0; i < 40; i++) EXPECT_EQ(copy[i], i * 3);
  copy.Clear();
  EXPECT_EQ(copy.Data(), nullptr);
  EXPECT_EQ(copy.Size(), 0);
  EXPECT_EQ(copy.Capacity(), 0);
  DynArray<int32_t> empty;
  copy.Assign(empty);
  EXPECT_EQ(copy.Size(), 0);
  DynArray<int32_t> none(0);
  EXPECT_EQ(none.Data(), nullptr);
}

struct Page {
  unsigned char bytes[65536];
};

TEST(DynArray, FailureToGrowIsTheMemoryError) {
  // 0x7FFF0000 pages of 64 KiB: beyond any address space (and beyond size_t on 32-bit
  // systems, where the byte count must not wrap into a small allocation).
  EXPECT_EXIT(
      {
        DynArray<Page> array;
        array.Grow(0x7FFF0000);
      },
      testing::ExitedWithCode(8), "");
  EXPECT_EXIT(
      {
        DynArray<Page> array;
        array.Grow(1);
        array.Grow(0x7FFFFFFF);  // the 32-bit size itself would overflow
      },
      testing::ExitedWithCode(8), "");
}

}  // namespace
