/*
 * Hands out pixel buffers: blocks of at least 1 MiB are anonymous mappings whose start and length
 * are whole 2 MiB huge pages, and smaller blocks come from malloc or calloc. Each TPixelMemory
 * owns its block outright, and FMappedSize decides whether Release unmaps it or frees it. A copy
 * allocates a fresh uninitialised block and copies the bytes into it, while a move hands over the
 * pointer and leaves the source empty. A process-wide fill value, when set, overwrites every block
 * asked for uninitialised.
 */
#include "PixelMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace {

// Below this a block comes from the heap: a mapping of its own would cost more than it saves.
constexpr size_t kMappedBlockBytes = size_t(1) << 20;
// The huge page size of x86-64 and arm64; a mapping aligned to it can be backed by huge pages.
constexpr size_t kHugePageBytes = size_t(2) << 20;

// -1 means no fill; relaxed order suffices because only the value itself is shared, not other
// data.
std::atomic<int> UninitialisedFill { -1 };

// Anonymous pages, zero-filled by the system, with the block's start aligned to a huge page.
uint8_t* MapBlock(size_t size, size_t& mappedSize)
{
    // Round up to whole huge pages, e.g. 3 MiB becomes 4 MiB; a size near SIZE_MAX wraps to a
    // smaller value, which the next check turns into bad_alloc.
    size_t rounded = (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (rounded < size)
        throw std::bad_alloc();
    // One spare huge page lets an aligned run of rounded bytes fit wherever mmap puts the mapping;
    // e.g. a start 1 MiB past a boundary leaves 1 MiB of head and 1 MiB of tail, both unmapped
    // below.
    size_t span = rounded + kHugePageBytes;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    auto start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start + kHugePageBytes - 1) & ~uintptr_t(kHugePageBytes - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    size_t tail = start + span - (aligned + rounded);
    if (tail != 0)
        munmap(reinterpret_cast<void*>(aligned + rounded), tail);
#ifdef MADV_HUGEPAGE
    // Only a hint: its result is ignored and the pages work either way.
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
#endif
    // The rounded length, not size, is kept so that Release unmaps every page of the mapping.
    mappedSize = rounded;
    return reinterpret_cast<uint8_t*>(aligned);
}

} // namespace

TPixelMemory TPixelMemory::Allocate(size_t size, bool zeroed)
{
    TPixelMemory memory;
    if (size == 0)
        return memory;
    if (size >= kMappedBlockBytes) {
        memory.FData = MapBlock(size, memory.FMappedSize);
    } else {
        memory.FData = static_cast<uint8_t*>(zeroed ? std::calloc(size, 1) : std::malloc(size));
        if (memory.FData == nullptr)
            throw std::bad_alloc();
    }
    memory.FSize = size;
    // The fill is applied to mapped blocks too, even though the system has already zeroed them.
    int fill = UninitialisedFill.load(std::memory_order_relaxed);
    if (!zeroed && fill >= 0)
        std::memset(memory.FData, fill, size);
    return memory;
}

TPixelMemory TPixelMemory::Zeroed(size_t size)
{
    return Allocate(size, true);
}

TPixelMemory TPixelMemory::Uninitialised(size_t size)
{
    return Allocate(size, false);
}

void TPixelMemory::SetUninitialisedFill(int value)
{
    UninitialisedFill.store(value >= 0 && value <= 255 ? value : -1, std::memory_order_relaxed);
}

void TPixelMemory::Release()
{
    if (FMappedSize != 0)
        munmap(FData, FMappedSize);
    else
        std::free(FData);
    FData = nullptr;
    FSize = FMappedSize = 0;
}

TPixelMemory::~TPixelMemory()
{
    Release();
}

TPixelMemory::TPixelMemory(const TPixelMemory& other)
{
    *this = other;
}

TPixelMemory& TPixelMemory::operator=(const TPixelMemory& other)
{
    if (this != &other) {
        // The copy is built first, so if Allocate throws, this object is unchanged; an empty
        // source yields an empty block.
        TPixelMemory copy = Allocate(other.FSize, false);
        if (copy.FSize != 0)
            std::memcpy(copy.FData, other.FData, copy.FSize);
        *this = std::move(copy);
    }
    return *this;
}

TPixelMemory::TPixelMemory(TPixelMemory&& other) noexcept
    : FData(std::exchange(other.FData, nullptr))
    , FSize(std::exchange(other.FSize, 0))
    , FMappedSize(std::exchange(other.FMappedSize, 0))
{
}

TPixelMemory& TPixelMemory::operator=(TPixelMemory&& other) noexcept
{
    if (this != &other) {
        // The old block is released before the other's is taken, so it is not leaked.
        Release();
        FData = std::exchange(other.FData, nullptr);
        FSize = std::exchange(other.FSize, 0);
        FMappedSize = std::exchange(other.FMappedSize, 0);
    }
    return *this;
}
