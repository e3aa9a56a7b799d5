// The packer's side of the standard filters: each transform is the exact inverse of the
// decoder's native filter with the same registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Call (and jump) targets made absolute, in place; fileOffset is the block's offset in the file.
void EncodeCallAddresses(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumpsToo);
// Each of `channels` interleaved byte channels as differences, channel after channel.
void EncodeByteDelta(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);
// 24-bit pixels predicted from their left and upper neighbours; width3 is the row length in
// bytes plus 3 (the filter's R0), posR where the red-blue pairs start (R1).
void EncodeRgb(const uint8_t* in, uint32_t size, uint32_t width3, uint32_t posR, uint8_t* out);
// Sample bytes of `channels` interleaved channels predicted by the adaptive linear predictor.
void EncodeAudio(const uint8_t* in, uint32_t size, uint32_t channels, uint8_t* out);
// Capital letters as a marker and the small letter; marker bytes doubled.
void EncodeCaseMarkers(const uint8_t* in, size_t size, std::vector<uint8_t>* out);
