// Writes the archive comment sub-block, packed when that pays.
#include "pack/comment_block.h"

#include "crypt/crc32.h"
#include "pack/lz_encoder.h"

namespace {
constexpr uint32_t kCommentUnicode = 0x0001;  // sub-block attribute: UTF-16LE text
}  // namespace

// Returns false, writing nothing, when the comment exceeds kMaxCommentSize or compression fails.
// Otherwise it adds one entry, packed only when that comes out strictly shorter.
bool WriteCommentBlock(ArchiveWriter& writer, const ByteVector& comment, int level,
                       bool unicode) {
  if (comment.size() > kMaxCommentSize) return false;
  EntrySpec spec;
  spec.type = kBlockSub;
  spec.name = kSubComment;
  spec.attributes = unicode ? kCommentUnicode : 0;
  spec.unpackVersion = 29;
  spec.method = kMethodStored;
  spec.unpackedSize = comment.size();
  // The CRC covers the unpacked comment, so it holds whether the bytes go in stored or packed.
  spec.dataCrc = ~UpdateCrc32(0xFFFFFFFF, comment.data(), static_cast<uint32_t>(comment.size()));
  if (level > 0 && !comment.empty()) {
    ByteVector packed;
    LzEncoder encoder;
    if (!encoder.Compress(comment.data(), comment.size(), level, false, &packed)) return false;
    // A tie falls back to stored: 40 bytes packing to 40 stay stored.
    if (packed.size() < comment.size()) {
      // The level is written as an offset from stored, so level 3 gives kMethodStored + 3.
      spec.method = static_cast<uint8_t>(kMethodStored + level);
      writer.AddEntry(spec, packed.data(), packed.size());
      return true;
    }
  }
  writer.AddEntry(spec, comment.data(), comment.size());
  return true;
}
