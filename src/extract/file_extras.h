// NTFS extras that follow an extracted file in the archive: its security descriptor ("ACL")
// and its alternate data streams ("STM"). Systems without them skip both, saying so once.
#pragma once

#include "core/types.h"

class ArchiveReader;

// Applies the sub-block the reader has just read to the file extracted before it: "ACL" when
// processSecurity is on, "STM" always; other kinds are left alone. widePath may be null.
void ApplyFileExtra(bool processSecurity, ArchiveReader& reader, const char* path,
                    const WideChar* widePath);

// Enables the privileges a security descriptor may need; tries once per process.
void EnablePrivileges();

// Whether a stored stream name (UTF-16, starting with the ':' of stream syntax) names a
// stream of the file and nothing else: no separator, no further ':' except a trailing
// ":$DATA", no control character.
bool IsSafeStreamName(const WideChar* name);

// Forgets the once-per-process state (privileges tried, skip noted); for tests.
void ResetFileExtras();
