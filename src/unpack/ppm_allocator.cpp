// The context model's memory: size classes, free lists, glueing, and the block itself.
#include "unpack/ppm_allocator.h"

#include "platform/memory.h"

namespace {
// Bytes kept past the model's memory: a zeroed guard that never looks like a free block, then
// the unit that heads the glueing list.
constexpr uint32_t kTailBytes = 8 + PpmAllocator::kUnitSize;
// Glueing marks each free block with this stamp in its first two bytes, so a block can tell
// whether its neighbour is free.
constexpr uint16_t kFreeStamp = 0xFFFF;
}  // namespace

PpmAllocator::PpmAllocator() {
  // Size classes of 1, 2, 3, 4, 6, 8, 10, 12, 15, ..., 24, 28, ..., 128 units.
  int i = 0;
  uint32_t units = 1;
  for (; i < 4; i++, units += 1) index2Units_[i] = uint8_t(units);
  for (units++; i < 8; i++, units += 2) index2Units_[i] = uint8_t(units);
  for (units++; i < 12; i++, units += 3) index2Units_[i] = uint8_t(units);
  for (units++; i < kIndexCount; i++, units += 4) index2Units_[i] = uint8_t(units);
  int index = 0;
  // units2Index_[k] is the smallest class that holds k + 1 units, e.g. 5 units (k = 4) map to the
  // 6-unit class 4.
  for (uint32_t k = 0; k < kMaxUnits; k++) {
    if (index2Units_[index] < k + 1) index++;
    units2Index_[k] = uint8_t(index);
  }
}

PpmAllocator::~PpmAllocator() { Release(); }

bool PpmAllocator::Reserve(uint32_t size) {
  // The same size keeps the old block and its contents; Init is what empties it.
  if (size == size_ && base_ != nullptr) return true;
  Release();
  // The unit area and its guard end at `size`; round up to whole units past it.
  uint32_t allocated = size / kUnitSize * kUnitSize + kUnitSize + kTailBytes;
  base_ = static_cast<uint8_t*>(MemAllocLarge(allocated));
  if (base_ == nullptr) return false;
  size_ = size;
  MemFill(base_ + size, 0, allocated - size);
  sentinel_ = allocated - kUnitSize;
  heapEnd = size / kUnitSize * kUnitSize;
  return true;
}

void PpmAllocator::Release() {
  MemFree(base_);
  base_ = nullptr;
  size_ = 0;
}

void PpmAllocator::Init() {
  for (uint32_t& head : freeList_) head = 0;
  // Seven eighths of the memory, in whole units, form the unit area at the top.
  uint32_t unitArea = kUnitSize * (size_ / 8 / kUnitSize * 7);
  text = 0;
  unitsStart = size_ - unitArea;
  loUnit_ = unitsStart;
  hiUnit_ = size_;
  glueCount_ = 0;
  // The guard after the unit area is zeroed again, since the merge scan in GlueFreeBlocks reads
  // past the last block and must stop there.
  MemFill(base_ + size_, 0, 8);
}

// The tail beyond the new class is freed as one block or, when no class fits it, two; e.g. 8 units
// cut to 3 leave 5, freed as 4 units and 1 unit.
void PpmAllocator::SplitBlock(uint32_t block, int oldIndex, int newIndex) {
  uint32_t diff = uint32_t(index2Units_[oldIndex]) - index2Units_[newIndex];
  uint32_t p = block + index2Units_[newIndex] * kUnitSize;
  int i = units2Index_[diff - 1];
  if (index2Units_[i] != diff) {
    InsertNode(p, --i);
    p += index2Units_[i] * kUnitSize;
    diff -= index2Units_[i];
  }
  InsertNode(p, units2Index_[diff - 1]);
}

// Free blocks carry a stamp, their size in units and list links at +4 and +8 while glueing.
void PpmAllocator::GlueFreeBlocks() {
  // The spare unit past the end heads a circular doubly linked list (next at +4, previous at +8)
  // holding every free block during the glueing.
  const uint32_t head = sentinel_;
  auto next = [&](uint32_t b) { return Get32(b + 4); };
  auto prev = [&](uint32_t b) { return Get32(b + 8); };
  auto unlink = [&](uint32_t b) {
    Set32(prev(b) + 4, next(b));
    Set32(next(b) + 8, prev(b));
  };
  Set32(head + 4, head);
  Set32(head + 8, head);
  // Zeroing a byte of the untouched gap's first two bytes keeps it from reading as a free stamp,
  // so no block merges into the space between loUnit_ and hiUnit_.
  if (loUnit_ != hiUnit_) base_[loUnit_] = 0;
  for (int i = 0; i < kIndexCount; i++) {
    while (freeList_[i] != 0) {
      uint32_t b = RemoveNode(i);
      // Insert after the head.
      uint32_t first = next(head);
      Set32(b + 8, head);
      Set32(b + 4, first);
      Set32(first + 8, b);
      Set32(head + 4, b);
      Set16(b, kFreeStamp);
      Set16(b + 2, index2Units_[i]);
    }
  }
  // Each block swallows the stamped blocks that directly follow it, as long as the sum still fits
  // the 16-bit unit count.
  for (uint32_t b = next(head); b != head; b = next(b)) {
    for (;;) {
      uint32_t after = b + Get16(b + 2) * kUnitSize;
      if (Get16(after) != kFreeStamp) break;
      uint32_t merged = uint32_t(Get16(b + 2)) + Get16(after + 2);
      if (merged >= 0x10000) break;
      unlink(after);
      Set16(b + 2, uint16_t(merged));
    }
  }
  // Merged runs go back to the free lists as 128-unit blocks plus a remainder; a remainder between
  // classes loses at most 3 units to class rest − 1, which holds exactly rest units, e.g. 133
  // units become 128, then 4 and 1.
  for (uint32_t b; (b = next(head)) != head;) {
    unlink(b);
    uint32_t units = Get16(b + 2);
    for (; units > kMaxUnits; units -= kMaxUnits, b += kMaxUnits * kUnitSize)
      InsertNode(b, kIndexCount - 1);
    int i = units2Index_[units - 1];
    if (index2Units_[i] != units) {
      uint32_t rest = units - index2Units_[--i];
      InsertNode(b + (units - rest) * kUnitSize, int(rest) - 1);
    }
    InsertNode(b, i);
  }
}

uint32_t PpmAllocator::AllocUnitsSlowly(int index) {
  // Glueing runs only when glueCount_ is 0; it is then set to 255 and falls only when no larger
  // class has a block, so glueing returns after 255 such failures.
  if (glueCount_ == 0) {
    glueCount_ = 255;
    GlueFreeBlocks();
    if (freeList_[index] != 0) return RemoveNode(index);
  }
  int i = index;
  do {
    if (++i == kIndexCount) {
      glueCount_--;
      uint32_t bytes = index2Units_[index] * kUnitSize;
      // With no larger free block, units are taken below unitsStart, but only while the text stays
      // strictly below them; otherwise 0 means the memory is full.
      if (unitsStart - text > bytes) {
        unitsStart -= bytes;
        return unitsStart;
      }
      return 0;
    }
  } while (freeList_[i] == 0);
  uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint32_t PpmAllocator::AllocContext() {
  // Contexts take single units from the top of the untouched area, moving hiUnit_ down, while
  // AllocUnits moves loUnit_ up; the two meet in the middle.
  if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
  if (freeList_[0] != 0) return RemoveNode(0);
  return AllocUnitsSlowly(0);
}

uint32_t PpmAllocator::AllocUnits(uint32_t units) {
  // A request is rounded up to its class size, e.g. 5 units take a 6-unit block.
  int index = units2Index_[units - 1];
  if (freeList_[index] != 0) return RemoveNode(index);
  uint32_t block = loUnit_;
  uint32_t bytes = index2Units_[index] * kUnitSize;
  if (hiUnit_ - loUnit_ >= bytes) {
    loUnit_ += bytes;
    return block;
  }
  return AllocUnitsSlowly(index);
}

uint32_t PpmAllocator::ExpandUnits(uint32_t block, uint32_t units) {
  int i0 = units2Index_[units - 1];
  int i1 = units2Index_[units];
  // A block already has room when one more unit stays in the same class, e.g. 5 units in the
  // 6-unit class; otherwise the data move and the old block is freed, and on failure 0 is returned
  // with the old block kept.
  if (i0 == i1) return block;
  uint32_t grown = AllocUnits(units + 1);
  if (grown != 0) {
    MemCopy(base_ + grown, base_ + block, units * kUnitSize);
    InsertNode(block, i0);
  }
  return grown;
}

uint32_t PpmAllocator::ShrinkUnits(uint32_t block, uint32_t units, uint32_t newUnits) {
  int i0 = units2Index_[units - 1];
  int i1 = units2Index_[newUnits - 1];
  if (i0 == i1) return block;
  // A free block of the smaller class is preferred: the data move there and the whole old block is
  // freed; otherwise the block is cut in place.
  if (freeList_[i1] != 0) {
    uint32_t moved = RemoveNode(i1);
    MemCopy(base_ + moved, base_ + block, newUnits * kUnitSize);
    InsertNode(block, i0);
    return moved;
  }
  SplitBlock(block, i0, i1);
  return block;
}
