// Entry of the Linux self-extractor stub: a static program with an archive appended.
#include "frontend/posix/linux_sfx.h"

int main(int argc, char** argv) { return RunLinuxSfx(argc, argv); }
