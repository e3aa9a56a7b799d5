// Sub-blocks with the NTFS extras of the file written before them: a security descriptor
// ("ACL") and alternate data streams ("STM"), stored; for tests and fixtures.
#pragma once

#include <string>

#include "pack/archive_writer.h"

// A self-relative security descriptor, as given.
void AddSecurityBlock(ArchiveWriter& writer, const ByteVector& descriptor);
// A stream of the file: name in stream syntax (":name" or ":name:$DATA"), its content.
void AddStreamBlock(ArchiveWriter& writer, const std::u16string& name, const ByteVector& content);
// The stream name field as stored: UTF-16, little-endian, no terminator.
ByteVector StreamNameBytes(const std::u16string& name);
