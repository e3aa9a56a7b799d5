// Security descriptors and alternate streams of extracted files.
#include "extract/file_extras.h"

#include "archive/archive_comment.h"
#include "archive/archive_reader.h"
#include "core/error_state.h"
#include "core/front_end.h"
#include "core/string_table.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/strings.h"

namespace {

// SECURITY_INFORMATION bits: owner, group and DACL; the SACL needs the security privilege.
constexpr uint32_t kOwnerGroupDacl = 7;
constexpr uint32_t kSaclInformation = 8;
// Units of the stream path buffer.
constexpr size_t kStreamPathUnits = 1026;

bool privilegesTried = false;
bool securityPrivilegeHeld = false;
bool skipNoted = false;

// Where the system has no such extras, the user hears once that they were not restored.
bool ExtrasSkipped() {
  if (SysHasFileExtras()) return NtMajorVersion() == 0;  // older systems: silently
  if (!skipNoted) {
    skipNoted = true;
    LogLine("Security data and alternate streams are not restored on this system");
  }
  return true;
}

void RestoreSecurity(ArchiveReader& reader, const char* path, const WideChar* widePath) {
  DynArray<unsigned char> descriptor;
  if (!ReadSubBlockData(reader, &descriptor, nullptr)) return;
  if (descriptor.Size() == 0) return;
  EnablePrivileges();
  uint32_t information = kOwnerGroupDacl | (securityPrivilegeHeld ? kSaclInformation : 0);
  if (!SysSetFileSecurity(path, widePath, information, descriptor.Data()))
    SetExitCode(kExitWarning);
}

void WriteStream(ArchiveReader& reader, const char* path, const WideChar* widePath) {
  WideChar streamPath[kStreamPathUnits + 2];
  if (widePath != nullptr && widePath[0] != 0) {
    CopyName(streamPath, widePath);
  } else if (!AnsiToWide(path, streamPath, kNameBufferSize)) {
    return;
  }
  // "a:name" would be read as a drive letter.
  if (WideLength(streamPath) == 1) {
    streamPath[2] = streamPath[0];
    streamPath[0] = '.';
    streamPath[1] = '\\';
    streamPath[3] = 0;
  }
  const FileHeader& sub = reader.Sub;
  const size_t units = static_cast<size_t>(sub.SubData.Size()) / 2;
  const size_t length = WideLength(streamPath);
  if (length + units >= kStreamPathUnits) {
    SetExitCode(kExitCrc);
    return;
  }
  WideChar* name = streamPath + length;
  LeBytesToWide(sub.SubData.Data(), name, static_cast<int>(units));
  name[units] = 0;
  char narrow[kNameBufferSize * 3];
  if (!WideToAnsi(streamPath, narrow, sizeof(narrow))) narrow[0] = 0;
  // A stored name is outside input: it may name a stream of this file and nothing else.
  if (!IsSafeStreamName(name)) {
    ReportText(kTextCannotCreate, narrow);
    SetExitCode(kExitCreate);
    return;
  }

  FoundFile found;
  const bool exists = FindSingle(path, widePath, found);
  const bool readOnly = exists && (found.attributes & kAttrReadOnly) != 0;
  if (readOnly) WriteAttributes(path, widePath, found.attributes & ~kAttrReadOnly);
  {
    OutputFile stream;
    if (stream.CreateOutputReported(narrow, streamPath) &&
        ReadSubBlockData(reader, nullptr, &stream))
      stream.Close();
    stream.Discard();  // a stream that could not be unpacked whole is deleted
  }
  // Writing the stream touched the file's times.
  if (exists)
    SysSetRawFileTimes(path, widePath, found.rawCreationTime, found.rawAccessTime,
                       found.rawModificationTime);
  if (readOnly) WriteAttributes(path, widePath, found.attributes);
}

}  // namespace

void EnablePrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;  // a failure is not retried
  SysEnableSecurityPrivileges(&securityPrivilegeHeld);
}

bool IsSafeStreamName(const WideChar* name) {
  if (name[0] != ':' || name[1] == 0 || name[1] == ':') return false;
  for (const WideChar* p = name + 1; *p != 0; ++p) {
    if (*p < 0x20 || *p == '\\' || *p == '/') return false;
    if (*p == ':') {
      // Only the type of a data stream may follow.
      const char* type = "$DATA";
      const WideChar* q = p + 1;
      for (; *type != 0; ++type, ++q) {
        WideChar c = *q >= 'a' && *q <= 'z' ? static_cast<WideChar>(*q - 'a' + 'A') : *q;
        if (c != static_cast<WideChar>(*type)) return false;
      }
      return *q == 0;
    }
  }
  return true;
}

void ResetFileExtras() {
  privilegesTried = securityPrivilegeHeld = skipNoted = false;
}

void ApplyFileExtra(bool processSecurity, ArchiveReader& reader, const char* path,
                    const WideChar* widePath) {
  const char* kind = reader.Sub.Name;
  const bool security = processSecurity && StrCompare(kind, kSubSecurity) == 0;
  const bool stream = StrCompare(kind, kSubStream) == 0;
  if (!security && !stream) return;
  if (ExtrasSkipped()) return;
  if (security) RestoreSecurity(reader, path, widePath);
  if (stream) WriteStream(reader, path, widePath);
}
