// Basic types shared by every layer.
#pragma once

#include <cstddef>
#include <cstdint>

// UTF-16 code unit; the Win32 backend reinterprets it as wchar_t.
using WideChar = char16_t;

// Names and paths live in fixed buffers of this many bytes (or UTF-16 units).
constexpr int kNameBufferSize = 1024;
// Capacity that callers pass when the destination is known to be large enough.
constexpr int kUnlimitedCapacity = 0x10000000;
