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

// Pages for the length; from the arena size on they start on a 2 MiB boundary, so that a move to another such
// place moves whole page tables (see Resize). Null when there is no address space.
void* MapPages(std::size_t length)
{
    const std::size_t slack = length >= kArenaBytes ? kArenaBytes : 0;
    void* mapped = ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    if (slack == 0)
        return mapped;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kArenaBytes - 1) & ~(kArenaBytes - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (start + slack > aligned)
        ::munmap(reinterpret_cast<void*>(aligned + length), start + slack - aligned);
    return reinterpret_cast<void*>(aligned);
}

void* MapBlock(std::size_t bytes)
{
    void* block = MapPages(MappedLength(bytes));
    // Out of address space: the end an allocation that fails takes anywhere in the program.
    if (!block)
        std::abort();
    return block;
}

// Moves the block's pages to a new place of newLength: a place of its own that starts on a 2 MiB boundary, like
// the block, so that the kernel moves whole page tables rather than each page's entry. Null when it cannot.
void* MovePages(void* block, std::size_t length, std::size_t newLength)
{
    if (newLength > length)
        if (void* place = MapPages(newLength))
        {
            void* moved = ::mremap(block, length, newLength, MREMAP_MAYMOVE | MREMAP_FIXED, place);
            if (moved != MAP_FAILED)
                return moved;
            ::munmap(place, newLength);
        }
    void* moved = ::mremap(block, length, newLength, MREMAP_MAYMOVE);
    return moved == MAP_FAILED ? nullptr : moved;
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

// An aligned arena, so that it can be one huge page.
void NewArena(Pool& pool)
{
    auto* arena = static_cast<char*>(MapPages(kArenaBytes));
    if (!arena)
    {
        // No address space for an aligned arena: an ordinary one, as any allocation would take it.
        pool.cursor = static_cast<char*>(::operator new(kArenaBytes));
        pool.end = pool.cursor + kArenaBytes;
        pool.arenas += kArenaBytes;
        return;
    }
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
        // The kernel moves the page tables, not the pages' contents; a shrink stays in place.
        if (void* moved = MovePages(block, MappedLength(bytes), MappedLength(newBytes)))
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
