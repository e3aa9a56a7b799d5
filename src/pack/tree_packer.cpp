// Packing a file tree.
#include "pack/tree_packer.h"

#include <vector>

#include "crypt/crc32.h"
#include "core/error_state.h"
#include "platform/output_file.h"
#include "core/front_end.h"
#include "core/string_table.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

constexpr size_t kReadPiece = 0x10000;

std::u16string ToWide(const std::string& ansi) {
  std::vector<WideChar> wide(kNameBufferSize * 4);
  if (!AnsiToWide(ansi.c_str(), wide.data(), static_cast<int>(wide.size()))) return u"";
  return std::u16string(wide.data());
}

std::string ToAnsi(const std::u16string& wide) {
  std::vector<char> ansi(wide.size() * 4 + 1);
  if (!WideToAnsi(wide.c_str(), ansi.data(), static_cast<int>(ansi.size()))) return "";
  return std::string(ansi.data());
}

bool IsPlain(const std::u16string& text) {
  for (char16_t c : text)
    if (c < 0x20 || c > 0x7F) return false;
  return true;
}

}  // namespace

std::u16string StoredNameOf(const std::u16string& name) {
  std::u16string rest = name;
  if (rest.size() >= 2 && rest[1] == u':') rest.erase(0, 2);
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == std::u16string::npos) end = rest.size();
    std::u16string part = rest.substr(start, end - start);
    if (part == u"..")
      parts.clear();
    else if (!part.empty() && part != u".")
      parts.push_back(part);
    start = end + 1;
  }
  std::u16string stored;
  for (const std::u16string& part : parts) stored += (stored.empty() ? u"" : u"\\") + part;
  return stored;
}

TreePacker::TreePacker(ArchiveWriter& writer) : writer_(writer), packer_(&stored_) {}

void TreePacker::SetExcludedFile(const char* name) { FullPathOf(name, excluded_); }

bool TreePacker::AddPath(const char* path) {
  char narrow[kNameBufferSize];
  if (StrLength(path) >= sizeof(narrow)) {
    LogError("Name too long: %s", path);
    return false;
  }
  BackslashSeparators(const_cast<char*>(path), narrow, sizeof(narrow));
  // "dir\" names the folder itself.
  size_t length = StrLength(narrow);
  while (length > 1 && narrow[length - 1] == '\\' && narrow[length - 2] != ':') narrow[--length] = 0;

  FoundFile found;
  if (!FindSingle(narrow, nullptr, found)) {
    ReportText(kTextCannotOpen, path);
    return false;
  }
  DiskName disk{narrow, found.wideName[0] != 0 ? std::u16string(found.wideName) : u""};
  return AddFound(disk, found, StoredNameOf(ToWide(narrow)));
}

EntrySpec TreePacker::SpecFor(const FoundFile& found, const std::u16string& stored) {
  EntrySpec spec;
  if (IsPlain(stored)) {
    spec.name = ToAnsi(stored);
    AnsiToOem(&spec.name[0], &spec.name[0]);
  } else {
    spec.wideName = stored;
    spec.nameForm = NameForm::Utf8;
  }
  spec.hostSystem = kHostWin32;
  spec.attributes = found.attributes;
  spec.method = kMethodStored;
  spec.unpackVersion = stored_.UnpackVersion();
  // DOS times keep even seconds only; the extended field keeps the rest.
  TimeSpec& modification = spec.times[kTimeModification];
  modification.time = found.modificationTime;
  modification.fractionBytes = found.modificationTime.fraction != 0 ? 3 : 0;
  modification.stored = (found.modificationTime.second & 1) != 0 || modification.fractionBytes != 0;
  return spec;
}

EntrySpec TreePacker::FileSpecFor(const FoundFile& found, const std::u16string& stored,
                                  const DataPacker& packer) {
  EntrySpec spec = SpecFor(found, stored);
  spec.method = packer.Method();
  spec.unpackVersion = packer.UnpackVersion();
  spec.extraFlags |= packer.EntryFlags();
  if (encryptFiles_) {
    spec.encrypted = true;
    spec.unpackVersion = encryptedVersion_;
  }
  return spec;
}

bool TreePacker::AddFound(const DiskName& disk, const FoundFile& found,
                          const std::u16string& stored) {
  if (stored.size() >= static_cast<size_t>(kNameKeep)) {
    LogError("Name too long: %s", disk.narrow.c_str());
    return false;
  }
  if (found.isFolder) {
    if (!stored.empty()) {
      EntrySpec spec = SpecFor(found, stored);
      spec.directory = true;
      spec.method = kMethodStored;
      writer_.AddEntry(spec);
      ++entries_;
    }
    return AddFolderContents(disk, stored);
  }
  if (excluded_[0] != 0) {
    char full[kNameBufferSize];
    FullPathOf(disk.narrow.c_str(), full);
    if (StrCompare(full, excluded_) == 0) return true;
  }
  if (stored.empty()) {
    LogError("Nothing to store for %s", disk.narrow.c_str());
    return false;
  }
  return AddFile(disk, found, stored);
}

bool TreePacker::AddFolderContents(const DiskName& disk, const std::u16string& stored) {
  std::string mask = disk.narrow;
  if (!mask.empty() && mask.back() != '\\') mask += '\\';
  mask += '*';
  FileSearch search;
  search.SetPattern(mask.c_str());
  FoundFile found;
  while (search.NextEntry(found)) {
    // Links and junctions may lead anywhere: only what was named is stored.
    if ((found.attributes & kAttrReparsePoint) != 0) {
      LogLine("Not following the link %s", found.name);
      continue;
    }
    DiskName child{found.name, found.wideName[0] != 0 ? std::u16string(found.wideName) : u""};
    const WideChar* part = found.wideName[0] != 0 ? FindNamePart(found.wideName) : nullptr;
    std::u16string name = part != nullptr ? std::u16string(part) : ToWide(FindNamePart(found.name));
    if (!AddFound(child, found, stored.empty() ? name : stored + u"\\" + name)) return false;
  }
  if (found.error) {
    LogError("Cannot read the folder %s", disk.narrow.c_str());
    return false;
  }
  return true;
}

bool TreePacker::AddFile(const DiskName& disk, const FoundFile& found,
                         const std::u16string& stored) {
  uint64_t expected = (static_cast<uint64_t>(found.sizeHigh) << 32) | found.sizeLow;
  uint64_t size = 0;
  PackResult result = PackFile(disk, FileSpecFor(found, stored, *packer_), *packer_, expected,
                               packer_->MayStoreInstead(), &size);
  if (result == PackResult::NotSmaller) {
    // An archive never holds a file bigger than it is: the file is read again and stored.
    const uint64_t firstSize = size;
    result = PackFile(disk, FileSpecFor(found, stored, stored_), stored_, firstSize, false, &size);
    if (result == PackResult::Written && size != firstSize) {
      ReportText(kTextReadError, disk.narrow.c_str());
      SetExitCode(kExitFatal);
      return false;
    }
  }
  if (result == PackResult::Failed) return false;
  ++entries_;
  return true;
}

TreePacker::PackResult TreePacker::PackFile(const DiskName& disk, const EntrySpec& spec,
                                            DataPacker& packer, uint64_t expected,
                                            bool storeIfNotSmaller, uint64_t* size) {
  OutputFile input;
  if (!input.OpenExisting(disk.narrow.c_str(), disk.wide.empty() ? nullptr : disk.wide.c_str())) {
    ReportText(kTextCannotOpen, disk.narrow.c_str());
    return PackResult::Failed;
  }
  writer_.BeginEntry(spec, expected);
  std::vector<uint8_t> piece(kReadPiece);
  uint64_t total = 0;
  uint32_t crc = 0xFFFFFFFF;
  for (;;) {
    int64_t read = input.Read(piece.data(), static_cast<uint32_t>(piece.size()));
    if (read <= 0) break;
    crc = UpdateCrc32(crc, piece.data(), static_cast<uint32_t>(read));
    total += static_cast<uint64_t>(read);
    packer.Pack(piece.data(), static_cast<size_t>(read), false, writer_);
  }
  // Closed before the packer's last flush: the file is held no longer than its reading needs.
  input.Close();
  packer.Pack(piece.data(), 0, true, writer_);
  *size = total;
  if (storeIfNotSmaller && writer_.PendingDataSize() >= total) {
    writer_.DiscardEntry();
    return PackResult::NotSmaller;
  }
  if (!writer_.EndEntry(total, ~crc)) {
    LogError("%s grew past 4 GB while it was being stored", disk.narrow.c_str());
    return PackResult::Failed;
  }
  return PackResult::Written;
}
