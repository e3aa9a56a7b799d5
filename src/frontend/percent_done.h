// The progress bar's position from two byte counts, without overflowing 32-bit arithmetic.
#pragma once

#include "core/types.h"

// 0 to 100: done out of total (0 when total is 0, 100 when done exceeds it).
uint32_t PercentDone(uint32_t done, uint32_t total);
