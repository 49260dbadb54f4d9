#include "JpegBudget.h"

#include "PictureLimits.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

uint64_t DivideUp(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// The blocks one component covers, without those that only pad an MCU; the library sets them up with the frame.
uint64_t ComponentBlocks(const jpeg_component_info& component)
{
    return uint64_t(component.width_in_blocks) * uint64_t(component.height_in_blocks);
}

// The blocks of every component in whole MCUs: what the coefficient buffer holds and the most one scan visits, an
// interleaved scan of all components.
uint64_t PaddedBlocks(const jpeg_decompress_struct& info)
{
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const uint64_t across
            = DivideUp(component.width_in_blocks, uint64_t(component.h_samp_factor)) * component.h_samp_factor;
        const uint64_t down
            = DivideUp(component.height_in_blocks, uint64_t(component.v_samp_factor)) * component.v_samp_factor;
        blocks += across * down;
    }
    return blocks;
}

// The blocks a scan of these components visits: one component's own blocks, or whole MCUs of several.
uint64_t ScanBlocks(const jpeg_decompress_struct& info, const jpeg_component_info* const* components, int count)
{
    if (count == 1)
        return ComponentBlocks(*components[0]);
    const uint64_t across = DivideUp(info.image_width, uint64_t(info.max_h_samp_factor) * DCTSIZE);
    const uint64_t down = DivideUp(info.image_height, uint64_t(info.max_v_samp_factor) * DCTSIZE);
    uint64_t perMcu = 0;
    for (int i = 0; i < count; ++i)
        perMcu += uint64_t(components[i]->h_samp_factor) * uint64_t(components[i]->v_samp_factor);
    return across * down * perMcu;
}

uint64_t VisitWork(const jpeg_decompress_struct& info)
{
    return info.arith_code ? kJpegArithmeticVisitWork : kJpegHuffmanVisitWork;
}

// What the scans of a stream will cost: the one jpeg_read_header has set up, then each whose header the rest of the
// data holds, found marker by marker past each scan's coded data (where a 0xFF byte is followed by a zero or is a
// restart marker). A header the library would refuse is passed over: the library ends there anyway.
uint64_t StreamScanWork(const jpeg_decompress_struct& info)
{
    uint64_t work = ScanBlocks(info, info.cur_comp_info, info.comps_in_scan) * VisitWork(info);
    if (info.src == nullptr)
        return work;
    const uint8_t* at = info.src->next_input_byte;
    const uint8_t* const end = at + info.src->bytes_in_buffer;
    while (at != nullptr && at < end) {
        at = static_cast<const uint8_t*>(std::memchr(at, 0xFF, size_t(end - at)));
        if (at == nullptr)
            break;
        while (at < end && *at == 0xFF)
            ++at;
        if (at == end)
            break;
        const uint8_t marker = *at++;
        if (marker == 0x00 || marker == 0x01 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 8))
            continue; // a stuffed byte, a marker of no length, a restart or the start of an image
        if (marker == JPEG_EOI || end - at < 2)
            break;
        const size_t length = size_t(at[0]) << 8 | at[1];
        if (length < 2 || size_t(end - at) < length)
            break;
        const size_t count = length >= 3 ? at[2] : 0;
        if (marker == 0xDA && count >= 1 && count <= MAX_COMPS_IN_SCAN && length >= 6 + 2 * count) {
            const jpeg_component_info* components[MAX_COMPS_IN_SCAN] = {};
            size_t found = 0;
            for (size_t i = 0; i < count; ++i)
                for (int c = 0; c < info.num_components; ++c)
                    if (info.comp_info[c].component_id == at[3 + 2 * i] && found < MAX_COMPS_IN_SCAN)
                        components[found++] = &info.comp_info[c];
            if (found == count)
                work += ScanBlocks(info, components, int(count)) * VisitWork(info);
        }
        at += length;
    }
    return work;
}

thread_local TJpegScanWork LastWork;

} // namespace

TJpegScanWork LastJpegScanWork()
{
    return LastWork;
}

uint64_t JpegBlocks(const jpeg_decompress_struct& info)
{
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks += ComponentBlocks(info.comp_info[c]);
    return blocks;
}

bool JpegDataTooShort(const jpeg_decompress_struct& info, uint64_t dataBytes)
{
    if (info.arith_code)
        return false;
    return ExceedsPixelAllowance(
        JpegBlocks(info), dataBytes * 8, uint64_t(info.image_width) * uint64_t(info.image_height));
}

uint64_t JpegCoefficientBytes(jpeg_decompress_struct& info)
{
    if (!jpeg_has_multiple_scans(&info))
        return 0;
    return PaddedBlocks(info) * DCTSIZE2 * sizeof(JCOEF);
}

void TJpegScanBudget::Start(jpeg_decompress_struct& info)
{
    static_assert(std::is_standard_layout_v<TJpegScanBudget>);
    FProgress.progress_monitor = Monitor;
    info.progress = &FProgress;
    FLeft = PaddedBlocks(info) * kJpegScanPasses;
    FWorkLeft = kMaxJpegScanWork;
    FScan = 0;
    for (auto& component : FLowestBit)
        std::fill(std::begin(component), std::end(component), kNoBits);
    LastWork = {};
    // Scans whose headers already show more work than the budget are refused before anything is set up for them.
    if (StreamScanWork(info) > kMaxJpegScanWork)
        FRefuse(TJpegScanRefusal::TooManyScans);
}

// A valid script gives each coefficient's bits from the top down, each bit once, so a scan that lowers no
// coefficient's lowest bit can only repeat what is there: the library would decode it again or warn and go on.
bool TJpegScanBudget::AddsBits(const jpeg_decompress_struct& info)
{
    // A sequential scan gives every coefficient whole, whatever its header's progression fields hold.
    const int first = info.progressive_mode ? info.Ss : 0;
    const int last = info.progressive_mode ? std::min(info.Se, DCTSIZE2 - 1) : DCTSIZE2 - 1;
    const int low = info.progressive_mode ? info.Al : 0;
    bool adds = false;
    for (int i = 0; i < info.comps_in_scan; ++i) {
        int8_t* lowest = FLowestBit[info.cur_comp_info[i]->component_index];
        for (int k = std::max(first, 0); k <= last; ++k) {
            if (low < lowest[k]) {
                lowest[k] = int8_t(low);
                adds = true;
            }
        }
    }
    return adds;
}

void TJpegScanBudget::Monitor(j_common_ptr common)
{
    if (!common->is_decompressor)
        return;
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    reinterpret_cast<TJpegScanBudget*>(info->progress)->Check(*info);
}

void TJpegScanBudget::Check(const jpeg_decompress_struct& info)
{
    if (TDecodeCeiling::Reached())
        FTooLong();
    // The monitor is called once a scan's header is read and the library has set the scan up, then for every row of
    // MCUs after it: a scan is charged on its first call, before any of its data is decoded.
    if (info.input_scan_number == FScan)
        return;
    FScan = info.input_scan_number;
    // The blocks the library walks: an interleaved scan covers whole MCUs, a scan of one component its own blocks.
    const uint64_t blocks
        = uint64_t(info.MCUs_per_row) * uint64_t(info.MCU_rows_in_scan) * uint64_t(info.blocks_in_MCU);
    const uint64_t work = blocks * (info.arith_code ? kJpegArithmeticVisitWork : kJpegHuffmanVisitWork);
    if (!AddsBits(info))
        FRefuse(TJpegScanRefusal::Repeats);
    if (blocks > FLeft || work > FWorkLeft)
        FRefuse(TJpegScanRefusal::TooManyScans);
    FLeft -= blocks;
    FWorkLeft -= work;
    ++LastWork.Scans;
    LastWork.Blocks += blocks;
    LastWork.Work += work;
}
