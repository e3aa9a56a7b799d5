// Packing a file tree.
#include "pack/tree_packer.h"

#include <vector>

#include "crypt/crc32.h"
#include "platform/output_file.h"
#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace {

// Files are read and handed to the packer in 64 KiB pieces.
constexpr size_t kReadPiece = 0x10000;

std::u16string ToWide(const std::string& ansi) {
  // This allows four UTF-16 units per byte of a name buffer; a failed conversion gives an empty
  // string.
  std::vector<WideChar> wide(kNameBufferSize * 4);
  if (!AnsiToWide(ansi.c_str(), wide.data(), static_cast<int>(wide.size()))) return u"";
  return std::u16string(wide.data());
}

std::string ToAnsi(const std::u16string& wide) {
  // This allows four bytes per UTF-16 unit plus the terminator; on failure the result is empty.
  std::vector<char> ansi(wide.size() * 4 + 1);
  if (!WideToAnsi(wide.c_str(), ansi.data(), static_cast<int>(ansi.size()))) return "";
  return std::string(ansi.data());
}

// Only characters 0x20 to 0x7F count as plain; any other character makes SpecFor keep the name in
// UTF-16.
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
  // The <= lets the text after the last separator form a part, and lets an empty name pass once
  // and come out empty.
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

// The built-in stored packer is used until SetDataPacker names another one.
TreePacker::TreePacker(ArchiveWriter& writer) : writer_(writer), packer_(&stored_) {}

void TreePacker::SetExcludedFile(const char* name) { FullPathOf(name, excluded_); }

PackStatus TreePacker::AddPath(const char* path) {
  char narrow[kNameBufferSize];
  if (StrLength(path) >= sizeof(narrow)) return {PackError::NameTooLong, path};
  BackslashSeparators(const_cast<char*>(path), narrow, sizeof(narrow));
  // "dir\" names the folder itself.
  size_t length = StrLength(narrow);
  while (length > 1 && narrow[length - 1] == '\\' && narrow[length - 2] != ':') narrow[--length] = 0;

  FoundFile found;
  if (!FindSingle(narrow, nullptr, found)) return {PackError::CannotOpen, path};
  // The wide twin is kept only where the search reported a UTF-16 name.
  DiskName disk{narrow, found.wideName[0] != 0 ? std::u16string(found.wideName) : u""};
  return AddFound(disk, found, StoredNameOf(ToWide(narrow)));
}

EntrySpec TreePacker::SpecFor(const FoundFile& found, const std::u16string& stored) {
  EntrySpec spec;
  // Plain names are stored as OEM text converted in place from ANSI; other names keep their UTF-16
  // form under the UTF-8 name form.
  if (IsPlain(stored)) {
    spec.name = ToAnsi(stored);
    AnsiToOem(&spec.name[0], &spec.name[0]);
  } else {
    spec.wideName = stored;
    spec.nameForm = NameForm::Utf8;
  }
  spec.hostSystem = kHostWin32;
  spec.attributes = found.attributes;
  // Where the system keeps Unix modes they are what is stored, so that programs and scripts
  // stay executable.
  uint32_t mode;
  if (SysGetUnixMode(found.name, found.wideName[0] != 0 ? found.wideName : nullptr, &mode)) {
    spec.hostSystem = kHostUnix;
    spec.attributes = mode;
  }
  spec.method = kMethodStored;
  spec.unpackVersion = stored_.UnpackVersion();
  // DOS times keep even seconds only; the extended field keeps the rest.
  TimeSpec& modification = spec.times[kTimeModification];
  modification.time = found.modificationTime;
  // A nonzero fraction takes three extra bytes. The extended time is stored only when the DOS time
  // loses something: 12:00:03 or 12:00:02.5 are stored, but 12:00:02 is not.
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
  // Encryption replaces the packer's unpack version, and only file entries pass through here.
  if (encryptFiles_) {
    spec.encrypted = true;
    spec.unpackVersion = encryptedVersion_;
  }
  return spec;
}

PackStatus TreePacker::AddFound(const DiskName& disk, const FoundFile& found,
                                const std::u16string& stored) {
  if (stored.size() >= static_cast<size_t>(kNameKeep)) return {PackError::NameTooLong, disk.narrow};
  if (found.isFolder) {
    // A folder named as a root or a drive has an empty stored name. It gets no entry of its own,
    // but its contents are still added under names relative to it.
    if (!stored.empty()) {
      EntrySpec spec = SpecFor(found, stored);
      spec.directory = true;
      spec.method = kMethodStored;
      writer_.AddEntry(spec);
      if (!writer_.Status().Ok()) return writer_.Status();
      ++entries_;
    }
    return AddFolderContents(disk, stored);
  }
  // The exclusion is compared on full paths and applies only to files; an excluded file is skipped
  // without error.
  if (excluded_[0] != 0) {
    char full[kNameBufferSize];
    FullPathOf(disk.narrow.c_str(), full);
    if (StrCompare(full, excluded_) == 0) return {};
  }
  // A file whose stored name is empty (named as ".." or a drive) is refused, while a folder like
  // that only passes its contents on.
  if (stored.empty()) return {PackError::NothingToStore, disk.narrow};
  return AddFile(disk, found, stored);
}

PackStatus TreePacker::AddFolderContents(const DiskName& disk, const std::u16string& stored) {
  std::string mask = disk.narrow;
  if (!mask.empty() && mask.back() != '\\') mask += '\\';
  mask += '*';
  FileSearch search;
  search.SetPattern(mask.c_str());
  FoundFile found;
  while (search.NextEntry(found)) {
    // Links and junctions may lead anywhere: only what was named is stored.
    if ((found.attributes & kAttrReparsePoint) != 0) {
      // Reparse points are skipped whether they are files or folders, and the notice, when one is
      // set, gets the found name.
      if (skippedLink_ != nullptr) skippedLink_(found.name);
      continue;
    }
    DiskName child{found.name, found.wideName[0] != 0 ? std::u16string(found.wideName) : u""};
    const WideChar* part = found.wideName[0] != 0 ? FindNamePart(found.wideName) : nullptr;
    // The stored part is the last component of the UTF-16 name where there is one; otherwise it is
    // the ANSI name's last component, converted.
    std::u16string name = part != nullptr ? std::u16string(part) : ToWide(FindNamePart(found.name));
    PackStatus status = AddFound(child, found, stored.empty() ? name : stored + u"\\" + name);
    if (!status.Ok()) return status;
  }
  // A listing that ended on an error rather than running out fails the folder, even though its
  // entries so far were written.
  if (found.error) return {PackError::CannotReadFolder, disk.narrow};
  return {};
}

PackStatus TreePacker::AddFile(const DiskName& disk, const FoundFile& found,
                               const std::u16string& stored) {
  // The size found in the listing is the expected size the writer is told at BeginEntry; the size
  // actually read can differ.
  uint64_t expected = (static_cast<uint64_t>(found.sizeHigh) << 32) | found.sizeLow;
  uint64_t size = 0;
  PackStatus status;
  FileOutcome outcome = PackFile(disk, FileSpecFor(found, stored, *packer_), *packer_, expected,
                                 packer_->MayStoreInstead(), &size, &status);
  if (outcome == FileOutcome::NotSmaller) {
    // An archive never holds a file bigger than it is: the file is read again and stored.
    const uint64_t firstSize = size;
    // The stored pass expects exactly the size the first pass read. If the file changed in
    // between, the stored entry is still written, but the add reports FileChanged.
    outcome = PackFile(disk, FileSpecFor(found, stored, stored_), stored_, firstSize, false, &size,
                       &status);
    if (outcome == FileOutcome::Written && size != firstSize)
      return {PackError::FileChanged, disk.narrow};
  }
  // On success both passes count as a single entry.
  if (outcome == FileOutcome::Failed) return status;
  ++entries_;
  return {};
}

TreePacker::FileOutcome TreePacker::PackFile(const DiskName& disk, const EntrySpec& spec,
                                             DataPacker& packer, uint64_t expected,
                                             bool storeIfNotSmaller, uint64_t* size,
                                             PackStatus* status) {
  OutputFile input;
  if (!input.OpenExisting(disk.narrow.c_str(), disk.wide.empty() ? nullptr : disk.wide.c_str())) {
    *status = {PackError::CannotOpen, disk.narrow};
    return FileOutcome::Failed;
  }
  writer_.BeginEntry(spec, expected);
  std::vector<uint8_t> piece(kReadPiece);
  uint64_t total = 0;
  // The CRC starts from all ones and is inverted when it is handed to EndEntry.
  uint32_t crc = 0xFFFFFFFF;
  for (;;) {
    int64_t read = input.Read(piece.data(), static_cast<uint32_t>(piece.size()));
    // A zero at the end and a negative read error both end the loop, and the data read so far are
    // still packed.
    if (read <= 0) break;
    crc = UpdateCrc32(crc, piece.data(), static_cast<uint32_t>(read));
    total += static_cast<uint64_t>(read);
    packer.Pack(piece.data(), static_cast<size_t>(read), false, writer_);
  }
  // Closed before the packer's last flush: the file is held no longer than its reading needs.
  input.Close();
  // The last call carries no bytes and only has last set, so packers that buffer can flush.
  packer.Pack(piece.data(), 0, true, writer_);
  *size = total;
  // Equal sizes also count as not smaller: an empty file with no packed bytes gives 0 >= 0, so it
  // is dropped and stored on the second pass.
  if (storeIfNotSmaller && writer_.PendingDataSize() >= total) {
    writer_.DiscardEntry();
    if (!writer_.Status().Ok()) {
      *status = writer_.Status();
      return FileOutcome::Failed;
    }
    return FileOutcome::NotSmaller;
  }
  // The writer's error is checked before fits, so a write failure is reported as that error rather
  // than as FileTooLarge.
  const bool fits = writer_.EndEntry(total, ~crc);
  if (!writer_.Status().Ok()) {
    *status = writer_.Status();
    return FileOutcome::Failed;
  }
  if (!fits) {
    *status = {PackError::FileTooLarge, disk.narrow};
    return FileOutcome::Failed;
  }
  return FileOutcome::Written;
}
