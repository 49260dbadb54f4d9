/*
 * Helpers shared by the raster readers: an error raiser with literal "%s" filling, doubling of an
 * 8-bit plane in both directions, byte-order swaps and undoing of horizontal differencing.
 * TRasterGraphic holds the header record and the colour manager for its subclasses. It also gives
 * them a non-destructive stream peek, row-by-row progress that slides ProgressBand down, a
 * plausibility check of the picture size against the file length, and bitmap sizing.
 */
#include "RasterFormats.h"

#include "SysUtils.h"

#include <algorithm>
#include <cstring>

// Any "%s" left over once Args run out stays as literal text, and unused Args are dropped; for
// example "Attempt to register %s twice." with {"tga"} gives "Attempt to register tga twice.".
void RasterFormatError(const std::string& Msg, std::initializer_list<std::string> Args)
{
    // Arguments are inserted literally, so text taken from a file can never act as a format directive.
    std::string text;
    auto arg = Args.begin();
    for (size_t i = 0; i < Msg.size(); ++i) {
        if (Msg[i] == '%' && i + 1 < Msg.size() && Msg[i + 1] == 's' && arg != Args.end()) {
            text += *arg++;
            ++i;
        } else {
            text += Msg[i];
        }
    }
    throw EInvalidGraphic(text);
}

void UpsamplePlane(uint32_t Width, uint32_t Height, uint32_t ScanLength, std::span<uint8_t> Plane)
{
    // An empty plane returns before the buffer checks, so an empty span is accepted here.
    if (Width == 0 || Height == 0)
        return;
    if (uint64_t(ScanLength) < 2 * uint64_t(Width) || Plane.size() < 2 * uint64_t(Height) * ScanLength)
        throw EInvalidGraphicOperation("Plane buffer too small for upsampling");
    uint8_t* plane = Plane.data();
    const uint32_t outWidth = 2 * Width;
    // Widen from the last row up and from the right end, so nothing is overwritten before it is read.
    for (int64_t r = int64_t(Height) - 1; r >= 0; --r) {
        const uint8_t* in = plane + r * int64_t(ScanLength);
        uint8_t* out = plane + 2 * r * int64_t(ScanLength);
        // The last column has no right neighbour, so it is doubled; for example, a row [10, 20]
        // becomes [10, 15, 20, 20], where 15 = (10 + 20 + 1) / 2.
        const uint8_t last = in[Width - 1];
        out[outWidth - 1] = last;
        out[outWidth - 2] = last;
        for (int64_t x = int64_t(Width) - 2; x >= 0; --x) {
            const uint8_t a = in[x], b = in[x + 1];
            out[2 * x + 1] = uint8_t((a + b + 1) / 2);
            out[2 * x] = a;
        }
    }
    // The odd output rows are filled between the widened rows above and below. Even columns
    // average two samples, and odd columns average four, with rounding.
    for (uint32_t r = 0; r + 1 < Height; ++r) {
        uint8_t* mid = plane + (2 * uint64_t(r) + 1) * ScanLength;
        const uint8_t* above = mid - ScanLength;
        const uint8_t* below = mid + ScanLength;
        for (uint32_t x = 0; x + 2 < outWidth; x += 2) {
            mid[x] = uint8_t((above[x] + below[x] + 1) / 2);
            mid[x + 1] = uint8_t((above[x] + above[x + 2] + below[x] + below[x + 2] + 2) / 4);
        }
        // The rightmost pair has no sample two columns on, so both take the vertical average of
        // the column before the end.
        const uint8_t edge = uint8_t((above[outWidth - 2] + below[outWidth - 2] + 1) / 2);
        mid[outWidth - 2] = edge;
        mid[outWidth - 1] = edge;
    }
    // The final odd row has no row below it, so it copies the row above. With Height 1 this copies
    // row 0 into row 1.
    uint8_t* lastRow = plane + (2 * uint64_t(Height) - 1) * ScanLength;
    std::memcpy(lastRow, lastRow - ScanLength, outWidth);
}

// Count counts 16-bit elements, so P must hold 2 * Count bytes.
void SwapWordArray(void* P, size_t Count)
{
    auto* bytes = static_cast<uint8_t*>(P);
    for (size_t i = 0; i < Count; ++i, bytes += 2)
        std::swap(bytes[0], bytes[1]);
}

void SwapLongArray(void* P, size_t Count)
{
    auto* bytes = static_cast<uint8_t*>(P);
    for (size_t i = 0; i < Count; ++i, bytes += 4) {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}

uint32_t SwapLongValue(uint32_t Value)
{
    // Reverses the four bytes, for example 0x11223344 becomes 0x44332211.
    return (Value >> 24) | ((Value >> 8) & 0xFF00) | ((Value << 8) & 0xFF0000) | (Value << 24);
}

namespace {
void AddPredictor(std::span<uint8_t> Row, size_t Distance, size_t Count)
{
    // The count is capped so that i + Distance stays inside Row. Each byte adds the byte Distance
    // earlier, which has already been rebuilt, so sums run along the row. For example, RGB
    // [10,20,30,1,2,3] with Count 1 gives [10,20,30,11,22,33].
    const size_t bytes = std::min(Count * Distance, Row.size() >= Distance ? Row.size() - Distance : 0);
    for (size_t i = 0; i < bytes; ++i)
        Row[i + Distance] = uint8_t(Row[i + Distance] + Row[i]);
}
} // namespace

void AddPredictor1(std::span<uint8_t> Row, size_t Count)
{
    AddPredictor(Row, 1, Count);
}
void AddPredictor3(std::span<uint8_t> Row, size_t Count)
{
    AddPredictor(Row, 3, Count);
}
void AddPredictor4(std::span<uint8_t> Row, size_t Count)
{
    AddPredictor(Row, 4, Count);
}

// ---- TRasterGraphic ----

TRasterGraphic::TRasterGraphic()
    : FColorManager(std::make_unique<TColorManager>())
{
}

TRasterGraphic::~TRasterGraphic() = default;

bool TRasterGraphic::CanLoadFile(const std::string& FileName) const
{
    TFileStream stream(FileName, fmOpenRead);
    return CanLoadStream(stream);
}

bool TRasterGraphic::CanLoadStream(TStream&) const
{
    // The base class knows no signature.
    return false;
}

bool TRasterGraphic::ReadPictureSize(TStream& Stream, uint32_t& Width, uint32_t& Height)
{
    // Only the first image (index 0) is asked for.
    if (!ReadImageProperties(Stream, 0))
        return false;
    Width = ImageProperties.Width;
    Height = ImageProperties.Height;
    return true;
}

bool TRasterGraphic::ReadImageProperties(TStream&, uint32_t)
{
    // The gamma starts at 1 rather than zero, for readers that find no gamma in their header.
    ImageProperties = TImageProperties {};
    ImageProperties.FileGamma = 1.0f;
    return false;
}

void TRasterGraphic::Assign(const TPersistent* Source)
{
    // The record is copied only from another raster picture; any other source leaves the current
    // record as it was.
    if (auto* raster = dynamic_cast<const TRasterGraphic*>(Source))
        ImageProperties = raster->ImageProperties;
    TBitmap::Assign(Source);
}

bool TRasterGraphic::PeekBytes(TStream& Stream, void* Buffer, int64_t Count)
{
    const int64_t start = Stream.Position();
    const bool complete = Stream.Read(Buffer, Count) == Count;
    // The position is restored even after a short read.
    Stream.SetPosition(start);
    return complete;
}

void TRasterGraphic::ReportProgress(TProgressStage Stage, uint8_t Percent, bool Redraw, const std::string& Text)
{
    Progress(this, Stage, Percent, Redraw, ProgressBand, Text);
}

void TRasterGraphic::RowDone(uint32_t Row, uint32_t Height)
{
    // The percentage is Row * 100 / Height, with a Height of 0 treated as 1; for example, row 50
    // of 200 reports 25.
    ReportProgress(psRunning, uint8_t(MulDiv(int(Row), 100, int(std::max<uint32_t>(Height, 1)))), true, "");
    ProgressBand.Top += 1;
    ProgressBand.Bottom += 1;
}

void TRasterGraphic::CheckPictureSize(uint64_t Width, uint64_t Height, int64_t AvailableBytes,
    const std::string& FormatName, uint64_t MaxPixelsPerByte)
{
    // A file cannot describe more pixels than its bytes unpack to.
    const uint64_t limit = std::min<uint64_t>(
        uint64_t(kMaxBitmapPixels), (uint64_t(std::max<int64_t>(AvailableBytes, 0)) + 1) * MaxPixelsPerByte);
    if (Width > limit || Height > limit || Width * Height > limit)
        RasterFormatError(gesInvalidImage, { FormatName });
}

void TRasterGraphic::SizeBitmap(TPixelFormat Format, HPALETTE Palette, uint32_t Width, uint32_t Height)
{
    SetPixelFormat(Format);
    if (Palette)
        SetPalette(Palette);
    SetSize(int(Width), int(Height));
}
