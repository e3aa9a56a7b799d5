// Names of the volumes of a split archive: from one volume's name to the next one's.
#pragma once

// Turns the name of a volume (a 1024-byte buffer) into the name of the volume after it.
// oldScheme: the number lives in the extension (x.kub, x.k00, x.k01, ...); otherwise it is
// the name's last digit group (x.part1.kub, x.part2.kub, ...). A self-extractor's own
// extension ("exe", "sfx") counts as "kub", so its name leads to the second volume.
void DeriveNextVolumeName(char* name, bool oldScheme);
