// Writing behind on POSIX systems: one thread takes the outputs' creation, writes, times, modes
// and closes from a queue, in order, while the caller decodes on. The writer makes raw system calls
// only: the last-error state and the table of known files belong to the caller's thread. Built
// on the C library alone (the Linux stub links no C++ library).
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <new>

#include "core/error_state.h"
#include "platform/posix/files_posix.h"

using namespace posix_files;

namespace {

// Bytes handed over and not yet written before the caller waits: enough to ride out a slow
// stretch of either side.
constexpr size_t kQueueLimit = 32u << 20;
// Outputs handed over and not yet closed: each holds a descriptor, so at most a quarter of the
// descriptors the process may open, and never more than this.
constexpr int kPendingCloseLimit = 256;
constexpr int kPendingCloseFloor = 16;
// An idle writer is woken once this much has gathered, not for every small file: each wake-up
// is a pair of system calls on both sides.
constexpr size_t kWakeBytes = 1u << 20;
constexpr int kWakeCloses = 16;

enum class Kind : uint8_t { Create, Write, Times, Mode, Close, Attributes };

struct Operation {
  Operation* next;
  Kind kind;
  int fd;
  uint32_t size;  // of a write, its bytes (they follow the record)
  uint32_t done;  // of a write, the bytes written so far
  uint32_t mode;  // or the attributes to set
  timespec times[2];

  // A write's bytes, or the path of a file to create or whose attributes to set.
  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// extra: room after the record that is not counted as bytes to write.
Operation* NewOperation(Kind kind, FileHandle handle, uint32_t size = 0, size_t extra = 0) {
  Operation* operation = static_cast<Operation*>(std::malloc(sizeof(Operation) + size + extra));
  if (operation == nullptr) return nullptr;
  std::memset(operation, 0, sizeof(Operation));
  operation->kind = kind;
  operation->fd = static_cast<int>(handle);
  operation->size = size;
  return operation;
}

// What the writer knows of an output, by descriptor.
struct Output {
  char* path;  // as the system names it, for removing it
  char* name;  // as the core names it, for messages
  uint32_t pathHash;
  bool adopted;
  bool handedOver;     // its close is queued: the writer owns it
  bool created;        // the file exists and is this output's
  bool createPending;  // to be created by the writer, which has not got to it yet
  bool sink;           // the writer could not create it: what is handed over goes nowhere
};

// A name the writer could not create, waiting to be reported.
struct CreateFailure {
  CreateFailure* next;
  int error;
  char name[1];
};

// Set in a child made by fork(), where the writer thread does not exist.
volatile bool forkedSinceStart = false;
void BeforeFork();
void AfterForkInParent();
void AfterForkInChild();

class Writer {
 public:
  Writer() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_cond_init(&workReady_, nullptr);
    pthread_cond_init(&spaceFree_, nullptr);
    pthread_cond_init(&idle_, nullptr);
  }

  bool Start() {
    if (started_) return true;
    // Outputs created by the writer hold a copy of this from their hand-over until their
    // creation (a pipe's read end: nothing done to it reaches a file).
    if (placeholder_ < 0) {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) == 0) {
        close(ends[1]);
        placeholder_ = ends[0];
      }
    }
    // Without word of forks a child could wait for a thread it lacks, or find the lock or the
    // memory allocator held by it: then no writer at all.
    static bool forkNoticed = false;
    if (!forkNoticed && pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) != 0)
      return false;
    forkNoticed = true;
    pendingCloseLimit_ = kPendingCloseLimit;
    rlimit descriptors;
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
      rlim_t quarter = descriptors.rlim_cur / 4;
      if (quarter < static_cast<rlim_t>(pendingCloseLimit_))
        pendingCloseLimit_ = quarter < kPendingCloseFloor ? kPendingCloseFloor
                                                          : static_cast<int>(quarter);
    }
    // Never joined: the thread waits for work until the process ends.
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &Writer::RunThread, this) != 0) return false;
    pthread_detach(thread);
    // Once the thread waits for work, it allocates memory only under the lock, which a fork
    // takes first: a child never inherits an allocator caught amid a change.
    Lock();
    while (!running_) pthread_cond_wait(&idle_, &mutex_);
    Unlock();
    started_ = true;
    return true;
  }

  // Around a fork: the writer is not amid a change of what it shares, nor amid an allocation.
  void HoldForFork() { Lock(); }
  void ReleaseAfterFork() { Unlock(); }

  // In a forked child: the parent's queue and outputs are not the child's to do, and its
  // thread is not there.
  void ForgetParent() {
    Reset();
    forkedSinceStart = false;
  }

  bool Adopt(int fd, const char* path, const char* name) {
    Lock();
    bool known = Record(fd, path, name);
    if (known) outputs_[fd].created = true;
    Unlock();
    return known;
  }

  // A descriptor for a new output at path that the writer creates, or -1 when it cannot be
  // done that way (the caller creates it then). Only a name that nothing has yet, and that no
  // output still to be created shares, qualifies; free: the caller knows both already.
  int CreateNew(const char* path, const char* name, bool free) {
    Lock();
    bool usable = placeholder_ >= 0 && !failed_ && !abandoned_;
    bool pending = usable && !free && IsCreatePending(path);
    Unlock();
    if (!usable) return -1;
    if (pending) {
      // The name is taken once the writer gets there: the caller's replace decision needs it.
      Wait();
      return -1;
    }
    struct stat info;
    if (!free && (lstat(path, &info) == 0 || errno != ENOENT)) return -1;
    int fd = fcntl(placeholder_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    Lock();
    bool recorded = Record(fd, path, name);
    if (recorded) {
      outputs_[fd].createPending = true;
      ++pendingCreates_;
    }
    Unlock();
    size_t pathSize = std::strlen(path) + 1;
    Operation* operation = recorded ? NewOperation(Kind::Create, fd, 0, pathSize) : nullptr;
    if (operation == nullptr) {
      Lock();
      if (recorded) {
        --pendingCreates_;
        Forget(outputs_[fd]);
      }
      Unlock();
      close(fd);
      return -1;
    }
    std::memcpy(operation->Data(), path, pathSize);
    Push(operation);
    return fd;
  }

  bool HasPendingCreates() {
    Lock();
    bool pending = pendingCreates_ > 0;
    Unlock();
    return pending;
  }

  // Waits for the writer when an output still to be created has path.
  void SettleName(const char* path) {
    Lock();
    bool pending = IsCreatePending(path);
    Unlock();
    if (pending) Wait();
  }

  // The next name the writer could not create, oldest first.
  bool CreateFailed(char* name, uint32_t nameSize, int* error) {
    Lock();
    CreateFailure* failure = createFailures_;
    if (failure != nullptr) {
      createFailures_ = failure->next;
      if (createFailures_ == nullptr) lastCreateFailure_ = nullptr;
    }
    bool lost = failure == nullptr && createFailureLost_;
    if (lost) createFailureLost_ = false;
    Unlock();
    if (lost) {
      name[0] = 0;
      *error = ENOMEM;
      return true;
    }
    if (failure == nullptr) return false;
    size_t length = std::strlen(failure->name);
    if (length >= nameSize) length = nameSize - 1;
    std::memcpy(name, failure->name, length);
    name[length] = 0;
    *error = failure->error;
    std::free(failure);
    return true;
  }

  // An operation that could not be made (no memory) is done here and now instead.
  void Push(Operation* operation) {
    Lock();
    if (abandoned_) {
      Unlock();
      std::free(operation);
      return;
    }
    if (!failed_ && (queuedBytes_ >= kQueueLimit ||
                     (operation->kind == Kind::Close && pendingCloses_ >= pendingCloseLimit_))) {
      // Once full, the caller waits until half is done: waking it for every operation the
      // writer finishes would cost both sides a pair of system calls per small file.
      callerWaiting_ = true;
      while (!failed_ && !abandoned_ && !HalfDone()) pthread_cond_wait(&spaceFree_, &mutex_);
      callerWaiting_ = false;
    }
    if (operation->kind == Kind::Close) {
      ++pendingCloses_;
      if (operation->fd < outputCount_) outputs_[operation->fd].handedOver = true;
    }
    queuedBytes_ += operation->size;
    operation->next = nullptr;
    if (last_ != nullptr)
      last_->next = operation;
    else
      first_ = operation;
    last_ = operation;
    if (writerWaiting_ && (queuedBytes_ >= kWakeBytes || pendingCloses_ >= kWakeCloses))
      pthread_cond_signal(&workReady_);
    Unlock();
  }

  void Wait() {
    Lock();
    if (first_ != nullptr) pthread_cond_signal(&workReady_);
    while (!((first_ == nullptr && !busy_) || failed_ || abandoned_))
      pthread_cond_wait(&idle_, &mutex_);
    Unlock();
  }

  bool Failed(char* name, uint32_t nameSize, bool* closeFailed, int* error) {
    Lock();
    bool failed = failed_ && !abandoned_;
    if (failed) {
      const char* failedName = failedName_ != nullptr ? failedName_ : "";
      size_t length = std::strlen(failedName);
      if (length >= nameSize) length = nameSize - 1;
      std::memcpy(name, failedName, length);
      name[length] = 0;
      *closeFailed = failedClose_;
      *error = failedErrno_;
    }
    Unlock();
    return failed;
  }

  // The writer is parked on the failed write, which stays first in the queue.
  bool Retry() {
    Lock();
    if (!failed_ || failedClose_ || first_ == nullptr || abandoned_) {
      Unlock();
      return false;
    }
    Operation* front = first_;
    Unlock();
    int error = 0;
    bool written = WriteAll(*front, &error);
    Lock();
    if (written) {
      FinishFirst();
      failed_ = false;
      pthread_cond_signal(&workReady_);
    } else {
      failedErrno_ = error;
    }
    Unlock();
    return written;
  }

  // What can still be written is written first: the outputs handed over are complete then.
  void Abandon() {
    Lock();
    if (!started_) {
      Unlock();
      return;
    }
    if (first_ != nullptr) pthread_cond_signal(&workReady_);
    while (busy_ || (first_ != nullptr && !failed_)) pthread_cond_wait(&idle_, &mutex_);
    abandoned_ = true;  // nothing more is taken up meanwhile
    while (first_ != nullptr) {
      Operation* next = first_->next;
      std::free(first_);
      first_ = next;
    }
    last_ = nullptr;
    queuedBytes_ = 0;
    for (int fd = 0; fd < outputCount_; ++fd) {
      Output& output = outputs_[fd];
      // One not handed over is still its owner's to close (and remove).
      if (output.adopted && output.handedOver) {
        close(fd);
        if (output.created) unlink(output.path);
      }
      Forget(output);
    }
    pendingCreates_ = 0;
    // Ready for new outputs (the fatal path may still hand some over while it ends).
    abandoned_ = failed_ = false;
    std::free(failedName_);
    failedName_ = nullptr;
    pthread_cond_broadcast(&spaceFree_);
    pthread_cond_broadcast(&idle_);
    Unlock();
  }

 private:
  void Reset() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_cond_init(&workReady_, nullptr);
    pthread_cond_init(&spaceFree_, nullptr);
    pthread_cond_init(&idle_, nullptr);
    first_ = last_ = nullptr;  // left unfreed: the parent may be amid changing them
    for (int fd = 0; fd < outputCount_; ++fd) outputs_[fd] = Output{};
    createFailures_ = lastCreateFailure_ = nullptr;
    createFailureLost_ = false;
    queuedBytes_ = 0;
    pendingCloses_ = 0;
    pendingCreates_ = 0;
    started_ = running_ = busy_ = writerWaiting_ = callerWaiting_ = failed_ = abandoned_ =
        failedClose_ = false;
    failedName_ = nullptr;
  }

  void Lock() { pthread_mutex_lock(&mutex_); }
  void Unlock() { pthread_mutex_unlock(&mutex_); }

  static void* RunThread(void* writer) {
    static_cast<Writer*>(writer)->Run();
    return nullptr;
  }

  void Run() {
    Lock();
    running_ = true;
    pthread_cond_broadcast(&idle_);
    for (;;) {
      while (first_ == nullptr || failed_ || abandoned_) {
        writerWaiting_ = true;
        pthread_cond_wait(&workReady_, &mutex_);
        writerWaiting_ = false;
      }
      Operation& operation = *first_;  // stays first while the caller appends
      busy_ = true;
      if (operation.kind == Kind::Create) {
        Unlock();
        int error = 0;
        bool created = Create(operation, &error);
        Lock();
        busy_ = false;
        FinishCreate(operation.fd, created, error);
        FinishFirst();
        continue;
      }
      // Nothing reaches an output that could not be created, but its placeholder is closed.
      if (operation.kind != Kind::Close && operation.fd >= 0 && operation.fd < outputCount_ &&
          outputs_[operation.fd].sink) {
        busy_ = false;
        FinishFirst();
        continue;
      }
      char* closedName = nullptr;
      if (operation.kind == Kind::Close && operation.fd < outputCount_) {
        // Forgotten before the descriptor is free again, so that a new output given the same
        // number is not mistaken for this one.
        Output& output = outputs_[operation.fd];
        closedName = output.name;
        output.name = nullptr;
        Forget(output);
      }
      Unlock();
      int error = 0;
      bool ok = Execute(operation, &error);
      Lock();
      busy_ = false;
      if (ok) {
        std::free(closedName);
        FinishFirst();
        continue;
      }
      failed_ = true;
      failedErrno_ = error;
      failedClose_ = operation.kind == Kind::Close;
      std::free(failedName_);
      failedName_ = nullptr;
      if (failedClose_) {
        failedName_ = closedName;
        FinishFirst();  // a failed close is not tried again
      } else if (operation.fd < outputCount_ && outputs_[operation.fd].name != nullptr) {
        failedName_ = strdup(outputs_[operation.fd].name);
      }
      pthread_cond_broadcast(&spaceFree_);
      pthread_cond_broadcast(&idle_);
    }
  }

  // Creates the file and puts it in place of the placeholder, under the same descriptor.
  static bool Create(Operation& operation, int* error) {
    const char* path = reinterpret_cast<const char*>(operation.Data());
    int made;
    do {
      made = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    } while (made < 0 && errno == EINTR);
    if (made < 0) {
      *error = errno;
      return false;
    }
    if (dup3(made, operation.fd, O_CLOEXEC) < 0) {
      *error = errno;
      close(made);
      unlink(path);
      return false;
    }
    close(made);
    return true;
  }

  // The lock is held.
  void FinishCreate(int fd, bool created, int error) {
    Output& output = outputs_[fd];
    output.createPending = false;
    --pendingCreates_;
    if (created) {
      output.created = true;
      return;
    }
    output.sink = true;
    const char* name = output.name != nullptr ? output.name : "";
    size_t length = std::strlen(name);
    CreateFailure* failure =
        static_cast<CreateFailure*>(std::malloc(sizeof(CreateFailure) + length));
    if (failure == nullptr) {
      createFailureLost_ = true;  // reported without its name
      return;
    }
    failure->next = nullptr;
    failure->error = error;
    std::memcpy(failure->name, name, length + 1);
    if (lastCreateFailure_ != nullptr)
      lastCreateFailure_->next = failure;
    else
      createFailures_ = failure;
    lastCreateFailure_ = failure;
  }

  // Whether an output still to be created has path (the lock is held).
  bool IsCreatePending(const char* path) const {
    if (pendingCreates_ == 0) return false;
    uint32_t hash = PathHash(path);
    for (int fd = 0; fd < outputCount_; ++fd) {
      const Output& output = outputs_[fd];
      if (output.createPending && output.pathHash == hash && std::strcmp(output.path, path) == 0)
        return true;
    }
    return false;
  }

  // Takes descriptor fd as the output at path (the lock is held).
  bool Record(int fd, const char* path, const char* name) {
    if (!Reserve(fd)) return false;
    Output& output = outputs_[fd];
    Forget(output);
    output.path = strdup(path);
    output.name = strdup(name);
    output.adopted = output.path != nullptr && output.name != nullptr;
    if (output.adopted) output.pathHash = PathHash(path);
    return output.adopted;
  }

  // Whether a waiting caller may go on (the lock is held).
  bool HalfDone() const {
    return queuedBytes_ <= kQueueLimit / 2 && pendingCloses_ <= pendingCloseLimit_ / 2;
  }

  // Takes the first operation off the queue (the lock is held).
  void FinishFirst() {
    Operation* done = first_;
    first_ = done->next;
    if (first_ == nullptr) last_ = nullptr;
    queuedBytes_ -= done->size;
    if (done->kind == Kind::Close) --pendingCloses_;
    std::free(done);
    if (callerWaiting_ && HalfDone()) pthread_cond_broadcast(&spaceFree_);
    if (first_ == nullptr) pthread_cond_broadcast(&idle_);
  }

  static bool WriteAll(Operation& operation, int* error) {
    while (operation.done < operation.size) {
      ssize_t written =
          write(operation.fd, operation.Data() + operation.done, operation.size - operation.done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        *error = written < 0 ? errno : ENOSPC;
        return false;
      }
      operation.done += static_cast<uint32_t>(written);
    }
    return true;
  }

  static bool Execute(Operation& operation, int* error) {
    switch (operation.kind) {
      case Kind::Create:  // Run creates files itself, and records how it went
        return true;
      case Kind::Write:
        return WriteAll(operation, error);
      case Kind::Times:
        futimens(operation.fd, operation.times);  // as in place: a time not set is no failure
        return true;
      case Kind::Mode:
        fchmod(operation.fd, static_cast<mode_t>(operation.mode & 0777));
        return true;
      case Kind::Attributes:
        // As in place: attributes not set are no failure.
        SetAttributesOf(reinterpret_cast<const char*>(operation.Data()), operation.mode);
        return true;
      case Kind::Close:
        // The descriptor is gone even when close() reports EINTR; never close it twice.
        if (close(operation.fd) != 0 && errno != EINTR) {
          *error = errno;
          return false;
        }
        return true;
    }
    return true;
  }

  // Room for descriptor fd in the table (the lock is held).
  bool Reserve(int fd) {
    if (fd < 0) return false;
    if (fd < outputCount_) return true;
    int count = outputCount_ == 0 ? 64 : outputCount_;
    while (count <= fd) count *= 2;
    Output* grown = static_cast<Output*>(std::realloc(outputs_, sizeof(Output) * count));
    if (grown == nullptr) return false;
    std::memset(grown + outputCount_, 0, sizeof(Output) * (count - outputCount_));
    outputs_ = grown;
    outputCount_ = count;
    return true;
  }

  static void Forget(Output& output) {
    std::free(output.path);
    std::free(output.name);
    output = Output{};
  }

  pthread_mutex_t mutex_;
  pthread_cond_t workReady_, spaceFree_, idle_;
  Operation* first_ = nullptr;
  Operation* last_ = nullptr;
  Output* outputs_ = nullptr;
  int outputCount_ = 0;
  size_t queuedBytes_ = 0;
  int pendingCloses_ = 0;
  int pendingCreates_ = 0;
  int placeholder_ = -1;
  CreateFailure* createFailures_ = nullptr;
  CreateFailure* lastCreateFailure_ = nullptr;
  bool createFailureLost_ = false;
  int pendingCloseLimit_ = kPendingCloseLimit;
  bool started_ = false;
  bool running_ = false;  // the thread has begun
  bool busy_ = false;
  bool writerWaiting_ = false;
  bool callerWaiting_ = false;
  bool failed_ = false;
  bool abandoned_ = false;
  bool failedClose_ = false;
  int failedErrno_ = 0;
  char* failedName_ = nullptr;
};

// Made once and never destroyed: the thread may still wait on it while the process ends.
Writer* theWriter = nullptr;

Writer& TheWriter() {
  if (theWriter == nullptr) {
    void* memory = std::malloc(sizeof(Writer));
    if (memory == nullptr) ReportOutOfMemory();
    theWriter = new (memory) Writer;
  }
  if (forkedSinceStart) theWriter->ForgetParent();
  return *theWriter;
}

// Registered only once the writer exists.
void BeforeFork() { theWriter->HoldForFork(); }
void AfterForkInParent() { theWriter->ReleaseAfterFork(); }
void AfterForkInChild() {
  theWriter->ReleaseAfterFork();
  forkedSinceStart = true;
}

}  // namespace

bool SysWriteBehindStart() { return TheWriter().Start(); }

bool SysWriteBehindAdopt(FileHandle handle, const char* name, const WideChar* wideName) {
  char path[kPathBytes];
  if (!SystemPath(name, wideName, path)) return false;
  if (!TheWriter().Adopt(static_cast<int>(handle), path, name != nullptr ? name : ""))
    return false;
  // The writer moves the offset from now on; a seek must ask the system.
  ForgetPosition(handle);
  return true;
}


FileHandle SysWriteBehindCreateNew(const char* name, const WideChar* wideName) {
  char path[kPathBytes];
  // Only in a folder known to exist: a missing folder is the caller's to make.
  if (!SystemPath(name, wideName, path) || !IsKnownFolderOf(path)) return kInvalidFileHandle;
  char absolute[kPathBytes];
  if (!FullSystemPath(path, absolute)) return kInvalidFileHandle;
  Writer& writer = TheWriter();
  if (!writer.Start()) return kInvalidFileHandle;
  int fd = writer.CreateNew(absolute, name != nullptr ? name : "", IsCertainlyFree(path));
  if (fd < 0) return kInvalidFileHandle;
  RememberMadeFile(fd, path);
  ForgetPosition(fd);  // the writer moves the offset
  return static_cast<FileHandle>(fd);
}

namespace posix_files {

void SettleCreationOf(const char* path) {
  char absolute[kPathBytes];
  if (TheWriter().HasPendingCreates() && FullSystemPath(path, absolute))
    TheWriter().SettleName(absolute);
}

void SettleCreations() {
  if (TheWriter().HasPendingCreates()) TheWriter().Wait();
}

}  // namespace posix_files

void SysWriteBehindAttributes(const char* name, const WideChar* wideName, uint32_t attributes) {
  char path[kPathBytes], absolute[kPathBytes];
  if (!SystemPath(name, wideName, path) || !FullSystemPath(path, absolute)) return;
  size_t pathSize = std::strlen(absolute) + 1;
  Operation* operation = NewOperation(Kind::Attributes, kInvalidFileHandle, 0, pathSize);
  if (operation == nullptr) ReportOutOfMemory();
  std::memcpy(operation->Data(), absolute, pathSize);
  operation->mode = attributes;
  TheWriter().Push(operation);
}

bool SysWriteBehindCreateFailed(char* name, uint32_t nameSize) {
  int error = 0;
  if (!TheWriter().CreateFailed(name, nameSize, &error)) return false;
  errno = error;
  RecordErrno(nullptr);
  return true;
}

void* SysWriteBehindReserve(FileHandle handle, uint32_t count) {
  Operation* operation = NewOperation(Kind::Write, handle, count);
  if (operation == nullptr) ReportOutOfMemory();
  return operation->Data();
}

void SysWriteBehindWriteReserved(void* reserved) {
  TheWriter().Push(reinterpret_cast<Operation*>(reserved) - 1);  // Data() follows the record
}

void SysWriteBehindWrite(FileHandle handle, const void* data, uint32_t count) {
  void* reserved = SysWriteBehindReserve(handle, count);
  std::memcpy(reserved, data, count);
  SysWriteBehindWriteReserved(reserved);
}

void SysWriteBehindTimes(FileHandle handle, const uint64_t* access,
                         const uint64_t* modification) {
  Operation* operation = NewOperation(Kind::Times, handle);
  if (operation == nullptr) ReportOutOfMemory();
  UtimensTimes(access, modification, operation->times);
  TheWriter().Push(operation);
}

void SysWriteBehindMode(FileHandle handle, uint32_t mode) {
  if (!NeedsModeChange(handle, mode)) return;
  Operation* operation = NewOperation(Kind::Mode, handle);
  if (operation == nullptr) ReportOutOfMemory();
  operation->mode = mode;
  TheWriter().Push(operation);
}

void SysWriteBehindClose(FileHandle handle) {
  Operation* operation = NewOperation(Kind::Close, handle);
  if (operation == nullptr) ReportOutOfMemory();
  ForgetFile(handle);
  TheWriter().Push(operation);
}

void SysWriteBehindWait() { TheWriter().Wait(); }

bool SysWriteBehindFailed(char* name, uint32_t nameSize, bool* closeFailed) {
  int error = 0;
  if (!TheWriter().Failed(name, nameSize, closeFailed, &error)) return false;
  errno = error;
  RecordErrno(nullptr);
  return true;
}

bool SysWriteBehindRetry() { return TheWriter().Retry(); }

void SysWriteBehindAbandon() { TheWriter().Abandon(); }
