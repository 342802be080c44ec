#include "run_data/ElementMemory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace element_memory
{
namespace
{
constexpr std::size_t kGranule = 8;
constexpr std::size_t kLargestPooled = 16384;
constexpr std::size_t kArenaBytes = std::size_t{2} << 20;
// From this size on a block is mapped pages of its own (see Resize).
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
constexpr std::size_t kPageBytes = 4096;

bool IsMapped(std::size_t bytes) { return bytes >= kMappedFrom; }

std::size_t MappedLength(std::size_t bytes) { return (bytes + kPageBytes - 1) & ~(kPageBytes - 1); }

void* MapBlock(std::size_t bytes)
{
    void* block = ::mmap(nullptr, MappedLength(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Out of address space: the end an allocation that fails takes anywhere in the program.
    if (block == MAP_FAILED)
        std::abort();
    return block;
}

struct FreeBlock
{
    FreeBlock* next;
};

struct Pool
{
    std::mutex mutex;
    std::array<FreeBlock*, kLargestPooled / kGranule + 1> free{};
    char* cursor = nullptr;
    char* end = nullptr;
    std::size_t inUse = 0;
    std::size_t arenas = 0;
};

// Never destroyed: elements may still be deleted while static objects are torn down.
Pool& ThePool()
{
    static Pool* pool = new Pool;
    return *pool;
}

// Maps twice the arena size and keeps the aligned middle, so that the arena can be one huge page.
void NewArena(Pool& pool)
{
    void* mapped =
        ::mmap(nullptr, 2 * kArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
    {
        // No address space for an aligned arena: an ordinary one, as any allocation would take it.
        pool.cursor = static_cast<char*>(::operator new(kArenaBytes));
        pool.end = pool.cursor + kArenaBytes;
        pool.arenas += kArenaBytes;
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kArenaBytes - 1) & ~(kArenaBytes - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    ::munmap(reinterpret_cast<void*>(aligned + kArenaBytes), start + 2 * kArenaBytes - aligned - kArenaBytes);
    auto* arena = reinterpret_cast<char*>(aligned);
    ::madvise(arena, kArenaBytes, MADV_HUGEPAGE);
    pool.cursor = arena;
    pool.end = arena + kArenaBytes;
    pool.arenas += kArenaBytes;
}
} // namespace

void* Allocate(std::size_t bytes)
{
    if (IsMapped(bytes))
        return MapBlock(bytes);
    if (bytes > kLargestPooled)
        return ::operator new(bytes);
    const std::size_t sizeClass = (bytes + kGranule - 1) / kGranule;
    const std::size_t size = std::max<std::size_t>(sizeClass, 1) * kGranule;
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    pool.inUse += size;
    if (FreeBlock* block = pool.free[sizeClass])
    {
        pool.free[sizeClass] = block->next;
        return block;
    }
    if (static_cast<std::size_t>(pool.end - pool.cursor) < size)
        NewArena(pool);
    void* block = pool.cursor;
    pool.cursor += size;
    return block;
}

void Free(void* block, std::size_t bytes)
{
    if (!block)
        return;
    if (IsMapped(bytes))
    {
        ::munmap(block, MappedLength(bytes));
        return;
    }
    if (bytes > kLargestPooled)
    {
        ::operator delete(block);
        return;
    }
    const std::size_t sizeClass = (bytes + kGranule - 1) / kGranule;
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    pool.inUse -= std::max<std::size_t>(sizeClass, 1) * kGranule;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = pool.free[sizeClass];
    pool.free[sizeClass] = freed;
}

void* Resize(void* block, std::size_t bytes, std::size_t kept, std::size_t newBytes)
{
    if (block && IsMapped(bytes) && IsMapped(newBytes))
    {
        // The kernel moves the page table entries, not the pages' contents.
        void* moved = ::mremap(block, MappedLength(bytes), MappedLength(newBytes), MREMAP_MAYMOVE);
        if (moved != MAP_FAILED)
            return moved;
    }
    // Copied: at most a megabyte, or what a failed move leaves no other way for.
    void* resized = Allocate(newBytes);
    if (block)
        std::memcpy(resized, block, std::min({kept, bytes, newBytes}));
    Free(block, bytes);
    return resized;
}

std::size_t BytesInUse()
{
    std::lock_guard lock(ThePool().mutex);
    return ThePool().inUse;
}

std::size_t ArenaBytes()
{
    std::lock_guard lock(ThePool().mutex);
    return ThePool().arenas;
}

} // namespace element_memory
