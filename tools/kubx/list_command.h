// "kubx l": lists the entries of an archive or self-extractor image, as a table for people or
// as one JSON object for other tools.
#pragma once

// Lists archiveName; returns the exit code.
int ListArchive(const char* archiveName, bool json);
