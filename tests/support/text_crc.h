// The CRC-32 an archive stores for a file whose content is the given text.
#pragma once

#include <cstdint>
#include <string>

#include "crypt/crc32.h"

inline uint32_t TextCrc(const std::string& text) { return Crc32Of(text.data(), text.size()); }
