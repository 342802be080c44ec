#include "run_data/ElementMemory.h"

#include <algorithm>
#include <array>
#include <cstdint>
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
