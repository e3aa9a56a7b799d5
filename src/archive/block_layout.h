// Block layouts, flags and constants of the KUB archive format (generation 2.9), shared by
// the reader and by the writer in pack/.
#pragma once

#include "crypt/password_key.h"  // kSaltSize: the salt of encrypted data and headers
#include "platform/dyn_array.h"
#include "platform/file_system.h"
#include "core/types.h"

// ---- Marker ----
constexpr int kMarkerSize = 7;
// The marker is never kept as one run of bytes in a program: an executable carrying it would
// hold a marker of its own ahead of the archive appended to it, and the search would stop
// there. So it is tested byte by byte and built at run time.
inline bool IsMarker(const unsigned char* bytes) {
  return bytes[0] == 'K' && bytes[1] == 'u' && bytes[2] == 'b' && bytes[3] == '!' &&
         bytes[4] == 0x1A && bytes[5] == 0x07 && bytes[6] == 0x00;
}
// Fills kMarkerSize bytes with the marker (for writers).
void MakeMarker(unsigned char* bytes);
// The marker search reads this many bytes from offset 7 (a 512 KiB window less 16).
constexpr uint32_t kMarkerSearchWindow = 0x80000 - 16;

// ---- Block types ----
constexpr uint8_t kBlockMain = 0x73;
constexpr uint8_t kBlockFile = 0x74;
constexpr uint8_t kBlockOldComment = 0x75;
constexpr uint8_t kBlockAuthenticity = 0x76;
constexpr uint8_t kBlockAuthenticity2 = 0x79;
constexpr uint8_t kBlockSub = 0x7A;
constexpr uint8_t kBlockEnd = 0x7B;

// ---- Sizes ----
constexpr int kBlockHeadSize = 7;
constexpr int kMainHeaderSize = 13;       // 14 with kMainEncryptVersion
constexpr int kOldCommentReadSize = 13;   // only this much of an old-style comment is read
constexpr int kFileHeaderFixedSize = 32;  // up to the name, without the 64-bit size fields
constexpr int kLargeSizeFieldsSize = 8;
// An encrypted header sits behind an 8-byte salt and is padded to whole cipher units.
constexpr int kCipherUnit = 16;
// Encrypted headers start at this distance from the marker (marker and main header).
constexpr int kFirstEncryptedHeaderDistance = 20;

// ---- Flags common to every block ----
constexpr uint16_t kBlockHasData = 0x8000;  // a 4-byte DataSize follows the head

// ---- Main header flags ----
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainComment = 0x0002;  // old-style comment embedded after 13 bytes
constexpr uint16_t kMainLocked = 0x0004;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNaming = 0x0010;
constexpr uint16_t kMainRecovery = 0x0040;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainFirstVolume = 0x0100;
constexpr uint16_t kMainEncryptVersion = 0x0200;
// Above this, the key derivation is unknown and the archive is refused.
constexpr uint8_t kNewestEncryptVersion = 36;

// ---- File block and sub-block flags ----
constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileComment = 0x0008;  // embedded comment, outside the header CRC
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileDictionaryMask = 0x00E0;
constexpr uint16_t kFileDirectory = 0x00E0;  // all three dictionary bits
constexpr uint16_t kFileLargeSizes = 0x0100;
constexpr uint16_t kFileUnicodeName = 0x0200;
constexpr uint16_t kFileSalt = 0x0400;
constexpr uint16_t kFileVersioned = 0x0800;
constexpr uint16_t kFileExtendedTimes = 0x1000;

// ---- End block flags ----
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndDataCrc = 0x0002;
constexpr uint16_t kEndRebuilt = 0x0004;  // last 7 bytes may be zero
constexpr uint16_t kEndVolumeNumber = 0x0008;

// ---- Entry values ----
constexpr uint8_t kMethodStored = 0x30;
constexpr uint8_t kMethodBest = 0x35;
constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostOs2 = 1;
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kHostUnix = 3;
// Hosts up to this one store DOS/Windows attribute bits.
constexpr uint8_t kLastDosAttributeHost = 2;
// Above this host, the reader replaces the attributes while parsing the header.
constexpr uint8_t kLastKnownHost = 5;
constexpr uint32_t kAttrVolumeLabel = 0x08;
// An unpacked size low part with this value means "unknown".
constexpr uint32_t kUnknownSizeLow = 0xFFFFFFFF;
constexpr uint32_t kUnknownSizeHigh = 0x7FFFFFFF;

// ---- Name limits ----
constexpr int kNameFieldReadLimit = 4095;  // bytes of a name field taken
constexpr int kNameKeep = 1023;            // bytes (or characters) kept of a name

// ---- Extended times: order of the four times ----
enum TimeIndex { kTimeModification = 0, kTimeCreation = 1, kTimeAccess = 2, kTimeArchiving = 3 };
constexpr int kTimeCount = 4;
constexpr int kExtTimePresent = 0x8;
constexpr int kExtTimeOddSecond = 0x4;
constexpr int kExtTimeFractionBytes = 0x3;

// ---- Sub-block kinds ----
constexpr const char* kSubComment = "CMT";
constexpr const char* kSubSecurity = "ACL";
constexpr const char* kSubStream = "STM";
constexpr const char* kSubRecovery = "RR";
constexpr const char* kSubAuthenticity = "AV";

// Common head of every block.
struct BlockHeader {
  uint16_t BlockCrc = 0;
  uint8_t BlockType = 0;
  uint16_t BlockFlags = 0;
  uint16_t HeaderSize = 0;
};

struct MainHeader : BlockHeader {
  uint16_t AvPositionHigh = 0;
  uint32_t AvPosition = 0;
  uint8_t EncryptVersion = 0;
};

// File block, and sub-block with the same layout. Besides the stored fields it holds what
// the reader derives: names, full sizes, times and, for sub-blocks, the in-header data.
struct FileHeader : BlockHeader {
  uint32_t PackedSizeLow = 0;
  uint32_t UnpackedSizeLow = 0;
  uint8_t HostSystem = 0;
  uint32_t DataCrc = 0;
  uint32_t DosTime = 0;
  uint8_t UnpackVersion = 0;
  uint8_t Method = 0;
  uint16_t NameSize = 0;
  uint32_t Attributes = 0;
  uint32_t PackedSizeHigh = 0;
  uint32_t UnpackedSizeHigh = 0;

  uint64_t PackedSize = 0;    // full 64-bit sizes
  uint64_t UnpackedSize = 0;
  char Name[kNameBufferSize] = {};          // narrow, OEM code page
  WideChar WideName[kNameBufferSize] = {};  // empty without kFileUnicodeName
  unsigned char Salt[kSaltSize] = {};
  BrokenDownTime Times[kTimeCount];  // year 0: not stored
  DynArray<unsigned char> SubData;   // sub-blocks: the data area inside the header
  uint32_t RecoverySectors = 0;      // "RR" sub-blocks only; not used
};

struct EndHeader : BlockHeader {
  uint32_t ArchiveDataCrc = 0;
  uint16_t VolumeNumber = 0;
};
