#pragma once

// What decoding one JPEG stream may cost, for the JPEG pictures and the JPEG strips of TIFF files alike: the
// library's memory, the blocks Huffman-coded data must fill, the whole-image coefficient buffer of a stream of many
// scans, and the blocks its scans together may visit.

#include <cstddef>
#include <cstdint>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

// libjpeg keeps most of its memory in pools; the cap makes a hostile stream fail in the library instead of
// exhausting the machine.
inline constexpr long kJpegLibraryMemory = 1L << 30;

// Times the scans of a stream may visit the picture's blocks, on average over all its blocks. Real progressive
// files visit a block in ten scans at most (libjpeg's own script: six); damaged ones can repeat empty scans without
// end, each of which walks every block of its components.
inline constexpr uint64_t kJpegScanPasses = 32;

// Blocks of 8 x 8 samples of all components of the frame jpeg_read_header has read.
uint64_t JpegBlocks(const jpeg_decompress_struct& info);

// True when the stream's data after its first scan header, dataBytes long, cannot fill the picture but for the
// readers' pixel allowance. Huffman-coded data takes a bit for every block at least; arithmetic-coded data has no
// such bound (a flat picture of any size takes a few bytes), so it always passes.
bool JpegDataTooShort(const jpeg_decompress_struct& info, uint64_t dataBytes);

// Bytes of the coefficient buffer the library keeps for the whole picture while it reads a progressive or
// multi-scan stream (0 for a stream of one scan); after jpeg_read_header.
uint64_t JpegCoefficientBytes(jpeg_decompress_struct& info);

// Counts the blocks each scan visits through the library's progress monitor, and calls Refuse, which must throw,
// once the scans together pass kJpegScanPasses times the picture's blocks. Start it after each jpeg_read_header;
// the object must outlive the decoding.
class TJpegScanBudget {
public:
    explicit TJpegScanBudget(void (*refuse)())
        : FRefuse(refuse)
    {
    }
    TJpegScanBudget(const TJpegScanBudget&) = delete;
    TJpegScanBudget& operator=(const TJpegScanBudget&) = delete;

    // Installs the monitor on info and sets the budget from its frame.
    void Start(jpeg_decompress_struct& info);

private:
    static void Monitor(j_common_ptr info);

    jpeg_progress_mgr FProgress {}; // first: the library's pointer to it leads back to the budget
    void (*FRefuse)();
    uint64_t FLeft = 0;
    int FScan = 0; // the last scan charged
};
