// Filter definitions read from the packed stream, the queue of filter runs waiting for their
// window range, and the window flush that runs them and delivers the data.
#pragma once

#include <cstdint>

#include "platform/dyn_array.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_machine.h"

// Where flushed data goes: the decoder's delivery, clipped to the expected size for window
// ranges, whole for filter output.
class FilterSink {
 public:
  virtual ~FilterSink() = default;
  virtual void DeliverRange(uint32_t start, uint32_t end) = 0;
  virtual void DeliverFiltered(const uint8_t* data, uint32_t size) = 0;
  virtual int64_t DeliveredSize() const = 0;
};

struct FilterDefinition {
  FilterProgram Program;
  uint32_t UseCount = 0;
};

struct PendingFilter {
  uint32_t RangeStart = 0;
  uint32_t RangeLength = 0;
  uint32_t UseCount = 0;
  bool SkipNextFlush = false;
  FilterDefinition* Definition = nullptr;
  DynArray<uint8_t> ConstantBytes;
  uint32_t StartRegisters[7] = {};
  DynArray<uint8_t> GlobalImage;
};

class FilterQueue {
 public:
  // A stream defining more filters than this is taken as damaged.
  static constexpr int kMaxDefinitions = 1024;
  static constexpr int kMaxPending = 8192;

  FilterQueue() = default;
  ~FilterQueue();
  FilterQueue(const FilterQueue&) = delete;
  FilterQueue& operator=(const FilterQueue&) = delete;

  // One definition record: its first byte and body. False when it cannot be accepted.
  bool AddFilter(uint8_t first, const uint8_t* body, uint32_t length, uint32_t writePos,
                 uint32_t flushedPos);
  void ClearFilters();
  bool HasPending() const { return pendingCount_ > 0; }

  // Delivers the window from *flushedPos up to writePos, running every queued filter whose
  // range is complete; stops at the first one that is not.
  void FlushWindow(const uint8_t* window, uint32_t writePos, uint32_t* flushedPos,
                   FilterSink& sink);

  FilterMachine& Machine() { return machine_; }
  int DefinitionCount() const { return definitions_.Size(); }

 private:
  void RunPending(PendingFilter* p, int64_t delivered, const uint8_t** output,
                  uint32_t* outputLength);
  void FreePending(int slot);

  FilterMachine machine_;
  BitReader body_;
  DynArray<uint8_t> code_;  // byte code of a new definition, kept for its capacity
  DynArray<FilterDefinition*> definitions_;
  DynArray<PendingFilter*> pending_;
  DynArray<uint32_t> rememberedLengths_;
  uint32_t recentFilterNumber_ = 0;
  int pendingCount_ = 0;
};
