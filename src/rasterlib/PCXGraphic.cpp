// ZSoft PCX reader.
#include "RasterFormats.h"

#include <algorithm>
#include <cstring>

namespace {

// Format name that the error reports and CheckPictureSize calls below pass on.
constexpr const char* PCXName = "PCX or SCR";
// ParseHeader takes fields only from the first 70 of these bytes, but ReadHeader always consumes
// all 128, so pixel data starts right after them.
constexpr int64_t HeaderSize = 128;
// One marker byte plus 768 palette bytes (256 RGB triples) at the very end of the file; for 8-bit
// pictures LoadFromStream subtracts this from the data size so the palette is never decoded as
// pixels.
constexpr int64_t TrailingPaletteSize = 769;
// The trailing palette is used only when the byte at its start equals this value.
constexpr uint8_t TrailingPaletteMarker = 12;
// The colours netpbm gives a CGA picture whose header holds no palette (red, green, blue).
constexpr uint8_t CGADefaultColors[12] = { 0, 0, 0, 255, 255, 255, 0, 170, 0, 0, 170, 170 };

// Header fields in file order; all words are little-endian and are read at fixed offsets by
// ParseHeader.
struct TPCXHeader {
    uint8_t Manufacturer = 0;
    uint8_t Version = 0;
    uint8_t Encoding = 0;
    uint8_t BitsPerPixel = 0;
    uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    uint16_t HRes = 0, VRes = 0;
    uint8_t ColorMap[48] = {};
    uint8_t Planes = 0;
    uint16_t BytesPerLine = 0;
    uint16_t PaletteType = 0;
};

// Little-endian 16-bit value, low byte first: bytes 0x80, 0x02 give 640.
uint16_t Word(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// No field is checked here; callers test Manufacturer, Version and Encoding themselves. Byte 64 is
// passed over.
TPCXHeader ParseHeader(const uint8_t* b)
{
    TPCXHeader h;
    h.Manufacturer = b[0];
    h.Version = b[1];
    h.Encoding = b[2];
    h.BitsPerPixel = b[3];
    h.XMin = Word(b + 4);
    h.YMin = Word(b + 6);
    h.XMax = Word(b + 8);
    h.YMax = Word(b + 10);
    h.HRes = Word(b + 12);
    h.VRes = Word(b + 14);
    std::memcpy(h.ColorMap, b + 16, 48);
    h.Planes = b[65];
    h.BytesPerLine = Word(b + 66);
    h.PaletteType = Word(b + 68);
    return h;
}

// Leaves the stream just after the 128-byte header.
TPCXHeader ReadHeader(TStream& Stream)
{
    uint8_t bytes[HeaderSize];
    Stream.ReadBuffer(bytes, HeaderSize);
    return ParseHeader(bytes);
}

} // namespace

// Peeks without consuming and needs more than a header's worth of data; the manufacturer byte, the
// version (0, 2, 3 or 5) and an encoding of 0 or 1 decide.
bool TPCXGraphic::CanLoadStream(TStream& Stream) const
{
    if (Stream.Remaining() <= HeaderSize)
        return false;
    uint8_t bytes[HeaderSize];
    if (!PeekBytes(Stream, bytes, HeaderSize))
        return false;
    const TPCXHeader h = ParseHeader(bytes);
    return (h.Manufacturer == 10 || h.Manufacturer == 12)
        && (h.Version == 0 || h.Version == 2 || h.Version == 3 || h.Version == 5) && h.Encoding <= 1;
}

// The extents give the size: XMin 0 and XMax 639 make 640 pixels. The depth is planes times bits:
// 3 planes of 8 bits give 24 (ckRGB), 4 planes of 1 bit give 4 (ckIndexed).
bool TPCXGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    const TPCXHeader h = ReadHeader(Stream);
    if (h.Manufacturer != 10 && h.Manufacturer != 0xCD)
        return false;
    TImageProperties& p = ImageProperties;
    // The extents are inclusive; a maximum below the minimum wraps to a size no file can fill.
    p.Width = uint32_t(h.XMax - h.XMin + 1);
    p.Height = uint32_t(h.YMax - h.YMin + 1);
    p.SamplesPerPixel = h.Planes;
    p.BitsPerSample = h.BitsPerPixel;
    p.BitsPerPixel = uint8_t(h.Planes * h.BitsPerPixel);
    p.ColorScheme = p.BitsPerPixel <= 8 ? ckIndexed : ckRGB;
    p.Compression = h.Encoding == 1 ? cxRLE : cxNone;
    p.XResolution = h.HRes;
    p.YResolution = h.VRes;
    return true;
}

// Properties are read first; then the header is read again for the raw fields the properties lack
// (palette, BytesPerLine, PaletteType). All pixel data is decoded into one buffer before the rows
// are converted.
void TPCXGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    StreamStart = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RasterFormatError(gesInvalidImage, { PCXName });
    // ReadImageProperties consumed the header, so the stream goes back to its start for the second
    // read.
    Stream.SetPosition(StreamStart);
    ProgressBand = Rect(0, 0, Width(), 1);
    ReportProgress(psStarting, 0, false, gesPreparing);

    const TPCXHeader h = ReadHeader(Stream);
    // Everything after the header, including the trailing palette of 8-bit files until it is
    // subtracted below.
    int64_t dataSize = Stream.Remaining();
    const TImageProperties& p = ImageProperties;

    TColorManager& cm = ColorManager();
    cm.SetSourceColorScheme(p.ColorScheme);
    cm.SetSourceBitsPerSample(p.BitsPerSample);
    cm.SetSourceSamplesPerPixel(p.SamplesPerPixel);
    cm.SetTargetColorScheme(p.ColorScheme == ckIndexed ? ckIndexed : ckBGR);
    // 2-bit pixels become 4-bit target samples; every other depth keeps its sample size.
    cm.SetTargetBitsPerSample(p.BitsPerPixel == 2 ? 4 : p.BitsPerSample);
    cm.SetTargetSamplesPerPixel(p.SamplesPerPixel);

    // Four 1-bit planes make 4-bit pixels that the colour manager may not lay out (pfCustom);
    // pf4bit is then used and the bits are interleaved by hand in the row loop.
    const bool egaPlanes = p.SamplesPerPixel == 4 && p.BitsPerSample == 1;
    TPixelFormat format = cm.GetLayoutPixelFormat(1);
    if (format == pfCustom) {
        if (!egaPlanes)
            RasterFormatError(gesInvalidColorFormat, { "PCX" });
        format = pf4bit;
    }

    // Clamped at 0 so a file shorter than the palette gives an empty data size rather than a
    // negative one.
    if (p.BitsPerPixel == 8)
        dataSize = std::max<int64_t>(dataSize - TrailingPaletteSize, 0);

    HPALETTE palette;
    if (p.SamplesPerPixel == 1 && p.BitsPerSample == 2) {
        // CGA: the first four header colours, as netpbm reads these files whatever their version. Writers that
        // leave the header's first eight colours black stored no palette there.
        const bool noPalette = std::all_of(h.ColorMap, h.ColorMap + 24, [](uint8_t b) { return b == 0; });
        palette = cm.CreateColorPalette(
            { TRowData(noPalette ? CGADefaultColors : h.ColorMap, 12) }, pdInterleaved8Triple, 4, false);
    } else if (p.BitsPerPixel != 24) {
        // Version 3 files with more than one bit per pixel get the default 16-colour palette, not
        // the header's colours.
        if (h.Version == 3 && p.BitsPerPixel > 1) {
            palette = CreatePalette(DefaultPalette(pf4bit));
        } else if (p.BitsPerPixel == 1) {
            palette = cm.CreateGrayscalePalette(false);
        } else if (p.BitsPerPixel == 4) {
            // A PaletteType of 2 means grayscale; otherwise the header's 48 bytes supply 16
            // interleaved RGB triples.
            palette = h.PaletteType == 2
                ? cm.CreateGrayscalePalette(false)
                : cm.CreateColorPalette({ TRowData(h.ColorMap, 48) }, pdInterleaved8Triple, 16, false);
        } else if (p.BitsPerPixel == 8) {
            // The palette sits at the file end; the position is saved and restored at the end of
            // this branch so pixel reading still starts right after the header.
            const int64_t here = Stream.Position();
            const int64_t size = Stream.Size();
            uint8_t marker = 0;
            // A file too short to hold both header and palette leaves marker at 0, so no trailing
            // palette is read.
            if (size - StreamStart >= HeaderSize + TrailingPaletteSize) {
                Stream.SetPosition(size - TrailingPaletteSize);
                Stream.ReadBuffer(&marker, 1);
            }
            if (marker == TrailingPaletteMarker) {
                uint8_t colours[768];
                Stream.ReadBuffer(colours, sizeof(colours));
                palette
                    = cm.CreateColorPalette({ TRowData(colours, sizeof(colours)) }, pdInterleaved8Triple, 256, false);
            } else if (h.PaletteType == 2) {
                palette = cm.CreateGrayscalePalette(false);
            }
            Stream.SetPosition(here);
        }
    }

    const uint32_t width = p.Width, height = p.Height;
    // One decoded scan line holds every plane's line in turn: 3 planes of 640 bytes make a
    // 1920-byte line.
    const uint64_t bytesPerLine = h.BytesPerLine;
    const uint64_t lineSize = uint64_t(h.Planes) * bytesPerLine;
    // Each plane line must hold a whole row of its samples; shorter lines would be read past.
    if (bytesPerLine * 8 < uint64_t(width) * p.BitsPerSample)
        RasterFormatError(gesInvalidImage, { PCXName });
    // A run gives 63 bytes for 2, and a byte of a 1-bit plane holds 8 pixels.
    CheckPictureSize(width, height, dataSize, PCXName, 256);
    // The same check applied to the decoded buffer, which counts every plane and each line's
    // padding bytes.
    CheckPictureSize(lineSize, height, dataSize, PCXName, 32);
    SizeBitmap(format, palette, width, height);

    // Rows the data does not reach stay zero.
    const uint64_t pixelBytes = lineSize * height;
    // Every row of every plane, zero-filled, so output the decoder or the raw read does not reach
    // stays 0.
    std::vector<uint8_t> pixels(size_t(pixelBytes), 0);
    if (p.Compression == cxRLE) {
        // got can be less than dataSize when the stream ends early; only got bytes go to the
        // decoder.
        std::vector<uint8_t> packed(static_cast<size_t>(dataSize));
        const int64_t got = Stream.Read(packed.data(), dataSize);
        const uint8_t* source = packed.data();
        uint8_t* dest = pixels.data();
        TPCXRLEDecoder decoder;
        // Both lengths are clamped because Decode takes int32_t counts.
        decoder.Decode(source, dest, int32_t(std::min<int64_t>(got, INT32_MAX)),
            int32_t(std::min<uint64_t>(pixelBytes, INT32_MAX)));
    } else {
        // Reads no more than the buffer holds; shorter data leaves the remaining rows zero.
        Stream.Read(pixels.data(), std::min<int64_t>(dataSize, int64_t(pixelBytes)));
    }

    ReportProgress(psEnding, 0, false, "");
    ReportProgress(psStarting, 0, false, gesTransfering);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = pixels.data() + y * lineSize;
        uint8_t* target = ScanLine(int(y));
        const std::span<uint8_t> row(target, size_t(RowBytes()));
        if (egaPlanes) {
            // Four one-bit planes give a 4-bit pixel: plane 3 is the high bit.
            const uint8_t* plane[4];
            for (int k = 0; k < 4; ++k)
                plane[k] = line + k * bytesPerLine;
            // Two 4-bit pixels per output byte, rounded up: a width of 5 gives 3 bytes.
            const uint32_t outBytes = (width * 4 + 7) / 8;
            for (uint32_t i = 0; i < outBytes; ++i) {
                // A plane byte holds 8 pixels and an output byte holds 2, so 4 output bytes come
                // from each plane byte; shift selects the bit pair (i % 4 = 0 takes bits 7 and 6,
                // i % 4 = 3 takes bits 1 and 0).
                const uint32_t planeByte = i / 4;
                const int shift = 7 - int(i % 4) * 2;
                auto pixel = [&](int bit) {
                    return uint8_t(((plane[3][planeByte] >> bit) & 1) << 3 | ((plane[2][planeByte] >> bit) & 1) << 2
                        | ((plane[1][planeByte] >> bit) & 1) << 1 | ((plane[0][planeByte] >> bit) & 1));
                };
                // The left pixel goes in the high nibble.
                row[i] = uint8_t(pixel(shift) << 4 | pixel(shift - 1));
            }
        } else if (p.BitsPerPixel == 24) {
            // 24-bit lines store the red, green and blue planes one after another; each goes in as
            // its own row.
            cm.ConvertRow({ TRowData(line, bytesPerLine), TRowData(line + bytesPerLine, bytesPerLine),
                              TRowData(line + 2 * bytesPerLine, bytesPerLine) },
                row, width, 0xFF);
        } else {
            // Single-plane pictures pass the whole line as one row.
            cm.ConvertRow({ TRowData(line, lineSize) }, row, width, 0xFF);
        }
        RowDone(y, height);
    }
    ReportProgress(psEnding, 0, false, "");
}
