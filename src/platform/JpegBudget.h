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

// Times the scans of a stream may visit the picture's blocks (in whole MCUs). A scan visits each block of its
// components once at most, and jpegtran's longest scripts hold 100 scans (one coefficient a scan, or bands refined
// bit by bit).
inline constexpr uint64_t kJpegScanPasses = 100;

// Blocks of 8 x 8 samples of all components of the frame jpeg_read_header has read.
uint64_t JpegBlocks(const jpeg_decompress_struct& info);

// True when the stream's data after its first scan header, dataBytes long, cannot fill the picture but for the
// readers' pixel allowance. Huffman-coded data takes a bit for every block at least; arithmetic-coded data has no
// such bound (a flat picture of any size takes a few bytes), so it always passes.
bool JpegDataTooShort(const jpeg_decompress_struct& info, uint64_t dataBytes);

// Bytes of the coefficient buffer the library keeps for the whole picture while it reads a progressive or
// multi-scan stream (0 for a stream of one scan); after jpeg_read_header.
uint64_t JpegCoefficientBytes(jpeg_decompress_struct& info);

// Test hook: what the scans of the last stream decoded on this thread were charged (a refused scan is not).
struct TJpegScanWork {
    int Scans = 0;
    uint64_t Blocks = 0;
};
TJpegScanWork LastJpegScanWork();

// Why a scan is refused: it adds no coefficient bit to what earlier scans gave (a repeated or empty scan after a
// complete one), or the scans together would visit more than kJpegScanPasses times the blocks of the picture.
enum class TJpegScanRefusal { Repeats, TooManyScans };

// Charges each scan, through the library's progress monitor, as its header is read and before any of its data, and
// calls Refuse, which must throw, with the reason when the scan is refused. Start it after each jpeg_read_header;
// the object must outlive the decoding.
class TJpegScanBudget {
public:
    explicit TJpegScanBudget(void (*refuse)(TJpegScanRefusal))
        : FRefuse(refuse)
    {
    }
    TJpegScanBudget(const TJpegScanBudget&) = delete;
    TJpegScanBudget& operator=(const TJpegScanBudget&) = delete;

    // Installs the monitor on info and sets the budget from its frame.
    void Start(jpeg_decompress_struct& info);

private:
    static void Monitor(j_common_ptr info);
    bool AddsBits(const jpeg_decompress_struct& info);

    jpeg_progress_mgr FProgress {}; // first: the library's pointer to it leads back to the budget
    void (*FRefuse)(TJpegScanRefusal);
    uint64_t FLeft = 0;
    int FScan = 0; // the last scan charged
    // Per component and coefficient, the lowest bit earlier scans gave (kNoBits before any).
    static constexpr int8_t kNoBits = INT8_MAX;
    int8_t FLowestBit[MAX_COMPONENTS][DCTSIZE2] {};
};
