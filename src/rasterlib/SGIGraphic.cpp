// SGI image reader.
#include "RasterFormats.h"

#include <algorithm>
#include <cstring>

namespace {

// Format name passed to the error messages.
constexpr const char* SGIName = "sgi, bw or rgb(a)";
// Size of the fixed header; uncompressed channel data, or the RLE offset tables, start right after
// it.
constexpr int64_t HeaderSize = 512;
constexpr uint16_t SGIMagic = 474;

// Fields from the header's first 12 bytes, all big-endian.
struct TSGIHeader {
    uint16_t Magic = 0;
    uint8_t Storage = 0;
    uint8_t BytesPerChannel = 0;
    uint16_t Dimension = 0;
    uint16_t XSize = 0, YSize = 0, ZSize = 0;
};

uint16_t BigWord(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// Offsets: magic 0, storage 2, bytes per channel 3, dimension 4, then X, Y and Z sizes at 6, 8 and
// 10.
TSGIHeader ParseHeader(const uint8_t* b)
{
    TSGIHeader h;
    h.Magic = BigWord(b);
    h.Storage = b[2];
    h.BytesPerChannel = b[3];
    h.Dimension = BigWord(b + 4);
    h.XSize = BigWord(b + 6);
    h.YSize = BigWord(b + 8);
    h.ZSize = BigWord(b + 10);
    return h;
}

} // namespace

bool TSGIGraphic::CanLoadStream(TStream& Stream) const
{
    if (Stream.Remaining() <= HeaderSize)
        return false;
    uint8_t bytes[12];
    if (!PeekBytes(Stream, bytes, sizeof(bytes)))
        return false;
    const TSGIHeader h = ParseHeader(bytes);
    // Accepts magic 474 with 1 or 2 bytes per channel and 1 to 3 dimensions; sizes are not checked
    // here.
    return h.Magic == SGIMagic && (h.BytesPerChannel == 1 || h.BytesPerChannel == 2) && h.Dimension >= 1
        && h.Dimension <= 3;
}

bool TSGIGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    uint8_t bytes[HeaderSize];
    Stream.ReadBuffer(bytes, HeaderSize);
    const TSGIHeader h = ParseHeader(bytes);
    if (h.Magic != SGIMagic)
        return false;
    TImageProperties& p = ImageProperties;
    p.ImageFlags = ifBigEndian;
    p.BitsPerSample = uint8_t(h.BytesPerChannel * 8);
    p.Width = h.XSize;
    p.Height = h.YSize;
    p.SamplesPerPixel = uint8_t(h.ZSize);
    // ZSize 3 is RGB and 4 RGBA; every other count, including 1 and 2, is taken as indexed and
    // later shown as gray.
    p.ColorScheme = p.SamplesPerPixel == 3 ? ckRGB : p.SamplesPerPixel == 4 ? ckRGBA : ckIndexed;
    p.BitsPerPixel = uint8_t(p.BitsPerSample * p.SamplesPerPixel);
    p.Compression = h.Storage == 1 ? cxRLE : cxNone;
    return true;
}

// Planes with an empty span are skipped. Each non-empty one is zero-filled first, so a row missing
// from the tables or cut short by the stream stays black.
void TSGIGraphic::ReadSgiRow(std::span<std::span<uint8_t>, 4> Planes, uint32_t Row, uint32_t BytesPerChannel)
{
    const uint32_t width = ImageProperties.Width, height = ImageProperties.Height;
    const int64_t streamSize = SourceStream->Size();
    for (uint32_t k = 0; k < 4; ++k) {
        std::span<uint8_t> target = Planes[k];
        if (target.empty())
            continue;
        std::fill(target.begin(), target.end(), 0);
        // Rows are stored channel by channel: all rows of channel 0, then of channel 1 and so on,
        // e.g. height 100, channel 2, row 5 gives entry 205.
        const uint64_t entry = uint64_t(k) * height + Row;
        if (RowDecoder) {
            if (entry >= RowStarts.size())
                continue;
            // Row starts count from the start of the SGI data, not from the current position.
            const int64_t start = StreamStart + RowStarts[entry];
            // The packed length can never exceed what the stream holds after the row's start.
            const int64_t length = std::min<int64_t>(
                int64_t(RowLengths[entry]) * BytesPerChannel, std::max<int64_t>(streamSize - start, 0));
            FPacked.assign(size_t(length), 0);
            SourceStream->SetPosition(start);
            const int64_t got = SourceStream->Read(FPacked.data(), length);
            const uint8_t* source = FPacked.data();
            uint8_t* dest = target.data();
            // The pixel count is capped by what the target span holds at this depth.
            RowDecoder->Decode(
                source, dest, int32_t(got), int32_t(std::min<uint64_t>(width, target.size() / BytesPerChannel)));
        } else {
            const uint64_t rowBytes = uint64_t(width) * BytesPerChannel;
            // Uncompressed rows follow the header at entry × row bytes, e.g. entry 205 of 200-byte
            // rows starts 512 + 41000 bytes in.
            SourceStream->SetPosition(StreamStart + HeaderSize + int64_t(entry * rowBytes));
            SourceStream->Read(target.data(), int64_t(std::min<uint64_t>(rowBytes, target.size())));
        }
    }
}

void TSGIGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    SourceStream = &Stream;
    StreamStart = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RasterFormatError(gesInvalidImage, { SGIName });
    const TImageProperties& p = ImageProperties;
    ProgressBand = Rect(0, 0, int(p.Width), 1);
    ReportProgress(psStarting, 0, false, gesPreparing);
    // Reading the header again leaves the stream right after it, where the RLE tables begin.
    Stream.SetPosition(StreamStart);
    uint8_t header[HeaderSize];
    Stream.ReadBuffer(header, HeaderSize);

    TColorManager& cm = ColorManager();
    // SGI samples are big-endian, so 16-bit ones are swapped by the converter.
    cm.SourceOptions = cvByteSwap;
    const uint32_t width = p.Width, height = p.Height;
    RowDecoder.reset();
    RowStarts.clear();
    RowLengths.clear();
    if (p.Compression == cxRLE) {
        const uint64_t entries = uint64_t(height) * p.SamplesPerPixel;
        // Each row of each channel has a 4-byte start and a 4-byte length, e.g. 100 rows of 3
        // channels need 2400 bytes after the header.
        if (entries * 8 > uint64_t(Stream.Remaining()))
            throw EReadError(SReadError);
        RowStarts.resize(size_t(entries));
        RowLengths.resize(size_t(entries));
        Stream.ReadBuffer(RowStarts.data(), int64_t(entries * 4));
        Stream.ReadBuffer(RowLengths.data(), int64_t(entries * 4));
        // Both tables are stored big-endian and are byte-swapped after reading.
        SwapLongArray(RowStarts.data(), RowStarts.size());
        SwapLongArray(RowLengths.data(), RowLengths.size());
        RowDecoder = std::make_unique<TSGIRLEDecoder>(p.BitsPerSample);
    }

    // Planes other than three or four show their first channel as gray.
    const bool colour = p.ColorScheme == ckRGB || p.ColorScheme == ckRGBA;
    cm.SetSourceBitsPerSample(p.BitsPerSample);
    cm.SetTargetBitsPerSample(8);
    cm.SetSourceSamplesPerPixel(colour ? p.SamplesPerPixel : 1);
    cm.SetTargetSamplesPerPixel(colour ? p.SamplesPerPixel : 1);
    cm.SetSourceColorScheme(p.ColorScheme);
    cm.SetTargetColorScheme(p.ColorScheme == ckRGB ? ckBGR : p.ColorScheme == ckRGBA ? ckBGRA : ckIndexed);
    if (p.SamplesPerPixel == 0)
        RasterFormatError(gesInvalidColorFormat, { "SGI" });
    // A run of 8-bit samples gives 127 samples for 2 bytes.
    CheckPictureSize(width, height, Stream.Size() - StreamStart, SGIName, 64);
    SizeBitmap(cm.GetLayoutPixelFormat(1), colour ? nullptr : cm.CreateGrayscalePalette(false), width, height);

    ReportProgress(psEnding, 100, true, "");
    ReportProgress(psStarting, 0, false, gesTransfering);
    const uint32_t bytesPerChannel = p.BitsPerSample / 8;
    const size_t planeSize = size_t(width) * bytesPerChannel;
    const uint32_t planeCount = colour ? p.SamplesPerPixel : 1;
    std::vector<uint8_t> buffers(planeSize * planeCount);
    // SGI rows run bottom to top, so file row y goes to scan line height − 1 − y.
    for (uint32_t y = 0; y < height; ++y) {
        std::array<std::span<uint8_t>, 4> planes {};
        for (uint32_t k = 0; k < planeCount; ++k)
            planes[k] = std::span<uint8_t>(buffers.data() + k * planeSize, planeSize);
        uint8_t* target = ScanLine(int(height - 1 - y));
        const std::span<uint8_t> row(target, size_t(RowBytes()));
        // 8-bit gray needs no conversion: the single plane is read straight into the bitmap row.
        if (!colour && bytesPerChannel == 1) {
            planes[0] = row.first(width);
            ReadSgiRow(planes, y, bytesPerChannel);
        } else {
            ReadSgiRow(planes, y, bytesPerChannel);
            // Planes are passed in file order, red, green, blue and then alpha; the converter puts
            // them into the target's BGR or BGRA order.
            if (planeCount == 4)
                cm.ConvertRow({ planes[0], planes[1], planes[2], planes[3] }, row, width, 0xFF);
            else if (planeCount == 3)
                cm.ConvertRow({ planes[0], planes[1], planes[2] }, row, width, 0xFF);
            else
                cm.ConvertRow({ planes[0] }, row, width, 0xFF);
        }
        RowDone(y, height);
    }
    ReportProgress(psEnding, 100, true, "");
    RowDecoder.reset();
}
