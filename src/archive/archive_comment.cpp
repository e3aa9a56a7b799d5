// Finds the archive comment after the main header and unpacks sub-block data.
#include "archive/archive_comment.h"

#include <cstdint>

#include "archive/archive_reader.h"
#include "core/error_state.h"
#include "crypt/crc32.h"
#include "platform/charset.h"
#include "platform/memory.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"
#include "unpack/ppm_model.h"

namespace {

// When set on the comment sub-block, its data are little-endian 16-bit units that
// FindArchiveComment converts to ANSI.
constexpr uint32_t kCommentUnicode = 0x0001;  // sub-block attribute of "CMT"
// Sub-blocks whose unpack version is above this are refused quietly by ReadSubBlockData.
constexpr uint8_t kNewestSubBlockVersion = 36;
constexpr uint32_t kCopyChunk = 0x10000;

// Copies stored data from the stream to its output, no more than size bytes.
void CopyStored(PackedStream& stream, uint32_t size) {
  DynArray<uint8_t> buffer(static_cast<int>(kCopyChunk + kCipherUnit));
  uint32_t left = size;
  for (;;) {
    // Reads continue until the stream reports no more data. Once size bytes are written, further
    // data are still read but written with length 0. For example, with size 100 and a first read
    // of 150 bytes, 100 are written and left becomes 0.
    int32_t got = stream.ReadPacked(buffer.Data(), kCopyChunk);
    if (got <= 0) break;
    uint32_t write = static_cast<uint32_t>(got) < left ? static_cast<uint32_t>(got) : left;
    stream.WriteUnpacked(buffer.Data(), write);
    left -= write;
  }
}

}  // namespace

bool ReadSubBlockData(ArchiveReader& reader, DynArray<unsigned char>* memory,
                      OutputFile* output) {
  const FileHeader& sub = reader.Sub;
  // HeaderCrc16 was computed by ReadBlockHeader over the whole sub-block header. A mismatch sets
  // the CRC exit code before anything is unpacked.
  if (reader.HeaderCrc16 != sub.BlockCrc) {
    SetExitCode(kExitCrc);
    return false;
  }
  if (sub.Method < kMethodStored || sub.Method > kMethodBest ||
      sub.UnpackVersion > kNewestSubBlockVersion)
    return false;
  // No packed bytes and no continuation: nothing to unpack, reported as success with memory left
  // as it was.
  if (sub.PackedSizeLow == 0 && (sub.BlockFlags & kFileSplitAfter) == 0) return true;

  const bool encrypted = (sub.BlockFlags & kFileEncrypted) != 0;
  if (encrypted && reader.Password()[0] == 0) return false;  // not asked for here

  PackedStream stream;
  LzDecoder decoder(&stream);
  PpmModel contextModel;
  decoder.SetContextModel(&contextModel);
  StreamFile file;
  file.packedSize = sub.PackedSizeLow;  // the high part is not used
  // Without a link the packed CRC follows this flag, as the sub-block governs it.
  file.continuesInNextVolume = (sub.BlockFlags & kFileSplitAfter) != 0;
  file.archive = &reader;
  file.output = output;
  file.showProgress = false;
  stream.StartFile(file);
  // Memory output receives exactly UnpackedSizeLow bytes of room. Without memory, the data go to
  // output.
  if (memory != nullptr) {
    // Sizes past the array's range are as fatal as any refused growth.
    if (sub.UnpackedSizeLow > static_cast<uint32_t>(INT32_MAX)) ReportOutOfMemory();
    memory->Resize(0);
    memory->Resize(static_cast<int>(sub.UnpackedSizeLow));
    stream.SetMemoryOutput(memory->Data(), sub.UnpackedSizeLow);
  }
  if (encrypted) {
    stream.SetDecryption(sub.UnpackVersion, reader.Password(),
                         (sub.BlockFlags & kFileSalt) != 0 ? sub.Salt : nullptr,
                         sub.UnpackVersion >= 36);
  }

  if (sub.Method == kMethodStored) {
    CopyStored(stream, sub.UnpackedSizeLow);
  } else {
    decoder.DecodeFile(sub.UnpackVersion, false, sub.UnpackedSizeLow);
  }
  // The CRC covers only what was written. On a match, memory shrinks to the bytes actually
  // produced.
  if (stream.UnpackedCrc() == sub.DataCrc) {
    // Data that ended early keep no unwritten tail, whatever the header claimed.
    if (memory != nullptr && stream.UnpackedWritten() < sub.UnpackedSizeLow)
      memory->Resize(static_cast<int>(stream.UnpackedWritten()));
    return true;
  }
  SetExitCode(kExitCrc);
  // On a CRC mismatch, memory is emptied so no partly unpacked data reach the caller.
  if (memory != nullptr) memory->Clear();
  return false;
}

bool FindArchiveComment(ArchiveReader& reader, DynArray<unsigned char>& comment) {
  if (!reader.HasComment) return false;
  FilePositionKeeper keeper(reader);
  // When the main header carries the old comment flag, the function moves to the first block past
  // the encrypted-header distance, reads its header, and still reports no comment.
  if ((reader.Main.BlockFlags & kMainComment) != 0) {
    // Old-style comments carry no text this program takes.
    reader.Seek(static_cast<int64_t>(reader.ArchiveOffset) + kFirstEncryptedHeaderDistance,
                SeekOrigin::Begin);
    reader.ReadBlockHeader();
    return false;
  }
  // The comment sub-block is searched for from just after the main header, at the marker size plus
  // the main header's size past the archive offset.
  reader.Seek(static_cast<int64_t>(reader.ArchiveOffset) + kMarkerSize + reader.Main.HeaderSize,
              SeekOrigin::Begin);
  // The search stops at the end block or at the first header that cannot be read.
  if (reader.FindSubBlockOfKind(kSubComment) == 0) return false;
  // The Unicode attribute is taken from the sub-block header just found, before its data are
  // unpacked.
  const bool unicode = (reader.Sub.Attributes & kCommentUnicode) != 0;
  if (!ReadSubBlockData(reader, &comment, nullptr)) return false;
  if (unicode) {
    // Two bytes make one unit, and an odd trailing byte is dropped. Seven bytes give three units.
    const int units = comment.Size() / 2;
    DynArray<WideChar> wide(units + 1);
    LeBytesToWide(comment.Data(), wide.Data(), units);
    wide.Data()[units] = 0;
    // Each unit gets up to four ANSI bytes plus a terminator. The last byte is forced to zero
    // whatever the converter leaves there.
    DynArray<char> ansi(4 * units + 1);
    ansi.Data()[0] = 0;
    WideToAnsi(wide.Data(), ansi.Data(), 4 * units + 1);
    ansi.Data()[4 * units] = 0;
    int length = 0;
    while (ansi.Data()[length] != 0) ++length;
    comment.Resize(length);
    for (int i = 0; i < length; ++i) comment.Data()[i] = static_cast<unsigned char>(ansi.Data()[i]);
  }
  // A comment that unpacks to nothing counts as not found.
  return comment.Size() > 0;
}

void ReadArchiveComment(const char* modulePath, char** comment, int* length) {
  *comment = nullptr;
  *length = 0;
  // The CRC table must exist before any header is read, since header and data checks depend on it.
  BuildCrc32Table();
  TheErrorState().Reset();
  ArchiveReader reader;
  // On failure to open or locate the archive, the outputs stay null and 0.
  if (!reader.OpenAndLocate(modulePath, nullptr)) return;
  DynArray<unsigned char> text;
  const bool found = FindArchiveComment(reader, text);
  reader.Close();
  if (!found) return;
  // One extra byte holds the zero terminator. Allocation failure ends the run through
  // ReportOutOfMemory.
  char* copy = static_cast<char*>(MemAlloc(static_cast<size_t>(text.Size()) + 1));
  if (copy == nullptr) ReportOutOfMemory();
  MemCopy(copy, text.Data(), static_cast<size_t>(text.Size()));
  copy[text.Size()] = 0;
  *comment = copy;
  *length = text.Size();
}
