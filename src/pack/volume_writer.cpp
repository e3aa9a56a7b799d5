// Volume files of a set being written.
#include "pack/volume_writer.h"

#include <cctype>

#include "archive/volume_names.h"
#include "core/types.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace {

// Whether the name already ends in ".partN.ext" (or ".partN").
bool HasPartNumber(const std::string& name) {
  // Only the last path component is examined, and it is lowercased first, so x.PART2.kub counts.
  size_t start = name.find_last_of("\\/");
  start = start == std::string::npos ? 0 : start + 1;
  std::string part = name.substr(start);
  for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = part.rfind(".part");
  if (at == std::string::npos) return false;
  size_t digits = at + 5;
  size_t end = digits;
  while (end < part.size() && std::isdigit(static_cast<unsigned char>(part[end]))) ++end;
  if (end == digits) return false;
  if (end == part.size()) return true;
  // After the digits, only the end or a single extension may follow: x.part3 and x.part3.kub
  // count, while x.part3.a.b and x.part.kub do not.
  return part[end] == '.' && part.find('.', end + 1) == std::string::npos;
}

}  // namespace

VolumeWriter::VolumeWriter(uint64_t volumeSize, bool oldNaming, bool replace)
    : volumeSize_(volumeSize), oldNaming_(oldNaming), replace_(replace),
      current_(new OutputFile) {}

VolumeWriter::~VolumeWriter() {
  if (!finished_) DeleteAll();
}

std::string VolumeWriter::FirstVolumeName(const std::string& archiveName, bool oldNaming) {
  if (oldNaming || HasPartNumber(archiveName)) return archiveName;
  size_t start = archiveName.find_last_of("\\/");
  start = start == std::string::npos ? 0 : start + 1;
  // A dot counts only inside the last component: a.kub gives a.part1.kub, while dir.v\x gives
  // dir.v\x.part1.
  size_t dot = archiveName.rfind('.');
  if (dot == std::string::npos || dot < start) return archiveName + ".part1";
  return archiveName.substr(0, dot) + ".part1" + archiveName.substr(dot);
}

bool VolumeWriter::CreateVolume(const std::string& name) {
  if (!current_->CreateOutput(name.c_str(), nullptr)) {
    failedName_ = name;
    return false;
  }
  // Only volumes actually created are listed, so DeleteAll and RewindTo never touch a name that
  // failed.
  names_.push_back(name);
  return true;
}

bool VolumeWriter::Create(const std::string& name) { return CreateVolume(name); }

bool VolumeWriter::OpenNext() {
  if (names_.empty()) return false;
  current_->Close();
  char next[kNameBufferSize] = {};
  // The next name is derived in place from the last one, in a zeroed buffer that always keeps a
  // terminator.
  names_.back().copy(next, kNameBufferSize - 1);
  DeriveNextVolumeName(next, oldNaming_);
  // Without replace, an existing file under the next name stops the set, and that file is left
  // alone.
  if (!replace_ && PathExists(next, nullptr)) {
    failedName_ = next;
    return false;
  }
  return CreateVolume(next);
}

bool VolumeWriter::RewindTo(size_t index) {
  if (index >= names_.size()) return false;
  current_->Close();
  // Later volumes are deleted from the last one back, and the chosen volume is then reopened as it
  // stands.
  while (names_.size() > index + 1) {
    RemoveFile(names_.back().c_str(), nullptr);
    names_.pop_back();
  }
  if (!current_->OpenExisting(names_.back().c_str(), nullptr, true, false)) {
    failedName_ = names_.back();
    return false;
  }
  return true;
}

bool VolumeWriter::Finish() {
  // The set is marked finished before closing, so the destructor keeps the files even when closing
  // fails.
  finished_ = true;
  return current_->Close();
}

void VolumeWriter::DeleteAll() {
  current_->Close();
  for (const std::string& name : names_) RemoveFile(name.c_str(), nullptr);
  // Clearing the names makes a second call, such as the destructor's, delete nothing.
  names_.clear();
}
