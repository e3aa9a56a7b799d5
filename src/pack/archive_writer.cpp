// Block writer for KUB 2.9 archives.
#include "pack/archive_writer.h"

#include <algorithm>

#include "archive/name_forms.h"
#include "crypt/crc32.h"
#include "platform/charset.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "pack/volume_writer.h"

namespace {

// Kept free at the end of every volume: the end block (sealed: salt and one cipher unit) and
// the last cipher unit of encrypted data.
constexpr uint64_t kVolumeEndReserve = 48;

// Builds one block in little-endian order: a 2-byte CRC, a type byte, 2-byte flags, a 2-byte
// HeaderSize, then the body. Finish fills in the CRC and the size.
class HeaderBuilder {
 public:
  HeaderBuilder(uint8_t type, uint16_t flags) {
    Put16(0);  // CRC, filled by Finish
    Put8(type);
    Put16(flags);
    Put16(0);  // size, filled by Finish
  }
  void Put8(uint32_t value) { bytes_.push_back(static_cast<uint8_t>(value)); }
  void Put16(uint32_t value) {
    Put8(value);
    Put8(value >> 8);
  }
  void Put32(uint32_t value) {
    Put16(value);
    Put16(value >> 16);
  }
  void Put(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  size_t Size() const { return bytes_.size(); }
  // Sets HeaderSize to the whole length and the CRC over bytes 2 to crcEnd.
  ByteVector Finish(size_t crcEnd, bool wrongCrc) {
    // HeaderSize counts the whole block, including the CRC field itself.
    bytes_[5] = static_cast<uint8_t>(bytes_.size());
    bytes_[6] = static_cast<uint8_t>(bytes_.size() >> 8);
    // The CRC starts at byte 2, so it never covers its own field. For example, crcEnd 13 checks
    // bytes 2 to 12, which is 11 bytes. An end past the header is clamped.
    if (crcEnd > bytes_.size()) crcEnd = bytes_.size();
    uint32_t crc = Crc32Of(bytes_.data() + 2, crcEnd - 2);
    // When the spec asks for a wrong CRC, the value is altered so that it does not match.
    if (wrongCrc) crc ^= 0x5A5A;
    // Only the low 16 bits of the CRC-32 are stored.
    bytes_[0] = static_cast<uint8_t>(crc);
    bytes_[1] = static_cast<uint8_t>(crc >> 8);
    return bytes_;
  }

 private:
  ByteVector bytes_;
};

void PutTime(HeaderBuilder& header, const TimeSpec& spec, int fractionBytes) {
  // Writes the top fractionBytes bytes of the 24-bit fraction, lowest first. With 2 bytes the
  // shifts are 8 and 16, and with 3 bytes they are 0, 8 and 16.
  int32_t fraction = spec.time.fraction;
  for (int j = 0; j < fractionBytes; ++j)
    header.Put8(static_cast<uint32_t>(fraction) >> (8 * (j + 3 - fractionBytes)));
}

}  // namespace

MainSpec PackerMainSpec(bool solid, bool encryptHeaders, uint8_t encryptVersion) {
  MainSpec main;
  if (solid) main.flags |= kMainSolid;
  // Header encryption always sets the version flag as well, so WriteMainHeader writes
  // encryptVersion.
  if (encryptHeaders) {
    main.flags |= kMainEncryptedHeaders | kMainEncryptVersion;
    main.encryptVersion = encryptVersion;
  }
  return main;
}

std::string WideToUtf8(const std::u16string& wide) {
  // Three bytes per UTF-16 unit, plus the terminator, covers every character. A surrogate pair
  // takes 4 bytes for 2 units. The result stops at the first zero.
  std::vector<char> out(wide.size() * 3 + 1);
  EncodeUtf8(wide.c_str(), out.data(), static_cast<int>(out.size()));
  return std::string(out.data());
}

ByteVector PackWideName(const std::string& narrow, const std::u16string& wide) {
  // The first byte is the high byte of the first character above 0xFF, or 0 if there is none.
  // Action 1 later reuses it.
  uint8_t highByte = 0;
  for (char16_t c : wide) {
    if ((c >> 8) != 0) {
      highByte = static_cast<uint8_t>(c >> 8);
      break;
    }
  }
  ByteVector out{highByte};
  size_t flagPosition = 0;
  int flagsUsed = 4;
  // Actions take 2 bits each, packed four to a flag byte from the top bits down. A new flag byte
  // is inserted before the operands of every fifth action.
  auto startAction = [&](unsigned action) {
    if (flagsUsed == 4) {
      flagPosition = out.size();
      out.push_back(0);
      flagsUsed = 0;
    }
    out[flagPosition] |= static_cast<uint8_t>(action << (6 - 2 * flagsUsed));
    ++flagsUsed;
  };
  size_t i = 0;
  while (i < wide.size()) {
    // A run of characters equal to the narrow bytes at the same places.
    size_t run = 0;
    // The run is capped at 129 characters, so its length byte, run - 2, is at most 127. Narrow
    // bytes are compared as unsigned values.
    while (i + run < wide.size() && i + run < narrow.size() && run < 0x7F + 2 &&
           wide[i + run] == static_cast<uint8_t>(narrow[i + run]))
      ++run;
    // A run of at least 2 becomes action 3. For example, narrow "ab" with wide "ab" gives {0x00,
    // 0xC0, 0x00}. Single matches are coded per character.
    if (run >= 2) {
      startAction(3);
      out.push_back(static_cast<uint8_t>(run - 2));
      i += run;
      continue;
    }
    char16_t c = wide[i++];
    // Action 0 is a character with high byte 0. Action 1 is one whose high byte equals highByte;
    // both take one byte. Action 2 stores the low byte and then the high byte.
    if ((c >> 8) == 0) {
      startAction(0);
      out.push_back(static_cast<uint8_t>(c));
    } else if ((c >> 8) == highByte) {
      startAction(1);
      out.push_back(static_cast<uint8_t>(c));
    } else {
      startAction(2);
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  return out;
}

// Without a file, every write collects in memory_.
ArchiveWriter::ArchiveWriter() : random_(SysRandomBytes) {}
ArchiveWriter::ArchiveWriter(OutputFile& file) : file_(&file), random_(SysRandomBytes) {
  // Positions count from the file's current offset, so bytes already in the file come before the
  // archive.
  position_ = file.Tell();
}

ArchiveWriter::~ArchiveWriter() {
  WipeSecret(password_, sizeof password_);
  WipeSecret(&dataCipher_, sizeof dataCipher_);
  WipeSecret(tail_, sizeof tail_);
}

void ArchiveWriter::SetPassword(const char* password) {
  WipeSecret(password_, sizeof password_);
  // A null password becomes empty. At most kMaxPasswordLength characters are kept. An empty
  // password makes PrepareEntry leave data unencrypted.
  StrCopyN(password_, password != nullptr ? password : "", kMaxPasswordLength);
  password_[kMaxPasswordLength] = 0;
}

void ArchiveWriter::NewSalt(unsigned char salt[kSaltSize]) {
  // A predictable salt would let keys be precomputed: no archive without a real one.
  if (!random_(salt, kSaltSize)) {
    MemFill(salt, 0, kSaltSize);
    Fail(PackError::NoRandomBytes, "");
  }
}

void ArchiveWriter::Fail(PackError error, const char* name) {
  // Only the first error is kept. Later failures do not replace its name.
  if (status_.Ok()) status_ = {error, name};
}

ByteVector ArchiveWriter::Seal(const ByteVector& header, const unsigned char salt[kSaltSize]) {
  if (!SealsHeaders()) return header;
  // The output is the salt, then the header padded with zeros to whole cipher units and encrypted.
  // For example, a 30-byte header in 16-byte units becomes the salt plus 32 bytes.
  ByteVector sealed(salt, salt + kSaltSize);
  sealed.insert(sealed.end(), header.begin(), header.end());
  sealed.resize(kSaltSize + (header.size() + kCipherUnit - 1) / kCipherUnit * kCipherUnit, 0);
  AesEncryptor cipher;
  // Each header gets its own cipher, keyed from its salt, so no chain runs from one header to the
  // next.
  SetPasswordKey(cipher, password_, salt, headerPreserveInput_);
  EncryptCbc(cipher, sealed.data() + kSaltSize, static_cast<int32_t>(sealed.size() - kSaltSize));
  WipeSecret(&cipher, sizeof cipher);
  return sealed;
}

ByteVector ArchiveWriter::Seal(const ByteVector& header) {
  if (!SealsHeaders()) return header;
  unsigned char salt[kSaltSize];
  // Every sealed header made this way gets a fresh salt. Only BeginEntry and SplitPendingEntry
  // supply a salt they keep.
  NewSalt(salt);
  return Seal(header, salt);
}

EntrySpec ArchiveWriter::PrepareEntry(const EntrySpec& spec) {
  EntrySpec prepared = spec;
  // Data is encrypted only when the spec asks for it and a password is set. tailSize_ is cleared,
  // because nothing of the previous entry may be carried over.
  encryptData_ = spec.encrypted && password_[0] != 0;
  tailSize_ = 0;
  if (!encryptData_) return prepared;
  // A salt given in the spec is kept. Otherwise a random one is drawn and stored in the spec, so
  // the header carries it.
  if (!prepared.salt) {
    std::array<uint8_t, kSaltSize> salt;
    NewSalt(salt.data());
    prepared.salt = salt;
  }
  SetPasswordKey(dataCipher_, password_, prepared.salt->data(),
                 KeyPreservesInput(prepared.unpackVersion));
  return prepared;
}

// Whole blocks go out at once; a partial one waits for more data or for the end of the entry.
void ArchiveWriter::EmitEncrypted(const uint8_t* data, size_t size) {
  unsigned char piece[0x4000];
  while (size > 0) {
    // Only as much is taken as fits in the piece alongside the held-back tail. For example, a tail
    // of 5 plus 20 new bytes in 16-byte units sends 16 and keeps 9.
    size_t take = std::min(size, sizeof piece - tailSize_);
    MemCopy(piece, tail_, tailSize_);
    MemCopy(piece + tailSize_, data, take);
    size_t filled = tailSize_ + take;
    size_t whole = filled / kCipherUnit * kCipherUnit;
    tailSize_ = filled - whole;
    MemCopy(tail_, piece + whole, tailSize_);
    EncryptCbc(dataCipher_, piece, static_cast<int32_t>(whole));
    Emit(piece, whole);
    // The part CRC is kept only for volumes, and it covers the encrypted bytes as written.
    if (volumes_ != nullptr) partCrc_ = UpdateCrc32(partCrc_, piece, static_cast<uint32_t>(whole));
    pendingPacked_ += whole;
    data += take;
    size -= take;
  }
  WipeSecret(piece, sizeof piece);
}

void ArchiveWriter::Emit(const void* data, size_t size) {
  // Empty writes and writes after a failure do nothing, and position_ does not move.
  if (size == 0 || !status_.Ok()) return;
  if (file_ != nullptr) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (left > 0) {
      // The data is written in pieces of at most 0x40000000 bytes, because Write takes a 32-bit
      // length.
      uint32_t piece = left > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(left);
      file_->Write(p, piece);
      p += piece;
      left -= piece;
    }
  } else {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    memory_.insert(memory_.end(), p, p + size);
  }
  position_ += size;
}

void ArchiveWriter::Patch(uint64_t position, const ByteVector& bytes) {
  if (!status_.Ok()) return;
  if (file_ != nullptr) {
    file_->Seek(static_cast<int64_t>(position), SeekOrigin::Begin);
    file_->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The file is returned to the end, so later Emit calls continue after the last byte written.
    file_->Seek(static_cast<int64_t>(position_), SeekOrigin::Begin);
  } else {
    // The bytes must already exist in memory_. They are overwritten in place.
    std::copy(bytes.begin(), bytes.end(), memory_.begin() + static_cast<ptrdiff_t>(position));
  }
}

void ArchiveWriter::SetVolumes(VolumeWriter* volumes) {
  volumes_ = volumes;
  if (volumes != nullptr) {
    // From here on, writes go to the volume writer's current file, starting at its present offset.
    file_ = &volumes->Current();
    position_ = static_cast<uint64_t>(file_->Tell());
  }
}

void ArchiveWriter::AppendBytes(const void* data, size_t size) { Emit(data, size); }

void ArchiveWriter::WriteMarker() {
  // Recorded so that Room measures the volume from its marker.
  volumeStart_ = position_;
  unsigned char marker[kMarkerSize];
  MakeMarker(marker);
  Emit(marker, kMarkerSize);
}

void ArchiveWriter::WriteMainHeader(const MainSpec& given) {
  MainSpec spec = given;
  if (volumes_ != nullptr) {
    // The first volume's spec is kept for the main headers of later volumes. Its start is kept for
    // DiscardEntry.
    if (volumeNumber_ == 0) {
      volumeMain_ = given;
      firstVolumeStart_ = volumeStart_;
    }
    spec.flags |= kMainVolume;
    if (!volumes_->OldNaming()) spec.flags |= kMainNewNaming;
    if (volumeNumber_ == 0) spec.flags |= kMainFirstVolume;
  }
  HeaderBuilder header(kBlockMain, spec.flags);
  header.Put16(spec.avPositionHigh);
  header.Put32(spec.avPosition);
  // With an embedded comment the CRC stops before the comment, and no encryptVersion is written.
  // Without one, the CRC also covers the version byte.
  size_t crcEnd = header.Size();
  if ((spec.flags & kMainComment) != 0) {
    header.Put(spec.embeddedComment.data(), spec.embeddedComment.size());
  } else {
    if ((spec.flags & kMainEncryptVersion) != 0) header.Put8(spec.encryptVersion);
    crcEnd = header.Size();
  }
  ByteVector bytes = header.Finish(crcEnd, spec.wrongCrc);
  Emit(bytes.data(), bytes.size());
  // Later blocks are sealed only when this main header announces encrypted headers.
  encryptHeaders_ = (spec.flags & kMainEncryptedHeaders) != 0;
  headerPreserveInput_ =
      (spec.flags & kMainEncryptVersion) != 0 && KeyPreservesInput(spec.encryptVersion);
  // A volume whose position is still here holds no block yet. EnsureRoom lets such a volume take
  // an entry even if it does not fit.
  volumeBodyStart_ = position_;
}

ByteVector ArchiveWriter::EncodeEntryHeader(const EntrySpec& spec, uint64_t packedSize,
                                            uint64_t unpackedSize, uint32_t dataCrc, bool large) {
  std::string nameField = spec.rawNameField;
  bool unicode = false;
  // A raw name field is written as given. The Unicode flag then follows only from nameForm.
  if (nameField.empty()) {
    switch (spec.nameForm) {
      case NameForm::Narrow:
        nameField = spec.name;
        break;
      case NameForm::Utf8:
        nameField = WideToUtf8(spec.wideName);
        unicode = true;
        break;
      case NameForm::Packed: {
        ByteVector packed = PackWideName(spec.name, spec.wideName);
        nameField = spec.name;
        // The packed form is the narrow name, a zero byte, then the packed wide name.
        nameField.push_back(0);
        nameField.append(packed.begin(), packed.end());
        unicode = true;
        break;
      }
    }
  } else {
    unicode = spec.nameForm != NameForm::Narrow;
  }

  bool anyTime = false;
  for (const TimeSpec& time : spec.times) anyTime = anyTime || time.stored;

  uint16_t flags = spec.extraFlags;
  flags |= kBlockHasData;
  if (spec.directory) flags |= kFileDirectory;
  if (large) flags |= kFileLargeSizes;
  if (unicode) flags |= kFileUnicodeName;
  if (spec.salt) flags |= kFileSalt;
  if (spec.encrypted) flags |= kFileEncrypted;
  if (anyTime) flags |= kFileExtendedTimes;
  if (!spec.embeddedComment.empty()) flags |= kFileComment;

  HeaderBuilder header(spec.type, flags);
  header.Put32(static_cast<uint32_t>(packedSize));
  // A small header marks an unknown size with kUnknownSizeLow. A large header writes the real low
  // 32 bits.
  header.Put32(spec.unknownSize && !large ? kUnknownSizeLow : static_cast<uint32_t>(unpackedSize));
  header.Put8(spec.hostSystem);
  header.Put32(dataCrc);
  const BrokenDownTime& modification = spec.times[kTimeModification].time;
  // A modification year of 0 is written as time 0.
  header.Put32(modification.year != 0 ? EncodeDosTime(modification) : 0);
  header.Put8(spec.unpackVersion);
  header.Put8(spec.method);
  header.Put16(static_cast<uint32_t>(nameField.size()));
  header.Put32(spec.attributes);
  if (large) {
    // In large headers, the high 32 bits of both sizes follow the attributes.
    header.Put32(static_cast<uint32_t>(packedSize >> 32));
    header.Put32(static_cast<uint32_t>(unpackedSize >> 32));
  }
  header.Put(nameField.data(), nameField.size());
  if (spec.type == kBlockSub) header.Put(spec.subData.data(), spec.subData.size());
  if (spec.salt) header.Put(spec.salt->data(), spec.salt->size());
  if (anyTime) {
    uint16_t timeFlags = 0;
    for (int i = 0; i < kTimeCount; ++i) {
      const TimeSpec& time = spec.times[i];
      if (!time.stored) continue;
      unsigned mode = kExtTimePresent | (static_cast<unsigned>(time.fractionBytes) & 3);
      if (time.time.second & 1) mode |= kExtTimeOddSecond;
      // Time i takes the nibble 3 - i, so index 0 goes in the top 4 bits. Each nibble holds the
      // presence bit, the odd-second bit and the fraction byte count.
      timeFlags |= static_cast<uint16_t>(mode << (4 * (3 - i)));
    }
    header.Put16(timeFlags);
    for (int i = 0; i < kTimeCount; ++i) {
      const TimeSpec& time = spec.times[i];
      if (!time.stored) continue;
      // The modification time's DOS value is already in the fixed field, so only its fraction
      // bytes follow here.
      if (i != kTimeModification) header.Put32(EncodeDosTime(time.time));
      PutTime(header, time, time.fractionBytes & 3);
    }
  }
  size_t crcEnd = header.Size();
  // The comment comes after crcEnd, so the header CRC never covers it.
  header.Put(spec.embeddedComment.data(), spec.embeddedComment.size());
  return header.Finish(crcEnd, spec.wrongCrc);
}

void ArchiveWriter::AddEntry(const EntrySpec& given, const void* packed, size_t packedSize) {
  EntrySpec spec = PrepareEntry(given);
  uint64_t unpacked = spec.unpackedSize.value_or(packedSize);
  // Without a given CRC, the CRC is taken over the bytes as passed in, before any encryption.
  uint32_t crc = spec.dataCrc.has_value()
                     ? *spec.dataCrc
                     : Crc32Of(packed, packedSize);
  ByteVector data(static_cast<const uint8_t*>(packed),
                  static_cast<const uint8_t*>(packed) + packedSize);
  if (encryptData_) {
    // Padded with zeros to whole cipher units. This cipher is used only for this entry and is
    // wiped right after.
    data.resize((data.size() + kCipherUnit - 1) / kCipherUnit * kCipherUnit, 0);
    EncryptCbc(dataCipher_, data.data(), static_cast<int32_t>(data.size()));
    encryptData_ = false;
    WipeSecret(&dataCipher_, sizeof dataCipher_);
  }
  const uint64_t packedTotal = data.size();
  // An unpacked size of kUnknownSizeLow or more needs the large fields, since that low value
  // already means unknown.
  bool large = spec.largeSizes || unpacked >= kUnknownSizeLow || packedTotal > 0xFFFFFFFFull;
  ByteVector header = Seal(EncodeEntryHeader(spec, packedTotal, unpacked, crc, large));
  // Header and data are placed together. A volume that lacks room for both is ended, unless it is
  // still empty.
  EnsureRoom(header.size() + data.size());
  Emit(header.data(), header.size());
  Emit(data.data(), data.size());
}

void ArchiveWriter::BeginEntry(const EntrySpec& spec, uint64_t expectedSize) {
  pending_ = PrepareEntry(spec);
  // The size form is fixed now, because EndEntry must patch a header of exactly the same length.
  pendingLarge_ = spec.largeSizes || expectedSize >= kUnknownSizeLow;
  pendingHeaderPosition_ = position_;
  pendingPacked_ = 0;
  pendingGiven_ = 0;
  // The header salt is kept, so PendingHeader reseals with the same salt and the same length.
  if (SealsHeaders()) NewSalt(pendingHeaderSalt_);
  // A placeholder with zero sizes and CRC. EndEntry or SplitPendingEntry patches it later.
  ByteVector header = Seal(EncodeEntryHeader(pending_, 0, 0, 0, pendingLarge_), pendingHeaderSalt_);
  pendingHeaderSize_ = header.size();
  // A header with no data after it in the volume would be a part of nothing.
  EnsureRoom(header.size() + (expectedSize > 0 ? kCipherUnit : 0));
  // Set again, because EnsureRoom may have moved the writer into a new volume.
  pendingHeaderPosition_ = position_;
  pendingFirstHeaderPosition_ = position_;
  // The volume where the entry starts, which DiscardEntry rewinds to.
  pendingVolume_ = volumes_ != nullptr ? volumes_->Index() : 0;
  pendingExpected_ = expectedSize;
  pendingSplitFlags_ = 0;
  partCrc_ = 0xFFFFFFFF;
  Emit(header.data(), header.size());
}

ByteVector ArchiveWriter::PendingHeader(uint16_t splitFlags, uint64_t packed, uint64_t unpacked,
                                        uint32_t crc) {
  EntrySpec spec = pending_;
  // Split flags are added to a copy, so pending_ stays as the entry was begun.
  spec.extraFlags |= splitFlags;
  return Seal(EncodeEntryHeader(spec, packed, unpacked, crc, pendingLarge_), pendingHeaderSalt_);
}

uint64_t ArchiveWriter::Room() const {
  // Called only with volumes set. For example, a volume starting at 0 with size 1000 at position
  // 900 leaves 1000 - 48 - 900 = 52. At position 960 it leaves 0.
  uint64_t end = volumeStart_ + volumes_->VolumeSize();
  return position_ + kVolumeEndReserve < end ? end - kVolumeEndReserve - position_ : 0;
}

void ArchiveWriter::EnsureRoom(size_t bytes) {
  if (volumes_ == nullptr || !status_.Ok()) return;
  // A volume holding nothing yet takes what comes, fitting or not.
  if (Room() >= bytes || position_ == volumeBodyStart_) return;
  StartNextVolume();
}

void ArchiveWriter::StartNextVolume() {
  EndSpec end;
  // The end block carries the number of the volume being closed.
  end.flags |= kEndNextVolume | kEndVolumeNumber;
  end.volumeNumber = volumeNumber_;
  WriteEndBlock(end);
  if (!status_.Ok()) return;
  if (!volumes_->OpenNext()) {
    Fail(PackError::CannotCreate, volumes_->FailedName().c_str());
    return;
  }
  file_ = &volumes_->Current();
  // A new volume file starts at offset 0 with its own marker and main header. The number is
  // already past 0, so the first-volume flag is not set.
  position_ = 0;
  ++volumeNumber_;
  WriteMarker();
  WriteMainHeader(volumeMain_);
}

void ArchiveWriter::SplitPendingEntry() {
  // This part: its own packed size and the CRC of its packed bytes; the unpacked size of the
  // whole file, which readers take from the first part.
  Patch(pendingHeaderPosition_,
        PendingHeader(pendingSplitFlags_ | kFileSplitAfter, pendingPacked_, pendingExpected_,
                      ~partCrc_));
  StartNextVolume();
  if (!status_.Ok()) return;
  // Later parts are marked SplitBefore. A middle part also gets SplitAfter when it is patched.
  pendingSplitFlags_ = kFileSplitBefore;
  if (SealsHeaders()) NewSalt(pendingHeaderSalt_);
  ByteVector header = PendingHeader(pendingSplitFlags_, 0, 0, 0);
  pendingHeaderPosition_ = position_;
  pendingHeaderSize_ = header.size();
  Emit(header.data(), header.size());
  pendingPacked_ = 0;
  partCrc_ = 0xFFFFFFFF;
  // If the new volume cannot take even one cipher unit after the header, the data cannot continue.
  if (Room() < kCipherUnit) Fail(PackError::VolumeTooSmall, volumes_->Current().Name());
}

void ArchiveWriter::WriteEntryData(const void* data, size_t size) {
  if (volumes_ != nullptr) {
    pendingGiven_ += size;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0 && status_.Ok()) {
      uint64_t room = Room();
      // Encrypted data leave in whole units: what may be taken so that no more than the room
      // goes out (the part of a unit kept back waits for the next volume).
      uint64_t limit = encryptData_ ? room / kCipherUnit * kCipherUnit + kCipherUnit - 1 - tailSize_
                                    : room;
      // Plain data with no room left, or encrypted data with a full tail and under one unit of
      // room, moves to the next volume.
      if (limit == 0) {
        SplitPendingEntry();
        continue;
      }
      size_t take = size < limit ? size : static_cast<size_t>(limit);
      if (encryptData_) {
        EmitEncrypted(p, take);
      } else {
        Emit(p, take);
        partCrc_ = UpdateCrc32(partCrc_, p, static_cast<uint32_t>(take));
        pendingPacked_ += take;
      }
      p += take;
      size -= take;
      // With less than one unit of room, a unit kept back could never go out here.
      if (encryptData_ && size > 0 && Room() < kCipherUnit) SplitPendingEntry();
    }
    return;
  }
  // Without volumes nothing is split. Data are only counted and written.
  pendingGiven_ += size;
  if (encryptData_) {
    EmitEncrypted(static_cast<const uint8_t*>(data), size);
    return;
  }
  Emit(data, size);
  pendingPacked_ += size;
}

bool ArchiveWriter::EndEntry(uint64_t unpackedSize, uint32_t dataCrc) {
  if (encryptData_) {
    // The last block is completed with zeros; the unpacked size tells readers where data end.
    if (tailSize_ > 0) {
      unsigned char zeros[kCipherUnit] = {};
      EmitEncrypted(zeros, kCipherUnit - tailSize_);
    }
    encryptData_ = false;
    WipeSecret(&dataCipher_, sizeof dataCipher_);
  }
  // A small header cannot hold these sizes, so false is returned and nothing is patched.
  if (!pendingLarge_ && (unpackedSize >= kUnknownSizeLow || pendingPacked_ > 0xFFFFFFFFull))
    return false;
  // The first part told readers the size expected; a file that changed meanwhile cannot be
  // told otherwise.
  if (pendingSplitFlags_ != 0 && unpackedSize != pendingExpected_)
    Fail(PackError::FileChanged, pending_.name.c_str());
  ByteVector header = PendingHeader(pendingSplitFlags_, pendingPacked_, unpackedSize, dataCrc);
  // A header of a different length would overwrite data, so it is not patched.
  if (header.size() != pendingHeaderSize_) return false;
  Patch(pendingHeaderPosition_, header);
  return true;
}

void ArchiveWriter::DiscardEntry() {
  encryptData_ = false;
  tailSize_ = 0;
  WipeSecret(&dataCipher_, sizeof dataCipher_);
  WipeSecret(tail_, sizeof tail_);
  // If the entry crossed into later volumes, those volumes are dropped and writing returns to the
  // volume where it began.
  if (volumes_ != nullptr && volumes_->Index() != pendingVolume_) {
    // The entry began in an earlier volume: back to it, the later ones go.
    if (!volumes_->RewindTo(pendingVolume_)) {
      Fail(PackError::CannotTruncate, volumes_->FailedName().c_str());
      return;
    }
    file_ = &volumes_->Current();
    volumeNumber_ = static_cast<uint16_t>(pendingVolume_);
    // Volume 0 starts where its marker was written. Later volumes start at offset 0.
    volumeStart_ = pendingVolume_ == 0 ? firstVolumeStart_ : 0;
    volumeBodyStart_ = 0;  // not empty: the entry's header stood after other blocks or alone
  }
  // Everything from the entry's first header onward is dropped, including any parts in the volume
  // it began in.
  pendingHeaderPosition_ = pendingFirstHeaderPosition_;
  pendingSplitFlags_ = 0;
  if (file_ != nullptr) {
    file_->Seek(static_cast<int64_t>(pendingHeaderPosition_), SeekOrigin::Begin);
    // Left in place, the dropped bytes would trail the archive when nothing longer follows.
    if (!file_->Truncate()) Fail(PackError::CannotTruncate, file_->Name());
  } else {
    memory_.resize(static_cast<size_t>(pendingHeaderPosition_));
  }
  position_ = pendingHeaderPosition_;
  pendingPacked_ = 0;
  pendingGiven_ = 0;
}

void ArchiveWriter::WriteEndBlock(const EndSpec& spec) {
  HeaderBuilder header(kBlockEnd, spec.flags);
  // The optional fields follow in flag order. Sealing adds a fresh salt, which kVolumeEndReserve
  // allows for.
  if ((spec.flags & kEndDataCrc) != 0) header.Put32(spec.archiveDataCrc);
  if ((spec.flags & kEndVolumeNumber) != 0) header.Put16(spec.volumeNumber);
  ByteVector bytes = Seal(header.Finish(header.Size(), spec.wrongCrc));
  Emit(bytes.data(), bytes.size());
}

void ArchiveWriter::WriteRawBlock(const RawBlockSpec& spec) {
  HeaderBuilder header(spec.type, spec.flags);
  // The data size is written only with kBlockHasData. The data follow the sealed header and are
  // not encrypted.
  if ((spec.flags & kBlockHasData) != 0) header.Put32(static_cast<uint32_t>(spec.data.size()));
  header.Put(spec.body.data(), spec.body.size());
  // Only the first 13 bytes of an old-style comment are read, and checked.
  size_t crcEnd = spec.type == kBlockOldComment ? kOldCommentReadSize : header.Size();
  ByteVector bytes = Seal(header.Finish(crcEnd, spec.wrongCrc));
  Emit(bytes.data(), bytes.size());
  if ((spec.flags & kBlockHasData) != 0) Emit(spec.data.data(), spec.data.size());
}
