// PPM block headers: restart with order and memory, the escape byte, the coder's first bytes.
#include "unpack/ppm_model.h"

#include "core/error_state.h"

// Order is the low five bits plus one, and each step past 16 adds three: flags 0x12 give 19, and
// 0x1F gives 16 + 16 * 3 = 64.
int PpmModel::OrderFromFlags(uint32_t flags) {
  int order = int(flags & kOrderMask) + 1;
  if (order > 16) order = 16 + (order - 16) * 3;
  return order;
}

bool PpmModel::StartBlock(LzDecoder& decoder, int32_t* escape) {
  input_.decoder = &decoder;
  uint32_t flags = decoder.ReadInputByte();
  bool restart = (flags & kFlagRestart) != 0;
  uint32_t megabytes = 0;
  if (restart) {
    // The header's bytes come in a fixed order: flags, the memory size only on restart, then the
    // escape byte.
    megabytes = decoder.ReadInputByte();
  } else if (!model_.HasMemory()) {
    return false;
  }
  if (flags & kFlagEscape) *escape = int32_t(decoder.ReadInputByte());
  // The coder takes its four bytes here, before an order of 1 drops the model.
  coder_.Start(&input_);
  if (restart) {
    int order = OrderFromFlags(flags);
    if (order == 1) {
      model_.Release();
      return false;
    }
    // Size is megabytes + 1 MiB: byte 0 gives 1 MiB, 255 gives 256 MiB.
    if (!model_.Reserve((megabytes + 1) << 20)) ReportOutOfMemory();
    model_.Start(order);
  }
  return model_.HasContext();
}
