// The progress bar's position from two byte counts.
#include "frontend/percent_done.h"

uint32_t PercentDone(uint32_t done, uint32_t total) {
  // Large counts lose their low byte so that done * 100 stays within 32 bits.
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (done > total) return 100;
  return done * 100 / total;
}
