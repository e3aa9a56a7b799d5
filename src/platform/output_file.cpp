// The file object used for reading the archive and for creating and writing outputs, the
// process-wide table of open files, and the position keeper.
#include "platform/output_file.h"

#include "core/error_state.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

constexpr int kOpenFileSlots = 256;
constexpr uint32_t kReadAheadSize = 0x10000;
// A failed read from a device or pipe is tried once more with a request of this size.
constexpr uint32_t kDeviceReadLimit = 20000;

OutputFile* openFiles[kOpenFileSlots];
int closingAll = 0;


// A failure of the writing behind, reported as one in place would be: a write may be tried
// again, a failed close ends the program.
void ResolveWriteBehindFailure() {
  char name[kNameBufferSize];
  // An output the writer could not create is reported as one not created in place.
  while (SysWriteBehindCreateFailed(name, sizeof(name))) {
    SetExitCode(kExitCreate);
    ReportCreateFailure(name);
  }
  bool closeFailed = false;
  while (SysWriteBehindFailed(name, sizeof(name), &closeFailed)) {
    if (closeFailed) ReportCloseError(name);
    uint32_t failure = SysLastError();
    bool retry = AskRetryWrite(name);
    SysSetLastError(failure);
    if (!retry) ReportWriteError(name);
    SysWriteBehindRetry();
  }
}

}  // namespace

OutputFile::OutputFile() {
  name_[0] = 0;
  wideName_[0] = 0;
}

OutputFile::~OutputFile() {
  Discard();
  MemFree(ahead_);
  // A close that failed during CloseAll leaves the entry; it must not outlive the object.
  Unregister();
}

void OutputFile::StoreNames(const char* name, const WideChar* wideName) {
  CopyName(wideName_, wideName);
  if ((name == nullptr || name[0] == 0) && wideName_[0] != 0) {
    if (!WideToAnsi(wideName_, name_, kNameBufferSize)) name_[0] = 0;
  } else {
    CopyName(name_, name);
  }
}

void OutputFile::Register() {
  RegisterFatalStep(FatalStep::CloseOutputs, CloseAll);
  for (OutputFile*& slot : openFiles)
    if (slot == this) return;
  for (OutputFile*& slot : openFiles) {
    if (slot == nullptr) {
      slot = this;
      return;
    }
  }
  // All slots taken: the file works, only the fatal clean-up will not know of it.
}

void OutputFile::Unregister() {
  for (OutputFile*& slot : openFiles)
    if (slot == this) slot = nullptr;
}

bool OutputFile::OpenExisting(const char* name, const WideChar* wideName, bool allowWrite,
                              bool shareWrite) {
  if (IsOpen()) Close();  // reopening must not leak the previous handle
  FileOpenRequest request;
  request.name = name;
  request.wideName = wideName;
  request.access = allowWrite ? FileAccess::ReadWrite : FileAccess::Read;
  request.shareWrite = shareWrite;
  request.disposition = FileDisposition::OpenExisting;
  request.sequentialScan = true;
  FileHandle handle = SysOpenFile(request);
  if (handle == kInvalidFileHandle) return false;
  handle_ = handle;
  createdHere_ = false;
  createdBehind_ = false;
  DropAhead();
  readAhead_ = !allowWrite && SysFileType(handle_) == FileType::Disk;
  StoreNames(name, wideName);
  Register();
  return true;
}

bool OutputFile::CreateOutput(const char* name, const WideChar* wideName) {
  return Create(name, wideName, FileDisposition::CreateAlways);
}

bool OutputFile::CreateNewOutput(const char* name, const WideChar* wideName) {
  return Create(name, wideName, FileDisposition::CreateNew);
}

bool OutputFile::Create(const char* name, const WideChar* wideName, FileDisposition disposition) {
  if (IsOpen()) Close();
  readAhead_ = false;
  DropAhead();
  // A new output may be the writer's to create; it is then written behind from the start.
  createdBehind_ = false;
  if (createBehind_ && disposition == FileDisposition::CreateNew) {
    handle_ = SysWriteBehindCreateNew(name, wideName);
    createdBehind_ = writingBehind_ = handle_ != kInvalidFileHandle;
  }
  if (!createdBehind_) {
    FileOpenRequest request;
    request.name = name;
    request.wideName = wideName;
    request.access = FileAccess::ReadWrite;
    request.disposition = disposition;
    handle_ = SysOpenFile(request);
  }
  StoreNames(name, wideName);
  if (handle_ == kInvalidFileHandle) return false;
  createdHere_ = true;
  Register();
  return true;
}

bool OutputFile::CreateOutputReported(const char* name, const WideChar* wideName) {
  bool created = CreateOutput(name, wideName);
  if (!created) {
    SetExitCode(kExitCreate);
    ReportCreateFailure(name_);
  }
  return created;
}

bool OutputFile::WriteBehind() {
  if (writingBehind_) return true;
  if (!IsOpen() || !SysWriteBehindStart() || !SysWriteBehindAdopt(handle_, name_, wideName_))
    return false;
  writingBehind_ = true;
  return true;
}

void OutputFile::FinishWritingBehind() {
  for (;;) {
    SysWriteBehindWait();
    // Stopped at a failure, the writer has more to do once it is resolved: wait again then.
    char name[kNameBufferSize];
    bool closeFailed;
    const bool stopped = SysWriteBehindFailed(name, sizeof(name), &closeFailed);
    ResolveWriteBehindFailure();
    if (!stopped) return;
  }
}

void OutputFile::StopWritingBehind() {
  if (!writingBehind_) return;
  writingBehind_ = false;
  FinishWritingBehind();
}

bool OutputFile::Close() {
  if (writingBehind_ && IsOpen()) {
    // The writer closes it after what was handed over; a failure shows at the next hand-over.
    ResolveWriteBehindFailure();
    SysWriteBehindClose(handle_);
    handle_ = kInvalidFileHandle;
    writingBehind_ = false;
    Unregister();
    ++closeCounter_;
    return true;
  }
  bool success = true;
  readAhead_ = false;
  DropAhead();
  if (IsOpen()) {
    success = SysClose(handle_);
    handle_ = kInvalidFileHandle;
    if (success || closingAll == 0) Unregister();
  }
  ++closeCounter_;
  if (!success && failuresEndProgram_) ReportCloseError(name_);
  return success;
}

bool OutputFile::Delete() {
  StopWritingBehind();
  if (IsOpen()) Close();
  return RemoveFile(name_, wideName_);
}

void OutputFile::Discard() {
  if (!IsOpen()) return;
  StopWritingBehind();
  if (createdHere_)
    Delete();
  else
    Close();
}

int64_t OutputFile::Read(void* buffer, uint32_t count) {
  if (!readAhead_) return ReadDirect(buffer, count);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = TakeAhead(out, count);
  if (done == count) return done;
  if (ahead_ == nullptr) ahead_ = static_cast<uint8_t*>(MemAlloc(kReadAheadSize));
  int64_t got;
  DropAhead();  // all of it was taken: the system's position is ours again
  if (count - done >= kReadAheadSize || ahead_ == nullptr) {
    got = ReadDirect(out + done, count - done);
    return got < 0 ? (done > 0 ? done : got) : done + got;
  }
  got = ReadDirect(ahead_, kReadAheadSize);
  if (got <= 0) return done > 0 ? done : got;
  aheadSize_ = static_cast<uint32_t>(got);
  aheadAt_ = 0;
  return done + TakeAhead(out + done, count - done);
}

uint32_t OutputFile::TakeAhead(uint8_t* out, uint32_t count) {
  uint32_t have = aheadSize_ - aheadAt_;
  if (have == 0) return 0;
  uint32_t take = have < count ? have : count;
  MemCopy(out, ahead_ + aheadAt_, take);
  aheadAt_ += take;
  return take;
}

int64_t OutputFile::ReadDirect(void* buffer, uint32_t count) {
  int64_t done = SysRead(handle_, buffer, count);
  if (done == -1 && count > kDeviceReadLimit && IsDevice())
    done = SysRead(handle_, buffer, kDeviceReadLimit);
  if (done != -1 || !failuresEndProgram_) return done;
  ReportReadError(name_);  // reads are never retried
}

uint8_t* OutputFile::ReserveWrite(uint32_t count) {
  if (count == 0 || !writingBehind_) return nullptr;
  ResolveWriteBehindFailure();
  return static_cast<uint8_t*>(SysWriteBehindReserve(handle_, count));
}

void OutputFile::CommitWrite(uint8_t* reserved) { SysWriteBehindWriteReserved(reserved); }

void OutputFile::Write(const void* buffer, uint32_t count) {
  if (count == 0) return;
  if (writingBehind_) {
    ResolveWriteBehindFailure();
    SysWriteBehindWrite(handle_, buffer, count);
    return;
  }
  for (;;) {
    uint32_t written = 0;
    if (SysWrite(handle_, buffer, count, &written) || !failuresEndProgram_) return;
    // The question must not change the last error the failed write left behind.
    uint32_t failure = SysLastError();
    bool retry = AskRetryWrite(name_);
    SysSetLastError(failure);
    if (!retry) ReportWriteError(name_);
    // Start the piece again where it started.
    if (written > 0 && written < count) Seek(-static_cast<int64_t>(written), SeekOrigin::Current);
  }
}

bool OutputFile::Seek(int64_t offset, SeekOrigin origin) {
  if (!IsOpen()) return true;
  StopWritingBehind();
  if (aheadSize_ > 0) {
    // Inside what was read ahead the move needs no system call; elsewhere the system's
    // position is set outright.
    const int64_t systemPosition = SysSeek(handle_, 0, SeekOrigin::Current);
    const int64_t aheadStart = systemPosition - aheadSize_;
    if (systemPosition != -1 && origin != SeekOrigin::End) {
      if (origin == SeekOrigin::Current) offset += aheadStart + aheadAt_;
      origin = SeekOrigin::Begin;
      if (offset >= aheadStart && offset <= systemPosition) {
        aheadAt_ = static_cast<uint32_t>(offset - aheadStart);
        return true;
      }
    }
    DropAhead();
  }
  if (offset < 0 && origin != SeekOrigin::Begin) {
    offset += origin == SeekOrigin::Current ? Tell() : Length();
    origin = SeekOrigin::Begin;
  }
  if (SysSeek(handle_, offset, origin) != -1) return true;
  if (failuresEndProgram_) ReportSeekError(name_);
  return false;
}

int64_t OutputFile::Tell() {
  StopWritingBehind();
  int64_t position = SysSeek(handle_, 0, SeekOrigin::Current);
  if (position == -1 && failuresEndProgram_) ReportSeekError(name_);
  if (position != -1) position -= aheadSize_ - aheadAt_;
  return position;
}

int64_t OutputFile::Length() {
  FilePositionKeeper keeper(*this);
  Seek(0, SeekOrigin::End);
  return Tell();
}

unsigned char OutputFile::ReadByte() {
  unsigned char byte = 0;
  Read(&byte, 1);
  return byte;
}

bool OutputFile::Truncate() {
  StopWritingBehind();
  return SysTruncateHere(handle_);
}

bool OutputFile::PreSize(int64_t size) {
  if (!SysPreSizingHelps()) return false;
  if (SysSeek(handle_, size, SeekOrigin::Begin) == -1) return false;
  Truncate();
  Seek(0, SeekOrigin::Begin);
  return true;
}

void OutputFile::SetOpenTimes(const BrokenDownTime* modification, const BrokenDownTime* creation,
                              const BrokenDownTime* access) {
  if (!writingBehind_) {
    SetHandleTimes(handle_, modification, creation, access);
    return;
  }
  // The creation time has no place where writing behind is offered.
  FileTimes given(modification, creation, access);
  SysWriteBehindTimes(handle_, given.pointers[1], given.pointers[2]);
}

bool OutputFile::SetAttributesByName(uint32_t attributes) {
  // Created by the writer, the file may not be there yet: the writer sets them after it.
  if (createdBehind_ && !IsOpen()) {
    SysWriteBehindAttributes(name_, wideName_, attributes);
    return true;
  }
  return WriteAttributes(name_, wideName_, attributes);
}

bool OutputFile::SetUnixMode(uint32_t mode) {
  if (!writingBehind_) return SysSetOpenUnixMode(handle_, mode);
  SysWriteBehindMode(handle_, mode);
  return true;
}

bool OutputFile::IsDevice() {
  FileType type = SysFileType(handle_);
  return type == FileType::Char || type == FileType::Pipe;
}

FilePositionKeeper::FilePositionKeeper(OutputFile& file)
    : file_(file), position_(file.Tell()), closeCounter_(file.CloseCounter()) {}

FilePositionKeeper::~FilePositionKeeper() {
  if (file_.CloseCounter() == closeCounter_) file_.Seek(position_, SeekOrigin::Begin);
}

void CloseAll() {
  ++closingAll;
  // The outputs handed over are complete only once written: the unfinished ones go.
  SysWriteBehindAbandon();
  for (OutputFile* file : openFiles) {
    if (file == nullptr) continue;
    // Nothing that fails now may report again or end the program a second time.
    file->SetFailuresEndProgram(false);
    if (file->CreatedHere())
      file->Delete();
    else
      file->Close();
  }
  --closingAll;
}
