// The archive comment (the self-extractor's script) and the unpacking of any sub-block's data
// into memory or into an open file.
#pragma once

#include "platform/dyn_array.h"

class ArchiveReader;
class OutputFile;

// Reads the "CMT" sub-block that follows the main header into comment (8-bit text; a Unicode
// comment is converted to ANSI). True when a non-empty comment was placed there. The reader's
// position is kept.
bool FindArchiveComment(ArchiveReader& reader, DynArray<unsigned char>& comment);

// Unpacks the data of the sub-block just read by the reader into memory (when memory is
// given) or into output. True when the data were unpacked with a good CRC, or there are none.
// A damaged header or data CRC sets exit code 3; an unknown method, a newer version or
// encrypted data without a password are skipped quietly.
bool ReadSubBlockData(ArchiveReader& reader, DynArray<unsigned char>* memory,
                      OutputFile* output);

// Opens the archive in the named file and reads its comment into a new zero-terminated
// buffer (MemAlloc; the caller frees it with MemFree). No comment: *comment null, *length 0.
void ReadArchiveComment(const char* modulePath, char** comment, int* length);
