// Building the limit tables, symbol lists and the short-code lookup of a canonical code.
#include "unpack/huffman_table.h"

void BuildHuffmanTable(HuffmanTable& table, const uint8_t* lengths, uint32_t n,
                       const uint8_t* extraBits, uint32_t firstWithExtra, uint32_t quickBits) {
  uint32_t count[16] = {};
  for (uint32_t s = 0; s < n; s++) count[lengths[s] & 15]++;
  count[0] = 0;
  for (uint32_t s = 0; s < n; s++) table.Symbols[s] = 0;

  table.LimitTable[0] = 0;
  table.FirstIndex[0] = 0;
  uint32_t codes = 0;
  for (int len = 1; len <= 15; len++) {
    codes = 2 * (codes + count[len]);
    uint32_t limit = codes << (15 - len);
    table.LimitTable[len] = limit > 0xFFFF ? 0xFFFF : limit;
    table.FirstIndex[len] = table.FirstIndex[len - 1] + count[len - 1];
  }

  uint32_t next[16];
  for (int len = 0; len < 16; len++) next[len] = table.FirstIndex[len];
  for (uint32_t s = 0; s < n; s++) {
    uint32_t len = lengths[s] & 15;
    if (len != 0) table.Symbols[next[len]++] = static_cast<uint16_t>(s);
  }
  table.SymbolCount = n;

  // Short-code lookup. The window is masked with 0xFFFE before the search, so a limit clamped
  // to 0xFFFF acts as 0x10000; every other limit of a length up to quickBits is a multiple of
  // the lookup step, so the whole group of windows sharing a prefix decodes alike. Within a
  // length, each symbol owns an aligned run of 2^(quickBits - length) prefixes (the limits
  // are even multiples of the code step), so the runs are filled whole.
  table.QuickBits = quickBits;
  const uint32_t step = 1u << (16 - quickBits);
  uint32_t prefix = 0;
  for (uint32_t len = 1; len <= quickBits; len++) {
    uint32_t limit = table.LimitTable[len];
    uint32_t end = (limit == 0xFFFF ? 0x10000 : limit) / step;
    if (prefix >= end) continue;
    const uint32_t run = 1u << (quickBits - len);
    uint32_t i =
        table.FirstIndex[len] + ((prefix * step - table.LimitTable[len - 1]) >> (16 - len));
    for (; prefix < end; prefix += run, i++) {
      const uint32_t symbol = i < n ? table.Symbols[i] : 0;
      const uint32_t consumed =
          len + (extraBits != nullptr && symbol >= firstWithExtra ? extraBits[symbol - firstWithExtra]
                                                                  : 0);
      const uint16_t entry =
          static_cast<uint16_t>((symbol << HuffmanTable::kQuickSymbolShift) | consumed);
      uint16_t* quick = table.Quick + prefix;
      const uint32_t count = end - prefix < run ? end - prefix : run;  // never short; kept safe
      for (uint32_t k = 0; k < count; k++) quick[k] = entry;
    }
  }
  for (; prefix < (1u << quickBits); prefix++) table.Quick[prefix] = 0;
}

uint32_t DecodeLongCode(const HuffmanTable& table, uint32_t w, uint32_t* length) {
  w &= 0xFFFE;
  uint32_t len = table.QuickBits + 1;
  while (len < 15 && w >= table.LimitTable[len]) len++;
  *length = len;
  uint32_t i = table.FirstIndex[len] + ((w - table.LimitTable[len - 1]) >> (16 - len));
  if (i >= table.SymbolCount) i = 0;
  return table.Symbols[i];
}
