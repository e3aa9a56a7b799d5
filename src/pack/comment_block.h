// The archive comment as the packer writes it: a "CMT" sub-block right after the main header,
// whose scan by the reader announces the comment.
#pragma once

#include "pack/archive_writer.h"

// Largest comment the sub-block's 32-bit size fields can carry.
constexpr uint64_t kMaxCommentSize = 0xFFFFFFFEull;

// The comment's sub-block: LZ-packed at level (1 to 5) when that is smaller than the text,
// else stored (always stored for level 0). The text is 8-bit unless unicode is set (UTF-16LE).
// False when the comment is too long or the encoder met an inconsistency (nothing written).
bool WriteCommentBlock(ArchiveWriter& writer, const ByteVector& comment, int level,
                       bool unicode = false);
