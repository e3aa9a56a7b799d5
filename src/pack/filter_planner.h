// Chooses the filters for a file (by its header or its content, kept only where they make the
// packed data smaller) and feeds the file through the LZ encoder with its filter records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unpack/filter_machine.h"

class LzEncoder;

struct FilterSegment {
  size_t offset = 0;
  size_t length = 0;
  StandardFilter filter = StandardFilter::None;
  uint32_t r0 = 0;    // channels, or the row length plus 3 for pictures
  uint32_t unit = 1;  // blocks are cut at multiples of this
};

// Filters worth trying on this file, by header (PE, ELF, BMP, WAV) or content.
std::vector<FilterSegment> FindFilterCandidates(const uint8_t* data, size_t size);
// The candidates that make a sample of their data pack smaller (tried at a level that suits
// the level asked for).
std::vector<FilterSegment> ChooseFilters(const uint8_t* data, size_t size, int level);

// The filter record that applies `filter` to the next `length` bytes; the first record of a
// file defines the filter afresh (with its code), later ones reuse it.
std::vector<uint8_t> MakeFilterRecord(StandardFilter filter, bool define, uint32_t length,
                                      uint32_t r0);

// Adds a whole file to the encoder (between BeginFile and FinishFile), filtered as planned.
void AddFilteredData(LzEncoder& encoder, const uint8_t* data, size_t size,
                     const std::vector<FilterSegment>& plan);
