#pragma once

// Memory for picture pixels. Large blocks come straight from anonymous pages, which the system hands out
// zeroed, asked for as huge pages where the system offers them: a 36 MB picture then costs a few dozen page
// faults instead of nine thousand, and nothing is cleared twice. Small blocks come from the heap.

#include <cstddef>
#include <cstdint>

class TPixelMemory {
public:
    TPixelMemory() = default;
    ~TPixelMemory();
    TPixelMemory(const TPixelMemory& other);
    TPixelMemory& operator=(const TPixelMemory& other);
    TPixelMemory(TPixelMemory&& other) noexcept;
    TPixelMemory& operator=(TPixelMemory&& other) noexcept;

    // size zero bytes; throws std::bad_alloc when the memory is not there.
    static TPixelMemory Zeroed(size_t size);
    // size bytes of unspecified contents, for a caller that writes every byte before reading any.
    static TPixelMemory Uninitialised(size_t size);

    uint8_t* data() { return FData; }
    const uint8_t* data() const { return FData; }
    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    uint8_t& operator[](size_t i) { return FData[i]; }
    const uint8_t& operator[](size_t i) const { return FData[i]; }
    uint8_t* begin() { return FData; }
    uint8_t* end() { return FData + FSize; }
    const uint8_t* begin() const { return FData; }
    const uint8_t* end() const { return FData + FSize; }

    // Test hook: while a value 0..255 is set, every uninitialised block is filled with it, so a test can prove
    // that the code asking for one writes every byte (-1, the default, leaves the memory as it comes).
    static void SetUninitialisedFill(int value);

private:
    static TPixelMemory Allocate(size_t size, bool zeroed);
    void Release();

    uint8_t* FData = nullptr;
    size_t FSize = 0;
    size_t FMappedSize = 0; // non-zero when the block is a mapping of its own
};
