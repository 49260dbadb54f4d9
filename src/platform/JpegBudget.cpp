#include "JpegBudget.h"

#include "PictureLimits.h"

#include <algorithm>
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
    FScan = 0;
    for (auto& component : FLowestBit)
        std::fill(std::begin(component), std::end(component), kNoBits);
    LastWork = {};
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
    auto* self = reinterpret_cast<TJpegScanBudget*>(info->progress);
    // Called once a scan's header is read and the library has set the scan up, then for every row of MCUs after
    // it: a scan is charged on its first call, before any of its data is decoded.
    if (info->input_scan_number == self->FScan)
        return;
    self->FScan = info->input_scan_number;
    // The blocks the library walks: an interleaved scan covers whole MCUs, a scan of one component its own blocks.
    const uint64_t blocks
        = uint64_t(info->MCUs_per_row) * uint64_t(info->MCU_rows_in_scan) * uint64_t(info->blocks_in_MCU);
    if (!self->AddsBits(*info))
        self->FRefuse(TJpegScanRefusal::Repeats);
    if (blocks > self->FLeft)
        self->FRefuse(TJpegScanRefusal::TooManyScans);
    self->FLeft -= blocks;
    ++LastWork.Scans;
    LastWork.Blocks += blocks;
}
