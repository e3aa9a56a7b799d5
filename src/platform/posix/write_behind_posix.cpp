// Writing behind on POSIX systems: one thread takes the outputs' writes, times, modes and
// closes from a queue, in order, while the caller decodes on. The writer makes raw system calls
// only: the last-error state and the table of known files belong to the caller's thread. Built
// on the C library alone (the Linux stub links no C++ library).
#include <fcntl.h>
#include <pthread.h>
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
// Outputs handed over and not yet closed: each holds a descriptor.
constexpr int kPendingCloseLimit = 64;
// An idle writer is woken once this much has gathered, not for every small file: each wake-up
// is a pair of system calls on both sides.
constexpr size_t kWakeBytes = 1u << 20;
constexpr int kWakeCloses = 16;

enum class Kind : uint8_t { Write, Times, Mode, Close };

struct Operation {
  Operation* next;
  Kind kind;
  int fd;
  uint32_t size;  // of a write, its bytes (they follow the record)
  uint32_t done;  // of a write, the bytes written so far
  uint32_t mode;
  timespec times[2];

  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

Operation* NewOperation(Kind kind, FileHandle handle, uint32_t size = 0) {
  Operation* operation = static_cast<Operation*>(std::malloc(sizeof(Operation) + size));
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
  bool adopted;
  bool handedOver;  // its close is queued: the writer owns it
};

// Set in a child made by fork(), where the writer thread does not exist.
volatile bool forkedSinceStart = false;
void OnForkChild() { forkedSinceStart = true; }

class Writer {
 public:
  Writer() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_cond_init(&workReady_, nullptr);
    pthread_cond_init(&spaceFree_, nullptr);
    pthread_cond_init(&idle_, nullptr);
  }

  bool Start() {
    // A child made by fork() has no writer thread, whatever its copy of this says.
    if (started_ && !forkedSinceStart) return true;
    if (started_) Reset();
    forkedSinceStart = false;
    // Without word of forks a child could wait for a thread it lacks: then no writer at all.
    static bool forkNoticed = false;
    if (!forkNoticed && pthread_atfork(nullptr, nullptr, OnForkChild) != 0) return false;
    forkNoticed = true;
    // Never joined: the thread waits for work until the process ends.
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &Writer::RunThread, this) != 0) return false;
    pthread_detach(thread);
    started_ = true;
    return true;
  }

  bool Adopt(int fd, const char* path, const char* name) {
    Lock();
    bool known = Reserve(fd);
    if (known) {
      Output& output = outputs_[fd];
      Forget(output);
      output.path = strdup(path);
      output.name = strdup(name);
      output.adopted = output.path != nullptr && output.name != nullptr;
      known = output.adopted;
    }
    Unlock();
    return known;
  }

  // An operation that could not be made (no memory) is done here and now instead.
  void Push(Operation* operation) {
    Lock();
    if (abandoned_) {
      Unlock();
      std::free(operation);
      return;
    }
    while (!failed_ && (queuedBytes_ >= kQueueLimit ||
                        (operation->kind == Kind::Close && pendingCloses_ >= kPendingCloseLimit)))
      pthread_cond_wait(&spaceFree_, &mutex_);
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
        unlink(output.path);
      }
      Forget(output);
    }
    // Ready for new outputs (the fatal path may still hand some over while it ends).
    abandoned_ = failed_ = false;
    std::free(failedName_);
    failedName_ = nullptr;
    pthread_cond_broadcast(&spaceFree_);
    pthread_cond_broadcast(&idle_);
    Unlock();
  }

 private:
  // Starts afresh in a forked child: the parent's queue and outputs are not the child's to do.
  void Reset() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_cond_init(&workReady_, nullptr);
    pthread_cond_init(&spaceFree_, nullptr);
    pthread_cond_init(&idle_, nullptr);
    first_ = last_ = nullptr;  // left unfreed: the parent may be amid changing them
    for (int fd = 0; fd < outputCount_; ++fd) outputs_[fd] = Output{};
    queuedBytes_ = 0;
    pendingCloses_ = 0;
    started_ = busy_ = writerWaiting_ = failed_ = abandoned_ = failedClose_ = false;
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
    for (;;) {
      while (first_ == nullptr || failed_ || abandoned_) {
        writerWaiting_ = true;
        pthread_cond_wait(&workReady_, &mutex_);
        writerWaiting_ = false;
      }
      Operation& operation = *first_;  // stays first while the caller appends
      busy_ = true;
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

  // Takes the first operation off the queue (the lock is held).
  void FinishFirst() {
    Operation* done = first_;
    first_ = done->next;
    if (first_ == nullptr) last_ = nullptr;
    queuedBytes_ -= done->size;
    if (done->kind == Kind::Close) --pendingCloses_;
    std::free(done);
    pthread_cond_broadcast(&spaceFree_);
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
      case Kind::Write:
        return WriteAll(operation, error);
      case Kind::Times:
        futimens(operation.fd, operation.times);  // as in place: a time not set is no failure
        return true;
      case Kind::Mode:
        fchmod(operation.fd, static_cast<mode_t>(operation.mode & 0777));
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
  bool started_ = false;
  bool busy_ = false;
  bool writerWaiting_ = false;
  bool failed_ = false;
  bool abandoned_ = false;
  bool failedClose_ = false;
  int failedErrno_ = 0;
  char* failedName_ = nullptr;
};

// Made once and never destroyed: the thread may still wait on it while the process ends.
Writer& TheWriter() {
  static Writer* writer = nullptr;
  if (writer == nullptr) {
    void* memory = std::malloc(sizeof(Writer));
    if (memory == nullptr) ReportOutOfMemory();
    writer = new (memory) Writer;
  }
  return *writer;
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

void SysWriteBehindWrite(FileHandle handle, const void* data, uint32_t count) {
  Operation* operation = NewOperation(Kind::Write, handle, count);
  if (operation == nullptr) ReportOutOfMemory();
  std::memcpy(operation->Data(), data, count);
  TheWriter().Push(operation);
}

void SysWriteBehindTimes(FileHandle handle, const uint64_t* access,
                         const uint64_t* modification) {
  Operation* operation = NewOperation(Kind::Times, handle);
  if (operation == nullptr) ReportOutOfMemory();
  UtimensTimes(access, modification, operation->times);
  TheWriter().Push(operation);
}

void SysWriteBehindMode(FileHandle handle, uint32_t mode) {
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
