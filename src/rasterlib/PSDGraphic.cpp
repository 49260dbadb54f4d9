// Photoshop reader: the merged picture of a PSD or PDD file; layers, masks and resources are skipped.
#include "PictureLimits.h"
#include "RasterBytes.h"
#include "RasterFormats.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* PSDName = "PSD or PDD";
constexpr int64_t HeaderSize = 26;
// A PackBits run of two bytes gives 128.
constexpr uint64_t PackBitsBytesPerByte = 64;

struct TPSDHeader {
    uint8_t Signature[4] = {};
    uint16_t Version = 0;
    uint16_t Channels = 0;
    uint32_t Height = 0;
    uint32_t Width = 0;
    uint16_t Depth = 0;
    uint16_t Mode = 0;
};

TPSDHeader ParseHeader(const uint8_t* b)
{
    TPSDHeader h;
    std::memcpy(h.Signature, b, 4);
    h.Version = BigEndian16(b + 4);
    h.Channels = BigEndian16(b + 12);
    h.Height = BigEndian32(b + 14);
    h.Width = BigEndian32(b + 18);
    h.Depth = BigEndian16(b + 22);
    h.Mode = BigEndian16(b + 24);
    return h;
}

TPSDHeader ReadHeader(TStream& Stream)
{
    uint8_t bytes[HeaderSize];
    Stream.ReadBuffer(bytes, HeaderSize);
    return ParseHeader(bytes);
}

TColorSchemeKind SchemeOfMode(uint16_t Mode, uint16_t Channels)
{
    switch (Mode) {
    case 0: // bitmap
    case 1: // grayscale
    case 8: // duotone
        return ckGray;
    case 2:
        return ckIndexed;
    case 3: // RGB
    case 7: // multichannel
        return Channels == 3 ? ckRGB : ckRGBA;
    case 4:
        return ckCMYK;
    case 9:
        return ckCIELab;
    default:
        return ckUnknown;
    }
}

// Planes the colour manager converts: the mode's own channels; further ones (alpha of CMYK or Lab, spot
// channels) are read past.
uint32_t PlanesOf(TColorSchemeKind Scheme)
{
    switch (Scheme) {
    case ckIndexed:
    case ckGray:
        return 1;
    case ckRGB:
    case ckCIELab:
        return 3;
    case ckRGBA:
    case ckCMYK:
        return 4;
    default:
        return 0;
    }
}

// Skips a section given by its u32 length.
void SkipSection(TStream& Stream)
{
    SkipBytes(Stream, ReadBigEndian32(Stream));
}

} // namespace

bool TPSDGraphic::CanLoadStream(TStream& Stream) const
{
    if (Stream.Remaining() <= HeaderSize)
        return false;
    uint8_t bytes[HeaderSize];
    if (!PeekBytes(Stream, bytes, HeaderSize))
        return false;
    TPSDHeader h = ParseHeader(bytes);
    for (uint8_t& c : h.Signature)
        c = uint8_t(std::toupper(c));
    return std::memcmp(h.Signature, "8BPS", 4) == 0 && h.Version == 1;
}

bool TPSDGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    const TPSDHeader h = ReadHeader(Stream);
    if (std::memcmp(h.Signature, "8BPS", 4) != 0)
        return false;
    TImageProperties& p = ImageProperties;
    p.ImageFlags = ifBigEndian;
    p.ColorScheme = SchemeOfMode(h.Mode, h.Channels);
    if (h.Mode == 0)
        p.ImageFlags |= ifMinIsWhite;
    // A depth the byte cannot hold is no depth at all; the colour manager refuses 0.
    p.BitsPerSample = h.Depth <= 255 ? uint8_t(h.Depth) : 0;
    p.Channels = uint8_t(std::min<uint16_t>(h.Channels, 255));
    p.SamplesPerPixel = uint8_t(std::min<uint16_t>(h.Channels, 4));
    p.BitsPerPixel = uint8_t(p.BitsPerSample * p.SamplesPerPixel);
    p.Width = h.Width;
    p.Height = h.Height;
    SkipSection(Stream); // colour mode data
    SkipSection(Stream); // image resources
    SkipSection(Stream); // layer and mask information
    const uint16_t compression = ReadBigEndian16(Stream);
    // The merged picture is stored raw or with PackBits; the deflate schemes belong to layers.
    p.Compression = compression == 0 ? cxNone : compression == 1 ? cxPackBits : cxUnknown;
    return true;
}

void TPSDGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    StreamStart = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RasterFormatError(gesInvalidImage, { PSDName });
    Stream.SetPosition(StreamStart);
    const TImageProperties& p = ImageProperties;
    ProgressBand = Rect(0, 0, int(p.Width), 1);
    ReportProgress(psStarting, 0, false, gesPreparing);
    const TPSDHeader h = ReadHeader(Stream);
    const uint32_t width = p.Width, height = p.Height;

    const uint32_t planes = PlanesOf(p.ColorScheme);
    // Too few channels for the mode would leave the converter without its planes.
    if (p.ColorScheme != ckUnknown && h.Channels < planes)
        RasterFormatError(gesInvalidColorFormat, { PSDName });
    if (p.Compression == cxUnknown)
        RasterFormatError(gesUnknownCompression, { "The compression scheme is", PSDName });
    // A PackBits run of two bytes gives 128 bytes, of 1-bit pixels 1024.
    CheckPictureSize(width, height, Stream.Size() - StreamStart, PSDName, 1024);

    TColorManager& cm = ColorManager();
    // The CMYK converter reads words in machine order: those rows are swapped here instead. 16-bit samples are
    // brought to the nearest 8-bit level, as the other readers show them.
    const bool swapHere = p.ColorScheme == ckCMYK && p.BitsPerSample == 16;
    cm.SourceOptions = (swapHere ? 0 : cvByteSwap) | cvRound16;
    cm.TargetOptions = 0;
    cm.SetSourceBitsPerSample(p.BitsPerSample);
    cm.SetTargetBitsPerSample(p.BitsPerSample == 16 ? 8 : p.BitsPerSample);
    cm.SetSourceSamplesPerPixel(uint8_t(std::max<uint32_t>(planes, 1)));
    cm.SetTargetSamplesPerPixel(uint8_t(p.ColorScheme == ckCMYK ? 3 : std::max<uint32_t>(planes, 1)));
    cm.SetSourceColorScheme(p.ColorScheme);
    switch (p.ColorScheme) {
    case ckIndexed:
    case ckGray:
        cm.SetTargetColorScheme(p.ColorScheme);
        break;
    case ckRGBA:
        cm.SetTargetColorScheme(ckBGRA);
        break;
    case ckCIELab:
        cm.SourceOptions |= cvLabByteRange | cvLabChromaOffset;
        cm.SetTargetColorScheme(ckBGR);
        break;
    default:
        cm.SetTargetColorScheme(ckBGR);
        break;
    }
    // Modes without a converter get a picture of the right size without pixels.
    const TPixelFormat format = planes == 0 ? pf24bit : cm.GetLayoutPixelFormat(1);

    // Colour mode data: the palette of indexed files (all reds, all greens, all blues), skipped otherwise.
    HPALETTE palette = nullptr;
    const uint32_t modeDataLength = ReadBigEndian32(Stream);
    if (p.ColorScheme == ckIndexed) {
        if (modeDataLength > BytesLeft(Stream))
            throw EReadError(SReadError);
        std::vector<uint8_t> data(modeDataLength);
        Stream.ReadBuffer(data.data(), modeDataLength);
        const size_t n = modeDataLength / 3;
        const std::span<const uint8_t> all(data);
        // Longer data than 256 colours is cut to the palette's 256 entries.
        palette = cm.CreateColorPalette({ all.subspan(0, n), all.subspan(n, n), all.subspan(2 * n, n) },
            pdPlanar8Triple, uint32_t(std::min<size_t>(n, 256)), false);
    } else {
        SkipBytes(Stream, modeDataLength);
        if (p.ColorScheme == ckGray)
            palette = cm.CreateGrayscalePalette(p.ImageFlags & ifMinIsWhite);
    }
    SkipSection(Stream); // image resources
    SkipSection(Stream); // layer and mask information
    ReadBigEndian16(Stream); // compression, already in the record

    // PackBits: one byte count per stored row of every channel, then the packed rows. Each row is decoded from its
    // own bytes, so a damaged row cannot shift the rows after it. Rows the file does not hold stay empty, as in a
    // short TIFF; but rows it could not fill at the most PackBits unpacks a byte to are held to the shared allowance
    // before the bitmap is sized, as a few rows could otherwise stand for a huge picture.
    const uint64_t rowBytes = (uint64_t(width) * p.BitsPerSample + 7) / 8;
    const uint64_t rows = uint64_t(planes) * height; // stored rows the picture needs, plane after plane
    std::vector<uint8_t> packed;
    std::vector<uint64_t> rowStart; // where each needed row's bytes begin in packed, plus the end
    int64_t rawStart = 0;
    uint64_t fillable = 0; // bytes of the needed rows that the data the file holds can fill
    if (planes > 0 && p.Compression == cxPackBits) {
        // A table cut short leaves no row any data.
        const uint64_t counts = uint64_t(h.Channels) * height;
        if (2 * counts > BytesLeft(Stream))
            throw EReadError(SReadError);
        std::vector<uint8_t> table(size_t(2 * counts));
        Stream.ReadBuffer(table.data(), int64_t(table.size()));
        rowStart.resize(size_t(rows) + 1);
        for (size_t i = 0; i < rows; ++i)
            rowStart[i + 1] = rowStart[i] + BigEndian16(&table[2 * i]);
        const uint64_t held = std::min<uint64_t>(rowStart[rows], BytesLeft(Stream));
        for (size_t i = 0; i < rows; ++i) {
            const uint64_t bytes = std::min(rowStart[i + 1], held) - std::min(rowStart[i], held);
            fillable += std::min(rowBytes, bytes * PackBitsBytesPerByte);
        }
        packed.resize(size_t(held));
        Stream.ReadBuffer(packed.data(), int64_t(packed.size()));
    } else if (planes > 0) {
        fillable = std::min(rows * rowBytes, BytesLeft(Stream));
        rawStart = Stream.Position();
    }
    if (ExceedsPixelAllowance(rows * rowBytes, fillable, uint64_t(width) * height))
        throw EReadError(SReadError);
    SizeBitmap(format, palette, width, height);
    ReportProgress(psEnding, 0, false, "");
    if (planes == 0)
        return;

    ReportProgress(psStarting, 0, false, planes == 1 ? gesTransfering : gesLoadingData);
    std::vector<std::vector<uint8_t>> rowBuffers(planes, std::vector<uint8_t>(size_t(rowBytes)));
    if (planes > 1) {
        ReportProgress(psEnding, 0, false, "");
        ReportProgress(psStarting, 0, false, gesTransfering);
    }

    TPackbitsRLEDecoder decoder;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t k = 0; k < planes; ++k) {
            std::vector<uint8_t>& row = rowBuffers[k];
            const uint64_t stored = uint64_t(k) * height + y;
            if (p.Compression == cxPackBits) {
                std::fill(row.begin(), row.end(), 0);
                const uint64_t begin = std::min<uint64_t>(rowStart[stored], packed.size());
                const uint64_t end = std::min<uint64_t>(rowStart[stored + 1], packed.size());
                const uint8_t* source = packed.data() + begin;
                uint8_t* dest = row.data();
                decoder.Decode(source, dest, int32_t(end - begin), int32_t(row.size()));
            } else {
                std::fill(row.begin(), row.end(), 0);
                Stream.SetPosition(rawStart + int64_t(stored * rowBytes));
                Stream.Read(row.data(), int64_t(rowBytes));
            }
            // Photoshop stores CMYK as ink left off: 255 is no ink.
            if (p.ColorScheme == ckCMYK)
                for (uint8_t& b : row)
                    b = uint8_t(255 - b);
            if (swapHere)
                SwapWordArray(row.data(), row.size() / 2);
        }
        const std::span<uint8_t> target(ScanLine(int(y)), size_t(RowBytes()));
        switch (planes) {
        case 1:
            cm.ConvertRow({ rowBuffers[0] }, target, width, 0xFF);
            break;
        case 3:
            cm.ConvertRow({ rowBuffers[0], rowBuffers[1], rowBuffers[2] }, target, width, 0xFF);
            break;
        default:
            cm.ConvertRow({ rowBuffers[0], rowBuffers[1], rowBuffers[2], rowBuffers[3] }, target, width, 0xFF);
            break;
        }
        RowDone(y, height);
    }
    ReportProgress(psEnding, 0, false, "");
}
