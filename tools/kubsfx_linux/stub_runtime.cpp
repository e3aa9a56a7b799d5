// The little the stub needs of a C++ runtime, which it does without: virtual destructors
// refer to the deleting operator, although the stub never deletes through them.
#include <cstdlib>
#include <new>

void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }
