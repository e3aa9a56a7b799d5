// The context model's memory: one block holding a text area that grows upwards from the start
// and 12-byte units handed out in 38 size classes, with free lists and the glueing of freed
// blocks. Everything inside is addressed by 32-bit offsets from the block start (0 = none).
#pragma once

#include <cstdint>
#include <cstring>

class PpmAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kIndexCount = 38;
  static constexpr uint32_t kMaxUnits = 128;

  PpmAllocator();
  ~PpmAllocator();
  PpmAllocator(const PpmAllocator&) = delete;
  PpmAllocator& operator=(const PpmAllocator&) = delete;

  // Makes the block `size` bytes large, keeping it when it already is; false when the
  // memory cannot be had (the block is then released).
  bool Reserve(uint32_t size);
  void Release();
  uint32_t Size() const { return size_; }  // 0: no memory

  // Empties the block: no text, every unit free.
  void Init();

  uint32_t AllocContext();
  uint32_t AllocUnits(uint32_t units);
  // Grows a block of `units` by one unit (moving it when its class changes); 0 when full.
  uint32_t ExpandUnits(uint32_t block, uint32_t units);
  uint32_t ShrinkUnits(uint32_t block, uint32_t units, uint32_t newUnits);
  void FreeUnits(uint32_t block, uint32_t units) { InsertNode(block, units2Index_[units - 1]); }

  uint8_t* Base() const { return base_; }
  // The end of the text area; the model appends symbols here.
  uint32_t text = 0;
  // The lowest unit in use by the unit area; the text may not reach it.
  uint32_t unitsStart = 0;
  // The highest offset a context may have.
  uint32_t heapEnd = 0;

 private:
  uint32_t Get32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, base_ + at, 4);
    return v;
  }
  void Set32(uint32_t at, uint32_t v) { std::memcpy(base_ + at, &v, 4); }
  uint16_t Get16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, base_ + at, 2);
    return v;
  }
  void Set16(uint32_t at, uint16_t v) { std::memcpy(base_ + at, &v, 2); }

  void InsertNode(uint32_t block, int index) {
    Set32(block + 4, freeList_[index]);
    freeList_[index] = block;
  }
  uint32_t RemoveNode(int index) {
    uint32_t block = freeList_[index];
    freeList_[index] = Get32(block + 4);
    return block;
  }
  void SplitBlock(uint32_t block, int oldIndex, int newIndex);
  void GlueFreeBlocks();
  // When the class has no free block: glue, split a larger block, or take from the text side.
  uint32_t AllocUnitsSlowly(int index);

  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  uint32_t sentinel_ = 0;  // a spare unit past the end heading the list while glueing
  uint32_t loUnit_ = 0;
  uint32_t hiUnit_ = 0;
  int glueCount_ = 0;
  uint32_t freeList_[kIndexCount] = {};
  uint8_t index2Units_[kIndexCount];
  uint8_t units2Index_[kMaxUnits];
};
