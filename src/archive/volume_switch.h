// Moving an open archive on to the next volume of a split archive, between blocks or in the
// middle of an entry's packed data.
#pragma once

#include "core/run_command.h"

class ArchiveReader;
class PackedStream;

// Closes the reader's volume, opens the next one (asking the front end while it is missing),
// checks that it is an archive (the program ends when not) and positions the reader: at the
// continuation of a split entry, or at the volume's first block. With a stream, checks the
// packed CRC of the part just read and starts the stream's next part. On failure ("The required
// volume is absent") the reader is back on the previous volume at its old position.
bool SwitchToNextVolume(ArchiveReader& reader, PackedStream* stream, RunCommand command);
