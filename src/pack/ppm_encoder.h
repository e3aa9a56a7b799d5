// PPM blocks of the LZ stream: the block header, the data coded by the context model (the
// decoder's own model code) with the carry-less range encoder, and the escape commands that
// end the block (switch to an LZ block) or the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/ppm_context_model.h"

// Orders a block header can name: 2 to 16, then 19, 22, ... 64.
bool PpmOrderValid(int order);

enum class PpmBlockEnd : uint8_t { NextBlock, FileEnd };

class PpmEncoder {
 public:
  static constexpr int kDefaultOrder = 6;
  static constexpr int kDefaultMegabytes = 16;
  static constexpr int kMaxMegabytes = 256;

  // Order and model memory of the blocks that restart the model.
  void Configure(int order, int megabytes);
  // Forgets the model and the escape symbol: the next block restarts, as a non-solid file.
  void Reset();
  // Starts a file: a non-solid one restarts the model and the escape symbol as the decoder
  // does; a solid one continues them.
  void BeginFile(bool solid);
  // Appends one PPM block to out (at a byte boundary of the stream): the header, the data and
  // the command that ends it. False when the model memory cannot be had or the model fails.
  bool EncodeBlock(const uint8_t* data, size_t size, PpmBlockEnd end, std::vector<uint8_t>* out);
  // A whole file as one block.
  bool EncodeFile(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>* out) {
    BeginFile(solid);
    return EncodeBlock(data, size, PpmBlockEnd::FileEnd, out);
  }

  int32_t Escape() const { return escape_; }
  const PpmContextModel& Model() const { return model_; }

 private:
  PpmContextModel model_;
  int order_ = kDefaultOrder;
  int megabytes_ = kDefaultMegabytes;
  int32_t escape_ = 2;
  bool restartNext_ = true;
};
