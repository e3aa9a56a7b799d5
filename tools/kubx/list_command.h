// "kubx l": lists the entries of an archive or self-extractor image, as a table for people or
// as one JSON object for other tools.
#pragma once

// Lists archiveName; returns the exit code. password (a 128-byte buffer) opens encrypted
// headers; when it is empty the password is asked for.
int ListArchive(const char* archiveName, bool json, char* password);
