// Settling the allocator once a large structure of small blocks is freed. Qt-free; any thread.
#pragma once

namespace platform
{

// The C library's allocator keeps the small blocks freed since its last large request apart, and merges all of
// them at the next one (on the same thread, an allocation of a kilobyte or more, or the free of a block of 64 KB or
// more): after a structure of hundreds of thousands of nodes is freed (a selection, a set of IDs), that next request
// pays tens of milliseconds for it, wherever it comes, often in the next hold of the store's lock. Makes such a
// request now: call it where such a structure was freed, with no lock held that another thread waits for, and not
// where a structure of the same blocks is made again at once (which takes them as they are, at less cost). The
// memory stays the program's: given back to the system, its pages would be faulted in again by whatever allocates
// next.
void SettleFreedMemory();

} // namespace platform
