// Filter records, the pending queue and the flush that runs filters over window ranges.
#include "unpack/filter_queue.h"

#include <new>

#include "platform/memory.h"
#include "unpack/lz_tables.h"

namespace {

constexpr uint32_t kMaxCodeSize = 0x10000;
constexpr uint32_t kMaxDataSize = 0x10000;
constexpr uint32_t kMaxConstantCopy = 0x2000;  // static data from 1 to this minus 1 bytes is kept

template <typename T>
T* Create() {
  void* p = MemAlloc(sizeof(T));
  if (p == nullptr) ReportOutOfMemory();
  return new (p) T();
}

template <typename T>
void Destroy(T* p) {
  if (p == nullptr) return;
  p->~T();
  MemFree(p);
}

// The body reader must not run past its buffer: a record that needs more is damaged.
bool BodyFits(const BitReader& reader, uint32_t more) {
  // The sum is taken in 64 bits so that a size read from the stream near 2^32 cannot wrap and pass
  // the check.
  return uint64_t(reader.ReadPos) + more <= uint64_t(BitReader::kBufferSize);
}

}  // namespace

FilterQueue::~FilterQueue() { ClearFilters(); }

// The count drops only for an occupied slot, so freeing an empty or already freed slot changes
// nothing.
void FilterQueue::FreePending(int slot) {
  if (pending_[slot] == nullptr) return;
  Destroy(pending_[slot]);
  pending_[slot] = nullptr;
  pendingCount_--;
}

void FilterQueue::ClearFilters() {
  for (int i = 0; i < pending_.Size(); i++) FreePending(i);
  for (int i = 0; i < definitions_.Size(); i++) Destroy(definitions_[i]);
  pending_.Clear();
  definitions_.Clear();
  rememberedLengths_.Clear();
  recentFilterNumber_ = 0;
  pendingCount_ = 0;
}

bool FilterQueue::AddFilter(uint8_t first, const uint8_t* body, uint32_t length,
                            uint32_t writePos, uint32_t flushedPos) {
  BitReader& in = body_;
  // A body longer than the reader's buffer is cut to fit; any read past the buffer then fails
  // BodyFits and rejects the record.
  uint32_t copied = length < uint32_t(BitReader::kBufferSize) ? length : BitReader::kBufferSize;
  if (copied > 0) MemCopy(in.Buffer, body, copied);
  // Reads past the body find zeros, as in a fresh reader.
  MemFill(in.Buffer + copied, 0, BitReader::kBufferSize + BitReader::kSpareBytes - copied);
  in.Rewind();
  machine_.Prepare();

  // Without flag 0x80 the record reuses the most recent filter number. With it, a read value of 0
  // clears every definition and starts again at 0, and any other value v names filter v - 1 (v = 3
  // gives filter 2).
  uint32_t number = recentFilterNumber_;
  if (first & 0x80) {
    uint32_t v = ReadVarNumber(in);
    if (v == 0) {
      ClearFilters();
      number = 0;
    } else {
      number = v - 1;
    }
  }
  // A number equal to the definition count opens a new definition; anything above it is rejected.
  // With 2 definitions, number 2 is new and number 3 fails.
  if (number > uint32_t(definitions_.Size()) || number > uint32_t(rememberedLengths_.Size()))
    return false;
  recentFilterNumber_ = number;
  const bool isNew = number == uint32_t(definitions_.Size());
  if (isNew && definitions_.Size() >= kMaxDefinitions) return false;
  if (pendingCount_ >= kMaxPending) return false;
  FilterDefinition* definition;
  if (isNew) {
    definition = Create<FilterDefinition>();
    // Until its code is read, a definition hands blocks through.
    definition->Program.Commands.Append(FilterCommand());
    definitions_.Append(definition);
    rememberedLengths_.Append(0);
  } else {
    definition = definitions_[int(number)];
    // Each reuse of a definition raises its UseCount; a new one starts at 0. The pending filter
    // copies the value and writes it to the global image.
    definition->UseCount++;
  }

  PendingFilter* p = Create<PendingFilter>();
  p->Definition = definition;
  p->GlobalImage.Resize(int(kFilterFixedGlobalSize));
  MemFill(p->GlobalImage.Data(), 0, kFilterFixedGlobalSize);
  // The live entries are compacted to the front in their order and the new filter goes right after
  // them, so the queue stays in arrival order. For example, [A, null, B] becomes [A, B, p].
  int to = 0;
  for (int i = 0; i < pending_.Size(); i++) {
    if (pending_[i] != nullptr) pending_[to++] = pending_[i];
  }
  for (int i = to; i < pending_.Size(); i++) pending_[i] = nullptr;
  if (to == pending_.Size()) pending_.Append(nullptr);
  pending_[to] = p;
  pendingCount_++;
  p->UseCount = definition->UseCount;

  uint32_t start = ReadVarNumber(in);
  // The start is relative to the write position; flag 0x40 adds 258. With writePos 1000, a read 5
  // with the flag gives RangeStart 1263.
  if (first & 0x40) start += 258;
  p->RangeStart = (start + writePos) & kWindowMask;
  // Without flag 0x20 the length from this number's previous record is used. The value is stored
  // back either way.
  p->RangeLength = (first & 0x20) ? ReadVarNumber(in) : rememberedLengths_[int(number)];
  rememberedLengths_[int(number)] = p->RangeLength;
  // A start at or beyond the distance from writePos forward to flushedPos lies past the data the
  // next flush can reach. The filter is therefore left alone once.
  p->SkipNextFlush =
      flushedPos != writePos && start >= ((flushedPos - writePos) & kWindowMask);

  uint32_t* r = p->StartRegisters;
  r[3] = kFilterGlobalAddress;
  r[4] = p->RangeLength;
  r[5] = p->UseCount;
  // The 7-bit mask picks which of registers 0 to 6 the stream sets. Register 6 is replaced at run
  // time by the delivered size.
  if (first & 0x10) {
    uint32_t mask = in.ReadBits(7);
    for (int i = 0; i < 7; i++)
      if (mask & (1u << i)) r[i] = ReadVarNumber(in);
  }
  if (!BodyFits(in, 0)) return false;

  if (isNew) {
    uint32_t codeSize = ReadVarNumber(in);
    // Byte code is 1 to 0xFFFF bytes. CompileFilter replaces the placeholder command list.
    if (codeSize >= kMaxCodeSize || codeSize == 0 || !BodyFits(in, codeSize + 1)) return false;
    code_.Resize(int(codeSize));
    uint8_t* code = code_.Data();
    for (uint32_t i = 0; i < codeSize; i++) code[i] = uint8_t(in.ReadBits(8));
    machine_.CompileFilter(code, codeSize, &definition->Program);
  }

  const DynArray<uint8_t>& constants = definition->Program.ConstantBytes;
  if (constants.Size() > 0 && uint32_t(constants.Size()) < kMaxConstantCopy)
    p->ConstantBytes.Assign(constants);

  uint8_t* image = p->GlobalImage.Data();
  // The first seven words of the fixed area hold the start registers. The delivered-size fields
  // are filled later, in RunPending.
  for (int i = 0; i < 7; i++) WriteLe32(image + 4 * i, r[i]);
  WriteLe32(image + kGlobalBlockLength, p->RangeLength);
  WriteLe32(image + kGlobalUseCount, p->UseCount);

  // Flag 0x08 appends stream data after the 64 fixed bytes.
  if (first & 0x08) {
    uint32_t dataSize = ReadVarNumber(in);
    if (dataSize >= kMaxDataSize || !BodyFits(in, dataSize + 1)) return false;
    p->GlobalImage.Resize(int(kFilterFixedGlobalSize + dataSize));
    uint8_t* data = p->GlobalImage.Data() + kFilterFixedGlobalSize;
    for (uint32_t i = 0; i < dataSize; i++) data[i] = uint8_t(in.ReadBits(8));
  }
  return true;
}

void FilterQueue::RunPending(PendingFilter* p, int64_t delivered, const uint8_t** output,
                             uint32_t* outputLength) {
  FilterRun run;
  for (int i = 0; i < 7; i++) run.StartRegisters[i] = p->StartRegisters[i];
  run.StartRegisters[6] = uint32_t(delivered);
  uint8_t* image = p->GlobalImage.Data();
  WriteLe32(image + kGlobalDeliveredLow, uint32_t(delivered));
  WriteLe32(image + kGlobalDeliveredHigh, uint32_t(uint64_t(delivered) >> 32));
  run.GlobalData = image;
  run.GlobalSize = uint32_t(p->GlobalImage.Size());
  run.ConstantData = p->ConstantBytes.Data();
  run.ConstantSize = uint32_t(p->ConstantBytes.Size());
  run.Commands = p->Definition->Program.Commands.Data();
  run.CommandCount = p->Definition->Program.Commands.Size();
  machine_.RunFilter(run, output, outputLength);
}

void FilterQueue::FlushWindow(const uint8_t* window, uint32_t writePos, uint32_t* flushedPos,
                              FilterSink& sink) {
  // border marks how far delivery has got; avail counts the bytes from there up to writePos.
  uint32_t border = *flushedPos;
  uint32_t avail = (writePos - border) & kWindowMask;
  for (int i = 0; i < pending_.Size(); i++) {
    PendingFilter* p = pending_[i];
    if (p == nullptr) continue;
    if (p->SkipNextFlush) {
      p->SkipNextFlush = false;
      continue;
    }
    // A range starting outside [border, writePos) is not reached yet; later filters are still
    // tried.
    if (((p->RangeStart - border) & kWindowMask) >= avail) continue;
    if (border != p->RangeStart) {
      sink.DeliverRange(border, p->RangeStart);
      border = p->RangeStart;
      avail = (writePos - border) & kWindowMask;
    }
    // When a range is incomplete, flushing stops at its start, which holds back all later
    // delivery. Flags are cleared so every waiting filter is considered next time.
    if (p->RangeLength > avail) {
      for (int j = i; j < pending_.Size(); j++)
        if (pending_[j] != nullptr) pending_[j]->SkipNextFlush = false;
      *flushedPos = border;
      return;
    }
    const uint32_t start = p->RangeStart;
    const uint32_t end = (start + p->RangeLength) & kWindowMask;
    // end == 0 means the range ends exactly at the window end and needs one load. Otherwise it
    // wraps: a start 10 bytes before the end with length 30 loads 10 bytes, then 20 from the
    // window start.
    if (start < end || end == 0) {
      machine_.LoadMemory(0, window + start, p->RangeLength);
    } else {
      uint32_t tail = kWindowSize - start;
      machine_.LoadMemory(0, window + start, tail);
      machine_.LoadMemory(tail, window, end);
    }
    const int64_t delivered = sink.DeliveredSize();
    const uint8_t* output;
    uint32_t outputLength;
    RunPending(p, delivered, &output, &outputLength);
    FreePending(i);
    // Filters queued one after the other on the same data take the previous output.
    while (i + 1 < pending_.Size()) {
      PendingFilter* q = pending_[i + 1];
      if (q == nullptr || q->RangeStart != start || q->RangeLength != outputLength ||
          q->SkipNextFlush)
        break;
      machine_.LoadMemory(0, output, outputLength);
      RunPending(q, delivered, &output, &outputLength);
      i++;
      FreePending(i);
    }
    // Only the last output of a chain is delivered; the range's window bytes are passed over.
    sink.DeliverFiltered(output, outputLength);
    border = end;
    avail = (writePos - border) & kWindowMask;
  }
  // Whatever follows the last filtered range goes out unfiltered.
  sink.DeliverRange(border, writePos);
  *flushedPos = writePos;
}
