// The LZ decoder of the current method (versions 29 and 36): Huffman-coded literals and matches
// over a 4 MiB window, code tables sent per block, solid continuation from file to file.
// Blocks coded with the context model go through a PpmSource; filter records stop the file
// until filters are supported.
#pragma once

#include <cstdint>

#include "unpack/bit_reader.h"
#include "unpack/huffman_table.h"
#include "unpack/lz_tables.h"
#include "unpack/packed_stream.h"

class LzDecoder;

// The context model behind PPM blocks. It takes its bytes from the decoder's input through
// LzDecoder::ReadInputByte.
class PpmSource {
 public:
  virtual ~PpmSource() = default;
  // Reads a PPM block header at the current input byte; may replace *escape.
  virtual bool StartBlock(LzDecoder& decoder, int32_t* escape) = 0;
  // The next byte 0..255, or -1 when the data is inconsistent.
  virtual int32_t NextPpmByte() = 0;
};

enum class BlockKind { Lz, Ppm };

class LzDecoder {
 public:
  // InitDecoder: the window and the input buffer are allocated here (failure is fatal).
  explicit LzDecoder(PackedStream* stream);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Decodes one file or sub-block into Stream; versions other than 29 and 36 produce nothing.
  // Success is judged by the caller from the stream's size and CRC.
  void DecodeFile(int32_t version, bool solid);

  void ResetState(bool solid);
  bool RefillInput();
  bool BeginBlock();
  bool FinishBlock();
  void CopyMatch(uint32_t length, uint32_t distance);
  void DeliverRange(uint32_t start, uint32_t end);
  void DeliverClipped(const uint8_t* data, uint32_t size);
  void FlushWindow();
  // One input byte for the context model, refilling first near the buffer end; 0 once the
  // buffer is exhausted (only corrupt data gets there).
  uint32_t ReadInputByte();

  BitReader Input;
  PackedStream* Stream;
  PpmSource* ContextModel = nullptr;  // absent: a PPM block stops the file
  int32_t PpmEscape = 2;
  bool TablesValid = false;
  HuffmanTable MainTable;
  HuffmanTable DistanceTable;
  HuffmanTable LowDistanceTable;
  HuffmanTable RepeatLengthTable;
  HuffmanTable LevelTable;
  uint32_t RecentDistances[kRecentDistanceCount] = {};
  uint32_t PrevMatchDistance = 0;
  uint32_t PrevMatchLength = 0;
  uint32_t WritePos = 0;
  uint32_t FlushedPos = 0;
  int32_t InputFill = 0;
  int32_t RefillMark = 0;
  uint8_t PreviousLengths[kTableLengthsTotal] = {};
  BlockKind BlockMode = BlockKind::Lz;
  uint8_t* SlidingWindow = nullptr;
  int64_t ExpectedSize = 0;
  int64_t DeliveredSize = 0;
  uint32_t RepeatedLowBits = 0;
  int32_t LowRepeatsLeft = 0;

 private:
  enum class RunEnd { Stop, Return, ModeChanged };
  RunEnd DecodeLzBlocks();
  bool DecodePpmStep();
  void CopyMatchDelivering(uint32_t length, uint32_t distance);
  void ReadLevelLengths(uint8_t* lengths);
  bool ReadFilterRecordFromBits();
  bool ReadFilterRecordFromPpm();
};
