#include "JpegBudget.h"

#include "PictureLimits.h"

#include <algorithm>
#include <type_traits>

namespace {

uint64_t DivideUp(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

struct TBlockGrid {
    uint64_t Across = 0;
    uint64_t Down = 0;
};

// The blocks one component covers: its samples (the picture's size scaled by its sampling factors against the
// largest ones) in 8 x 8 blocks, without the blocks that only pad an MCU.
TBlockGrid ComponentBlocks(const jpeg_decompress_struct& info, const jpeg_component_info& component)
{
    int maxH = 1, maxV = 1;
    for (int c = 0; c < info.num_components; ++c) {
        maxH = std::max(maxH, info.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, info.comp_info[c].v_samp_factor);
    }
    const uint64_t width = DivideUp(uint64_t(info.image_width) * uint64_t(component.h_samp_factor), uint64_t(maxH));
    const uint64_t height = DivideUp(uint64_t(info.image_height) * uint64_t(component.v_samp_factor), uint64_t(maxV));
    return { DivideUp(width, DCTSIZE), DivideUp(height, DCTSIZE) };
}

} // namespace

uint64_t JpegBlocks(const jpeg_decompress_struct& info)
{
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const TBlockGrid grid = ComponentBlocks(info, info.comp_info[c]);
        blocks += grid.Across * grid.Down;
    }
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
    // Each component's blocks, in whole MCUs, hold 64 coefficients of two bytes.
    uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const TBlockGrid grid = ComponentBlocks(info, component);
        const uint64_t across = DivideUp(grid.Across, uint64_t(component.h_samp_factor)) * component.h_samp_factor;
        const uint64_t down = DivideUp(grid.Down, uint64_t(component.v_samp_factor)) * component.v_samp_factor;
        bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

void TJpegScanBudget::Start(jpeg_decompress_struct& info)
{
    static_assert(std::is_standard_layout_v<TJpegScanBudget>);
    FProgress.progress_monitor = Monitor;
    info.progress = &FProgress;
    FLeft = JpegBlocks(info) * kJpegScanPasses;
    FScan = 0;
}

void TJpegScanBudget::Monitor(j_common_ptr common)
{
    if (!common->is_decompressor)
        return;
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    auto* self = reinterpret_cast<TJpegScanBudget*>(info->progress);
    // Called once a scan header is read and for every row of blocks after it: a scan is charged on its first call.
    if (info->input_scan_number == self->FScan)
        return;
    self->FScan = info->input_scan_number;
    uint64_t blocks = 0;
    for (int i = 0; i < info->comps_in_scan; ++i) {
        const TBlockGrid grid = ComponentBlocks(*info, *info->cur_comp_info[i]);
        blocks += grid.Across * grid.Down;
    }
    if (blocks > self->FLeft)
        self->FRefuse();
    self->FLeft -= blocks;
}
