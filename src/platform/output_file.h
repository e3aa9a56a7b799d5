// The one wrapper around an operating-system file handle: reading the archive, creating and
// writing outputs. Every open object sits in a process-wide table so the fatal exit path can
// delete unfinished outputs (CloseAll).
#pragma once

#include "platform/platform.h"
#include "core/types.h"

struct BrokenDownTime;

class OutputFile {
 public:
  OutputFile();
  virtual ~OutputFile();  // Discard()
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool OpenExisting(const char* name, const WideChar* wideName, bool allowWrite = false,
                    bool shareWrite = false);
  bool CreateOutput(const char* name, const WideChar* wideName);
  // Creates the file only when nothing has the name yet.
  bool CreateNewOutput(const char* name, const WideChar* wideName);
  // From now on a new output may be created by the second thread that writes behind, where
  // there is one: the output is then written behind from the start, and a failure to create
  // it is reported at a later hand-over ("Cannot create", exit code 9).
  void AllowCreatingBehind() { createBehind_ = true; }
  // CreateOutput; on failure records exit code 9 and logs "Cannot create %s".
  bool CreateOutputReported(const char* name, const WideChar* wideName);
  bool Close();
  bool Delete();
  void Discard();

  // Bytes read, or -1 (which ends the program while failures end the program).
  int64_t Read(void* buffer, uint32_t count);
  void Write(const void* buffer, uint32_t count);
  // Write in two halves for an output written behind: room for count bytes, which the caller
  // fills and CommitWrite writes as Write would have written them. Null for an output written
  // in place and for no bytes (the caller then uses Write). It saves Write's copy where the
  // caller makes the data in a pass of its own.
  uint8_t* ReserveWrite(uint32_t count);
  void CommitWrite(uint8_t* reserved);
  bool Seek(int64_t offset, SeekOrigin origin);
  int64_t Tell();
  int64_t Length();
  unsigned char ReadByte();
  bool Truncate();
  // False when the file was left as it is (pre-sizing does not help on this system).
  bool PreSize(int64_t size);
  void SetOpenTimes(const BrokenDownTime* modification, const BrokenDownTime* creation,
                    const BrokenDownTime* access);
  bool SetAttributesByName(uint32_t attributes);
  // The permission bits of a Unix mode, where the system keeps them; false elsewhere.
  bool SetUnixMode(uint32_t mode);
  bool IsDevice();

  // From now on a second thread writes the data, times, mode and close handed over, where the
  // system offers one; false when this file is written in place.
  bool WriteBehind();
  // Waits for the writing behind of every output; a failure there is asked about and
  // reported as a failure here would be.
  static void FinishWritingBehind();

  bool IsOpen() const { return handle_ != kInvalidFileHandle; }
  bool CreatedHere() const { return createdHere_; }
  void SetFailuresEndProgram(bool value) { failuresEndProgram_ = value; }
  const char* Name() const { return name_; }
  const WideChar* WideName() const { return wideName_; }
  uint32_t CloseCounter() const { return closeCounter_; }

 private:
  bool Create(const char* name, const WideChar* wideName, FileDisposition disposition);
  void StoreNames(const char* name, const WideChar* wideName);
  // Before the file is used in place again: everything handed over is done.
  void StopWritingBehind();
  int64_t ReadDirect(void* buffer, uint32_t count);
  // Copies up to count bytes read ahead; how many.
  uint32_t TakeAhead(uint8_t* out, uint32_t count);
  void DropAhead() { aheadSize_ = aheadAt_ = 0; }
  void Register();
  void Unregister();

  FileHandle handle_ = kInvalidFileHandle;
  bool createdHere_ = false;
  bool failuresEndProgram_ = true;
  bool writingBehind_ = false;
  bool createBehind_ = false;
  bool createdBehind_ = false;
  // Read-only disk files are read ahead a piece at a time: the archive is read header by
  // header. The system's position is aheadSize_ - aheadAt_ bytes beyond ours.
  bool readAhead_ = false;
  uint8_t* ahead_ = nullptr;
  uint32_t aheadSize_ = 0;
  uint32_t aheadAt_ = 0;
  char name_[kNameBufferSize];
  WideChar wideName_[kNameBufferSize];
  uint32_t closeCounter_ = 0;
};

// Restores the file's position on destruction unless the file was closed meanwhile.
class FilePositionKeeper {
 public:
  explicit FilePositionKeeper(OutputFile& file);
  ~FilePositionKeeper();

 private:
  OutputFile& file_;
  int64_t position_;
  uint32_t closeCounter_;
};

// Deletes every open output created here and closes the other open files. Used only when the
// program ends.
void CloseAll();
