// The files of a volume set while it is written: names in either scheme, the next volume on
// demand, and going back to an earlier volume when an entry is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/output_file.h"

class VolumeWriter {
 public:
  // volumeSize: the most archive bytes a volume holds (a self-extractor stub in front of the
  // first volume comes on top). oldNaming: x.kub, x.k00, x.k01, ... instead of x.part1.kub,
  // x.part2.kub, ... replace: existing files of later volumes may be overwritten.
  VolumeWriter(uint64_t volumeSize, bool oldNaming, bool replace);
  ~VolumeWriter();  // an unfinished set (not Finish-ed) is deleted
  VolumeWriter(const VolumeWriter&) = delete;
  VolumeWriter& operator=(const VolumeWriter&) = delete;

  // The first volume's name for the archive name given: in the new scheme a name without a
  // "partN" group gains ".part1" before its extension.
  static std::string FirstVolumeName(const std::string& archiveName, bool oldNaming);

  // Creates the first volume under name (as FirstVolumeName gives it).
  bool Create(const std::string& name);
  // Closes the current volume and creates the next; false (with FailedName) when it cannot.
  bool OpenNext();
  // Makes volume index the current one again, deleting every later volume; false when it
  // cannot be reopened for writing.
  bool RewindTo(size_t index);
  // Closes the last volume; the set is complete.
  bool Finish();
  // Deletes every volume written.
  void DeleteAll();

  OutputFile& Current() { return *current_; }
  size_t Index() const { return names_.empty() ? 0 : names_.size() - 1; }
  uint64_t VolumeSize() const { return volumeSize_; }
  bool OldNaming() const { return oldNaming_; }
  const std::vector<std::string>& Names() const { return names_; }
  const std::string& FailedName() const { return failedName_; }

 private:
  bool CreateVolume(const std::string& name);

  uint64_t volumeSize_;
  bool oldNaming_;
  bool replace_;
  bool finished_ = false;
  std::unique_ptr<OutputFile> current_;
  std::vector<std::string> names_;
  std::string failedName_;
};
