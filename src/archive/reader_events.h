// What the archive reader meets that its caller must hear of: damage, status and the
// password of encrypted headers. The reader only tells; the caller decides what the user sees
// and which exit code follows.
#pragma once

enum class ArchiveProblem {
  CannotOpen,              // name: the archive
  UnknownFormat,           // no usable archive in the file
  FatalUnknownFormat,      // the same where the run cannot go on: the reader then ends it
  MainHeaderCorrupt,
  NewerEncryption,         // headers encrypted by a later method
  HeaderPasswordDeclined,  // the reader then ends the run as cancelled
  FileHeaderCorrupt,       // name: the entry ("???" when unknown)
  DamagedHeaderChain,      // a header that breaks the chain of blocks
  UnexpectedEnd,
  WrongHeaderPassword,     // name: the archive
};

class ArchiveReaderEvents {
 public:
  virtual ~ArchiveReaderEvents() = default;
  virtual void Problem(ArchiveProblem problem, const char* name) = 0;
  // Fills password (a 128-byte buffer) for the archive's encrypted headers; false when declined.
  virtual bool AskHeaderPassword(const char* archiveName, char* password) = 0;
};

// The run's usual answers: the string table's messages in the log, the exit codes of the
// failures, the front end's password prompt, and the fatal end where the run cannot go on.
ArchiveReaderEvents& StandardReaderEvents();
