// The marker, built from a masked copy so that no program holds it as plain bytes.
#include "archive/block_layout.h"

void MakeMarker(unsigned char* bytes) {
  static const unsigned char masked[kMarkerSize] = {'K' ^ 0xA5, 'u' ^ 0xA5, 'b' ^ 0xA5, '!' ^ 0xA5,
                                                    0x1A ^ 0xA5, 0x07 ^ 0xA5, 0x00 ^ 0xA5};
  // volatile keeps the compiler from folding the unmasked bytes back into a constant.
  volatile unsigned char mask = 0xA5;
  for (int i = 0; i < kMarkerSize; ++i) bytes[i] = static_cast<unsigned char>(masked[i] ^ mask);
}
