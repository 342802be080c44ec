// Memory for waveform elements and their samples. A recording stores millions of small blocks of a few sizes,
// so they come from size-class free lists carved out of 2 MiB arenas (huge pages where the system offers
// them): no header per block, few page faults, and the blocks of deleted elements serve the next ones.
// Arenas are kept for the life of the process. Any thread.
#pragma once

#include <cstddef>

namespace element_memory
{

void* Allocate(std::size_t bytes);
// bytes must be the size the block was allocated with.
void Free(void* block, std::size_t bytes);
// Gives the block (null for none) room for newBytes, keeping its first kept bytes (no more than either size);
// returns where it now lies. Blocks of a megabyte and more are pages of their own, which move to their new
// room without a copy: a continuous recording that grows to gigabytes under the store's lock never copies
// what it holds, and a shrink gives the pages back in place.
void* Resize(void* block, std::size_t bytes, std::size_t kept, std::size_t newBytes);

// Bytes of pooled blocks in use, and of arenas taken from the system.
std::size_t BytesInUse();
std::size_t ArenaBytes();

} // namespace element_memory
