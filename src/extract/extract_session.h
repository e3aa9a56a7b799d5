// The extraction driver: walks the blocks of an archive and turns each file block into a file
// or folder (or, for a test run, decodes and checks it without writing anything).
#pragma once

#include "core/front_end.h"
#include "core/types.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"
#include "unpack/ppm_model.h"

class ArchiveReader;
class OutputFile;
struct FileHeader;

// What the stream asks of the archive while a file's packed data flows.
class SessionArchiveLink : public ArchiveLink {
 public:
  explicit SessionArchiveLink(ArchiveReader& reader) : reader_(reader) {}
  bool GoverningPartContinues(const PackedStream& stream) override;
  int64_t CurrentBlockOffset() override;
  bool SwitchVolume(PackedStream& stream, RunCommand command) override;

 private:
  ArchiveReader& reader_;
};

// The options a front end fills for one run.
struct ExtractOptions {
  RunCommand command = RunCommand::Extract;
  char password[kPasswordBufferSize] = {};
  char archiveName[kNameBufferSize] = {};
  WideChar wideArchiveName[kNameBufferSize] = {};
  // Prefix of every destination name; empty: names are relative to the current folder.
  char extractionPath[kNameBufferSize] = {};
  WideChar wideExtractionPath[kNameBufferSize] = {};
  bool setModificationTime = true;
  bool setCreationTime = false;
  bool setAccessTime = false;
  bool processSecurityData = true;

  ~ExtractOptions();
};

class ExtractSession {
 public:
  ExtractSession();
  ~ExtractSession();
  ExtractSession(const ExtractSession&) = delete;
  ExtractSession& operator=(const ExtractSession&) = delete;

  // Runs the whole extraction; the outcome is the exit code and the message log.
  void ExtractAll(ExtractOptions& options);
  void ExtractFromArchive(ExtractOptions& options, const char* archiveName,
                          const WideChar* wideArchiveName);
  // Acts on the block the last ReadBlockHeader read; false stops the walk.
  bool HandleCurrentBlock(ExtractOptions& options, ArchiveReader& reader, int size);
  // Copies stored data through the stream; a negative size means "unknown".
  void CopyStoredData(int64_t unpackedSize);

  int ExtractedCount() const { return extractedCount_; }
  // Whether the last archive could be opened, and whether an archive was found in it.
  bool ArchiveOpened() const { return archiveOpened_; }
  bool ArchiveFound() const { return archiveFound_; }

 private:
  struct EntryNames {
    char entry[kNameBufferSize];  // the stored name, made safe
    WideChar wide[kNameBufferSize];
    bool hasWide;
  };
  bool HandleFileBlock(ExtractOptions& options, ArchiveReader& reader);
  // The entry's names; false when the entry is not selected.
  bool PrepareEntryNames(FileHeader& entry, EntryNames& names);
  void SetDestinationNames(const ExtractOptions& options, const EntryNames& names);
  void ExtractFolder(const ExtractOptions& options, const FileHeader& entry);
  // Creates the destination file, asking about an existing one; false when nothing was made.
  bool CreateOutput(OutputFile& output, const FileHeader& entry);
  // Decodes the entry's data into output (or only checks it), then checks the CRC and
  // finishes the file.
  void DecodeEntry(const ExtractOptions& options, ArchiveReader& reader, OutputFile& output,
                   UnpackedUse use, const char* entryName);
  // Steps over data not consumed; false when the walk cannot go on.
  bool FinishFileBlock(ArchiveReader& reader, bool dataConsumed);
  bool SwitchVolume(ArchiveReader& reader);
  // Remembers the permission bits of a Unix entry before its attributes are replaced.
  void KeepUnixMode(const ArchiveReader& reader);
  // Removes symbolic links that stand where the entry's folders (or a folder entry) belong.
  void ReplaceLinksOnTheWay(const ExtractOptions& options, bool folderEntry);

  PackedStream stream_;
  RunCommand command_ = RunCommand::Extract;
  LzDecoder decoder_;
  PpmModel contextModel_;  // the decoder's model for PPM blocks, kept across solid files
  int extractedCount_ = 0;
  char password_[kPasswordBufferSize] = {};
  char destName_[kNameBufferSize] = {};
  WideChar destWideName_[kNameBufferSize] = {};
  bool previousExtracted_ = false;
  bool authenticitySeen_ = false;
  char archiveName_[kNameBufferSize] = {};
  WideChar wideArchiveName_[kNameBufferSize] = {};
  uint8_t* copyBuffer_ = nullptr;
  bool archiveOpened_ = false;
  bool archiveFound_ = false;
  bool hasUnixMode_ = false;  // the current entry's permission bits, applied once it is made
  uint32_t unixMode_ = 0;
  // The last folder whose every step was found to be a real folder (no link on the way); the
  // entries after it in the same folder need not look again.
  char checkedFolder_[kNameBufferSize] = {};
};
