// Adds files and folders from disk to an archive: walks the named paths through the platform
// layer, stores names relative to what was named, and hands each file's bytes to a
// DataPacker (stored by default; compressors plug in here). A file the packer does not shrink
// is stored instead where the packer allows it.
#pragma once

#include <string>

#include "pack/archive_writer.h"
#include "pack/pack_status.h"

// Turns a file's bytes into an entry's packed data.
class DataPacker {
 public:
  virtual ~DataPacker() = default;
  virtual uint8_t Method() const = 0;
  virtual uint8_t UnpackVersion() const = 0;
  // Flags for the header of the next file (solid, dictionary size).
  virtual uint16_t EntryFlags() const { return 0; }
  // Whether a file whose packed data come out no smaller than the file may be stored
  // instead (read again and written with method 0x30).
  virtual bool MayStoreInstead() const { return false; }
  // Called with consecutive pieces of the file; the last call has last set (and may be
  // empty). Packed bytes go to writer.WriteEntryData.
  virtual void Pack(const uint8_t* data, size_t size, bool last, ArchiveWriter& writer) = 0;
};

// Method 0x30: the bytes as they are.
class StoredPacker : public DataPacker {
 public:
  uint8_t Method() const override { return kMethodStored; }
  uint8_t UnpackVersion() const override { return 29; }
  void Pack(const uint8_t* data, size_t size, bool, ArchiveWriter& writer) override {
    writer.WriteEntryData(data, size);
  }
};

// The stored form of a name given to AddPath ('\' separators): relative, without "." parts,
// and without anything up to a ".." part.
std::u16string StoredNameOf(const std::u16string& name);

class TreePacker {
 public:
  explicit TreePacker(ArchiveWriter& writer);

  void SetDataPacker(DataPacker* packer) { packer_ = packer != nullptr ? packer : &stored_; }
  // A file never to be added (the archive being written).
  void SetExcludedFile(const char* name);
  // Files added from now on are marked encrypted (the writer's password encrypts their data)
  // and carry unpackVersion, 29 or 36, which also picks the key derivation. Folders hold no
  // data and stay as they are.
  void EncryptFiles(uint8_t unpackVersion) {
    encryptFiles_ = true;
    encryptedVersion_ = unpackVersion;
  }

  // Told the name of each link inside a folder that is left out.
  using SkippedLinkNotice = void (*)(const char* name);
  void SetSkippedLinkNotice(SkippedLinkNotice notice) { skippedLink_ = notice; }

  // Adds a file, or a folder with everything below it. Names are stored relative to what was
  // named: drive letters, leading separators and ".." parts are dropped. Links inside folders
  // are not followed. Stops at the first error, which it returns (the writer's own included).
  PackStatus AddPath(const char* path);

  int EntryCount() const { return entries_; }

 private:
  struct DiskName {
    std::string narrow;    // ANSI, '\' separators
    std::u16string wide;   // UTF-16 twin, empty for plain ASCII
  };
  PackStatus AddFound(const DiskName& disk, const FoundFile& found, const std::u16string& stored);
  PackStatus AddFolderContents(const DiskName& disk, const std::u16string& stored);
  PackStatus AddFile(const DiskName& disk, const FoundFile& found, const std::u16string& stored);
  enum class FileOutcome { Failed, Written, NotSmaller };
  // Writes one entry from the file through packer; with storeIfNotSmaller an entry whose
  // packed data are not smaller than the file is dropped again (NotSmaller). *size gets the
  // bytes read; *status the error of a failure.
  FileOutcome PackFile(const DiskName& disk, const EntrySpec& spec, DataPacker& packer,
                       uint64_t expected, bool storeIfNotSmaller, uint64_t* size,
                       PackStatus* status);
  EntrySpec SpecFor(const FoundFile& found, const std::u16string& stored);
  EntrySpec FileSpecFor(const FoundFile& found, const std::u16string& stored,
                        const DataPacker& packer);

  ArchiveWriter& writer_;
  StoredPacker stored_;
  DataPacker* packer_;
  char excluded_[kNameBufferSize] = {};
  int entries_ = 0;
  SkippedLinkNotice skippedLink_ = nullptr;
  bool encryptFiles_ = false;
  uint8_t encryptedVersion_ = 29;
};
