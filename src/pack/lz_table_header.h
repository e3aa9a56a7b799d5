// Code-table header of an LZ block: the code lengths of the four tables, sent plainly or as
// changes to the previous set, through the level code that makes them smallest.
#pragma once

#include <cstdint>

#include "pack/bit_writer.h"
#include "unpack/lz_tables.h"

// How a block's code tables are sent.
enum class LzTableMode : uint8_t {
  Auto,   // whichever of Fresh and Delta is smaller
  Fresh,  // plain code lengths
  Delta,  // each length as a change to the previous table set
  Keep,   // no header: the tables of the previous solid file go on (first block of a file only)
};

class LzTableHeader {
 public:
  LzTableHeader() { Reset(); }

  // The previous table set becomes all zero, as at the start of a stream.
  void Reset();

  // Writes the header of a block with the given lengths (kTableLengthsTotal of them) in mode
  // Auto, Fresh or Delta; the lengths become the previous set. Returns true when they went as
  // changes to the previous set.
  bool Write(const uint8_t* lengths, LzTableMode mode, BitWriter* writer);

  // Estimated bits of a plain header for these lengths under typical level-code lengths:
  // close enough to weigh a block split.
  static uint64_t EstimatePlainBits(const uint8_t* lengths);

 private:
  uint8_t previous_[kTableLengthsTotal];
};
