#include "platform/FreedMemory.h"

#include <cstdlib>

namespace platform
{

void SettleFreedMemory()
{
    // The allocator's large request, made here: volatile, so that the compiler does not drop the pair.
    void* volatile request = std::malloc(4096);
    std::free(request);
}

} // namespace platform
