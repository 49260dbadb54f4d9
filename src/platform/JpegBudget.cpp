#include "JpegBudget.h"

#include "PictureLimits.h"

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

} // namespace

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
    // Each component's blocks, in whole MCUs, hold 64 coefficients of two bytes.
    uint64_t bytes = 0;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const uint64_t across
            = DivideUp(component.width_in_blocks, uint64_t(component.h_samp_factor)) * component.h_samp_factor;
        const uint64_t down
            = DivideUp(component.height_in_blocks, uint64_t(component.v_samp_factor)) * component.v_samp_factor;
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
    for (int i = 0; i < info->comps_in_scan; ++i)
        blocks += ComponentBlocks(*info->cur_comp_info[i]);
    if (blocks > self->FLeft)
        self->FRefuse();
    self->FLeft -= blocks;
}
