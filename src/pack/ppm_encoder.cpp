// PPM block encoding over the shared context model.
#include "pack/ppm_encoder.h"

#include "pack/ppm_range_encoder.h"

namespace {
constexpr uint8_t kFlagPpmBlock = 0x80;
constexpr uint8_t kFlagRestart = 0x20;
constexpr uint8_t kFlagEscape = 0x40;
// Escape commands.
constexpr uint8_t kCommandNextBlock = 0;
constexpr uint8_t kCommandLiteralEscape = 1;
constexpr uint8_t kCommandFileEnd = 2;

// Orders 2 to 16 map to 1 to 15 directly, and the larger ones go in steps of three: 19 gives (19 -
// 16) / 3 + 15 = 16, and 64 gives 31.
uint8_t OrderBits(int order) { return uint8_t(order <= 16 ? order - 1 : (order - 16) / 3 + 15); }
}  // namespace

bool PpmOrderValid(int order) {
  return (order >= 2 && order <= 16) || (order > 16 && order <= 64 && (order - 16) % 3 == 0);
}

void PpmEncoder::Configure(int order, int megabytes) {
  order_ = order;
  megabytes_ = megabytes;
  // A new order or memory size marks the next block as a restart, because only a restart header
  // carries them and rebuilds the model with them.
  restartNext_ = true;
}

void PpmEncoder::Reset() {
  escape_ = 2;
  restartNext_ = true;
}

void PpmEncoder::BeginFile(bool solid) {
  // A solid file keeps the model only when the model already has a context; otherwise it restarts
  // as a non-solid file would.
  if (!solid || !model_.HasContext()) Reset();
}

bool PpmEncoder::EncodeBlock(const uint8_t* data, size_t size, PpmBlockEnd end,
                             std::vector<uint8_t>* out) {
  if (!PpmOrderValid(order_) || megabytes_ < 1 || megabytes_ > kMaxMegabytes) return false;
  // The rarest byte of the block serves as its escape symbol: each of its literals costs a
  // second symbol.
  size_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  // Starting from the current escape and taking only strictly smaller counts keeps it on a tie,
  // which saves the escape byte in the header. Otherwise the lowest byte value with the fewest
  // occurrences wins.
  int32_t escape = escape_;
  for (int b = 0; b < 256; b++)
    if (counts[b] < counts[escape]) escape = b;

  uint8_t flags = kFlagPpmBlock;
  const bool restart = restartNext_;
  if (restart) flags |= kFlagRestart | OrderBits(order_);
  if (escape != escape_) flags |= kFlagEscape;
  out->push_back(flags);
  // Megabytes 1 to 256 fit the byte as 0 to 255.
  if (restart) out->push_back(uint8_t(megabytes_ - 1));
  if (escape != escape_) out->push_back(uint8_t(escape));
  escape_ = escape;
  if (restart) {
    if (!model_.Reserve(uint32_t(megabytes_) << 20)) return false;
    model_.Start(order_);
    restartNext_ = false;
  }

  PpmRangeEncoder coder;
  coder.Start(out);
  bool ok = true;
  for (size_t i = 0; ok && i < size; i++) {
    ok = model_.EncodeSymbol(coder, data[i]);
    // A data byte equal to the escape is followed by the literal-escape command, so the decoder
    // reads it as data rather than as a command.
    if (ok && data[i] == escape) ok = model_.EncodeSymbol(coder, kCommandLiteralEscape);
  }
  if (ok) ok = model_.EncodeSymbol(coder, uint8_t(escape));
  if (ok) {
    ok = model_.EncodeSymbol(coder, end == PpmBlockEnd::FileEnd ? kCommandFileEnd
                                                                 : kCommandNextBlock);
  }
  coder.Flush();
  if (!ok || coder.Failed()) {
    // After any failure the model state is unknown, so the next block restarts it.
    restartNext_ = true;
    return false;
  }
  return true;
}
