// A growable array with the program's fixed growth rule (capacity + capacity/4 + 32).
// Elements are not initialised on growth; failure to grow ends the run ("Not enough memory").
#pragma once

#include <cstdint>

#include "core/error_state.h"
#include "platform/memory.h"

template <typename T>
class DynArray {
 public:
  DynArray() = default;
  explicit DynArray(int count) {
    if (count > 0) {
      if (static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T)) ReportOutOfMemory();
      data_ = static_cast<T*>(MemAlloc(sizeof(T) * static_cast<size_t>(count)));
      if (data_ == nullptr) ReportOutOfMemory();
      size_ = capacity_ = count;
    }
  }
  DynArray(const DynArray&) = delete;
  DynArray& operator=(const DynArray&) = delete;
  ~DynArray() { MemFree(data_); }

  void Grow(int count) {
    // Sizes are 32-bit; a request past that range (or past the address space once
    // multiplied by the element size) is as fatal as a refused allocation.
    int64_t wanted = static_cast<int64_t>(size_) + count;
    if (wanted > kMaxCount) ReportOutOfMemory();
    size_ = static_cast<int>(wanted);
    if (capacity_ >= size_) return;
    int64_t newCapacity = static_cast<int64_t>(capacity_) + capacity_ / 4 + 32;
    if (newCapacity < size_) newCapacity = size_;
    if (newCapacity > kMaxCount) newCapacity = kMaxCount;
    if (static_cast<uint64_t>(newCapacity) > SIZE_MAX / sizeof(T)) ReportOutOfMemory();
    T* grown = static_cast<T*>(MemRealloc(data_, sizeof(T) * static_cast<size_t>(newCapacity)));
    if (grown == nullptr) ReportOutOfMemory();
    data_ = grown;
    capacity_ = static_cast<int>(newCapacity);
  }
  void Resize(int count) {
    if (capacity_ < count)
      Grow(count - size_);
    else
      size_ = count;
  }
  void Append(const T& value) {
    Grow(1);
    data_[size_ - 1] = value;
  }
  void Clear() {
    MemFree(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }
  void Assign(const DynArray& other) {
    Clear();
    Resize(other.size_);
    if (other.size_ > 0) MemCopy(data_, other.data_, sizeof(T) * static_cast<size_t>(other.size_));
  }

  T* Data() { return data_; }
  const T* Data() const { return data_; }
  int Size() const { return size_; }
  int Capacity() const { return capacity_; }
  T& operator[](int index) { return data_[index]; }
  const T& operator[](int index) const { return data_[index]; }

 private:
  static constexpr int64_t kMaxCount = 0x7FFFFFFF;

  T* data_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};
