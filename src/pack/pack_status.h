// What went wrong while packing: the pack library reports nothing itself, it hands this to its
// caller, which turns it into messages and an exit code.
#pragma once

#include <cstdint>
#include <string>

enum class PackError : uint8_t {
  None,
  NameTooLong,       // a path given or found has a name too long to store
  CannotOpen,        // a path given, or a file to read, cannot be opened
  NothingToStore,    // a file named so that no name is left to store (".." or a drive)
  CannotReadFolder,  // a folder's listing broke off
  FileChanged,       // a file read again to be stored gave another size than the first time
  FileTooLarge,      // a file grew past 4 GB while it was being stored
  NoRandomBytes,     // the system gave no random bytes for a salt
  CannotTruncate,    // a dropped entry could not be cut off the archive file
  CannotCreate,      // the next volume of a set cannot be created
  VolumeTooSmall,    // a volume cannot hold a header and some data
};

struct PackStatus {
  PackError error = PackError::None;
  std::string name;  // the path or file concerned; empty where none is

  bool Ok() const { return error == PackError::None; }
};
