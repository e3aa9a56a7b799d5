// Random bytes on POSIX systems, for salts; in a file of its own so that only programs that
// encrypt link it.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

bool SysRandomBytes(void* buffer, size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t got = getrandom(out, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == ENOSYS) break;  // older kernels: the device below
    if (got <= 0) return false;
    out += got;
    size -= static_cast<size_t>(got);
  }
  if (size == 0) return true;
  int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (device < 0) return false;
  while (size > 0) {
    ssize_t got = read(device, out, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out += got;
    size -= static_cast<size_t>(got);
  }
  close(device);
  return size == 0;
}
