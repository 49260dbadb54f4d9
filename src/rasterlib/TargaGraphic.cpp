// Truevision Targa reader and writer.
#include "RasterFormats.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* TargaName = "Targa";
// Fixed size of the header that starts every Targa file; the ID field, the colour map and then the
// pixels follow it in that order.
constexpr int64_t HeaderSize = 18;

struct TTargaHeader {
    uint8_t IDLength = 0;
    uint8_t ColorMapType = 0;
    uint8_t ImageType = 0;
    uint16_t ColorMapStart = 0;
    uint16_t ColorMapLength = 0;
    uint8_t ColorMapEntrySize = 0;
    uint16_t XOrigin = 0;
    uint16_t YOrigin = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint8_t PixelSize = 0;
    uint8_t Descriptor = 0;
};

// Descriptor bits: 0x20 set means the first stored row is the top one, otherwise rows run
// bottom-up; 0x10 set means each row is stored from right to left.
constexpr uint8_t TopDownFlag = 0x20;
constexpr uint8_t RightToLeftFlag = 0x10;

// Little-endian 16-bit value at p; the bytes 0x34 0x12 give 0x1234.
uint16_t Word(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

TTargaHeader ParseHeader(const uint8_t (&b)[HeaderSize])
{
    TTargaHeader h;
    h.IDLength = b[0];
    h.ColorMapType = b[1];
    h.ImageType = b[2];
    h.ColorMapStart = Word(b + 3);
    h.ColorMapLength = Word(b + 5);
    h.ColorMapEntrySize = b[7];
    h.XOrigin = Word(b + 8);
    h.YOrigin = Word(b + 10);
    h.Width = Word(b + 12);
    h.Height = Word(b + 14);
    h.PixelSize = b[16];
    h.Descriptor = b[17];
    return h;
}

// Reads from the current position and leaves the stream just after the header, on the ID field.
TTargaHeader ReadHeader(TStream& Stream)
{
    uint8_t bytes[HeaderSize];
    Stream.ReadBuffer(bytes, HeaderSize);
    return ParseHeader(bytes);
}

// Types 1-3 are the uncompressed kinds and 9-11 their run-length forms, with 3 and 11 the gray
// ones; type 0 is neither raw nor RLE, so LoadFromStream reads no pixels for it.
bool IsGrayType(uint8_t ImageType)
{
    return ImageType == 3 || ImageType == 11;
}
bool IsRLEType(uint8_t ImageType)
{
    return ImageType >= 9 && ImageType <= 11;
}
bool IsRawType(uint8_t ImageType)
{
    return ImageType >= 1 && ImageType <= 3;
}

// Bytes of one stored pixel: 15- and 16-bit pixels take two.
uint32_t PixelBytes(uint8_t PixelSize)
{
    // Other depths divide exactly: 8, 24 and 32 bits give 1, 3 and 4 bytes.
    return PixelSize == 15 || PixelSize == 16 ? 2 : PixelSize / 8;
}

// Turns a row of Width pixels of PixelBytes bytes each end to end.
void MirrorRow(uint8_t* Row, uint32_t Width, uint32_t PixelBytes)
{
    // With zero or one pixel there is nothing to swap, and the early return keeps Width - 1 from
    // wrapping for an empty row.
    if (Width < 2)
        return;
    // Swaps pixels pairwise from both ends towards the middle; for Width 5 it swaps 0 with 4 and 1
    // with 3, leaving pixel 2.
    for (uint32_t left = 0, right = Width - 1; left < right; ++left, --right)
        std::swap_ranges(
            Row + size_t(left) * PixelBytes, Row + size_t(left + 1) * PixelBytes, Row + size_t(right) * PixelBytes);
}

} // namespace

bool TTargaGraphic::CanLoadStream(TStream& Stream) const
{
    // A stream holding only the header, or less, has no pixels and is refused.
    if (Stream.Remaining() <= HeaderSize)
        return false;
    uint8_t bytes[HeaderSize];
    if (!PeekBytes(Stream, bytes, HeaderSize))
        return false;
    const TTargaHeader h = ParseHeader(bytes);
    // Targa has no signature, so the header is judged by its ranges; the entry size is tested even
    // for files with no colour map.
    const bool typeOk = h.ImageType <= 3 || (h.ImageType >= 9 && h.ImageType <= 11);
    const bool mapOk = h.ColorMapType <= 1;
    const bool entryOk = h.ColorMapEntrySize == 15 || h.ColorMapEntrySize == 16 || h.ColorMapEntrySize == 24
        || h.ColorMapEntrySize == 32;
    const bool depthOk
        = h.PixelSize == 8 || h.PixelSize == 15 || h.PixelSize == 16 || h.PixelSize == 24 || h.PixelSize == 32;
    return typeOk && mapOk && entryOk && depthOk;
}

// Fills ImageProperties from the header alone and leaves the stream after it; LoadFromStream seeks
// back and reads the header again.
bool TTargaGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    const TTargaHeader h = ReadHeader(Stream);
    TImageProperties& p = ImageProperties;
    p.Width = h.Width;
    p.Height = h.Height;
    // Every depth except packed 5-bit colour has 8-bit samples.
    p.BitsPerSample = 8;
    switch (h.PixelSize) {
    case 8:
        p.ColorScheme = IsGrayType(h.ImageType) ? ckGray : ckIndexed;
        p.SamplesPerPixel = 1;
        break;
    case 16:
        // A 16-bit gray pixel is a gray byte followed by an alpha byte; only the colour types pack 5-bit samples.
        if (IsGrayType(h.ImageType)) {
            p.ColorScheme = ckGrayAlpha;
            p.SamplesPerPixel = 2;
            break;
        }
        [[fallthrough]];
    case 15:
        p.ColorScheme = ckRGB;
        p.BitsPerSample = 5;
        p.SamplesPerPixel = 3;
        break;
    case 24:
        p.ColorScheme = ckRGB;
        p.SamplesPerPixel = 3;
        break;
    case 32:
        p.ColorScheme = ckRGBA;
        p.SamplesPerPixel = 4;
        break;
    default:
        p.ColorScheme = ckUnknown;
        p.SamplesPerPixel = 0;
        break;
    }
    // 15- and 16-bit colour give 5 × 3 = 15; gray with alpha gives 8 × 2 = 16.
    p.BitsPerPixel = uint8_t(p.BitsPerSample * p.SamplesPerPixel);
    p.Compression = IsRLEType(h.ImageType) ? cxRLE : cxNone;
    return true;
}

void TTargaGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    // Kept so the header can be read again from here after ReadImageProperties has consumed it.
    StreamStart = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        return;
    Stream.SetPosition(StreamStart);
    ProgressBand = Rect(0, 0, int(ImageProperties.Width), 1);
    ReportProgress(psStarting, 0, false, gesPreparing);

    const TTargaHeader h = ReadHeader(Stream);
    const bool topDown = h.Descriptor & TopDownFlag;
    const bool rightToLeft = h.Descriptor & RightToLeftFlag;
    // Skips the free-form ID field, leaving the stream on the colour map or, without one, on the
    // pixels.
    Stream.Seek(h.IDLength, soCurrent);

    // Rows are stored as the bitmap keeps them, except gray with alpha, whose rows the colour manager turns into
    // gray (the alpha is not drawn, as that of 32-bit pixels is not).
    const bool grayAlpha = ImageProperties.ColorScheme == ckGrayAlpha;
    TColorManager& cm = ColorManager();
    cm.SetSourceSamplesPerPixel(ImageProperties.SamplesPerPixel);
    cm.SetTargetSamplesPerPixel(grayAlpha ? 1 : ImageProperties.SamplesPerPixel);
    cm.SetSourceColorScheme(ImageProperties.ColorScheme);
    cm.SourceOptions = 0;
    // Targa stores colour pixels blue first, so with a BGR target the rows need no reordering.
    cm.SetTargetColorScheme(grayAlpha ? ckGray : ckBGR);
    cm.SetSourceBitsPerSample(ImageProperties.BitsPerSample);
    cm.SetTargetBitsPerSample(ImageProperties.BitsPerSample);
    // The bitmap's pixel format is taken from the layout set above, so it must come after all the
    // setters.
    const TPixelFormat format = cm.GetLayoutPixelFormat(1);

    HPALETTE palette;
    // 15-bit entries are stored in two bytes, like 16-bit ones.
    const int64_t mapBytes = int64_t(h.ColorMapLength) * ((h.ColorMapEntrySize + 7) / 8);
    if (IsGrayType(h.ImageType)) {
        palette = cm.CreateGrayscalePalette(false);
        // A colour map stored before gray pixels would otherwise be read as pixels.
        if (h.ColorMapType == 1)
            Stream.Seek(mapBytes, soCurrent);
    } else if (h.ColorMapType == 1) {
        // Checked before allocating, so a map length beyond the rest of the file fails without
        // reading.
        if (mapBytes > Stream.Remaining())
            throw EReadError(SReadError);
        // The stored entries are those from the first entry index on, as every other Targa reader takes them;
        // the ones before it stay black. A palette holds 256 entries, so a later start leaves nothing to show.
        const size_t entryBytes = (h.ColorMapEntrySize + 7) / 8;
        const size_t first = std::min<size_t>(h.ColorMapStart, 256);
        // Leaves room for `first` zeroed entries ahead of the stored ones, so stored entry k lands
        // at index first + k; with ColorMapStart 10 and 24-bit entries the stored data begins 30
        // bytes in.
        std::vector<uint8_t> map(first * entryBytes + static_cast<size_t>(mapBytes), 0);
        Stream.ReadBuffer(map.data() + first * entryBytes, mapBytes);
        // Includes the zeroed leading entries: start 10 with length 246 gives 256.
        const uint32_t count = uint32_t(first + h.ColorMapLength);
        switch (h.ColorMapEntrySize) {
        case 24:
            palette = cm.CreateColorPalette({ map }, pdInterleaved8Triple, count, true);
            break;
        case 32:
            palette = cm.CreateColorPalette({ map }, pdInterleaved8Quad, count, true);
            break;
        case 15:
        case 16: {
            // Longer maps are read past.
            std::vector<TRGBQuad> entries(std::min<size_t>(count, 256));
            for (size_t i = 0; i < entries.size(); ++i) {
                // Blue sits in bits 0-4, green in 5-9 and red in 10-14; each field is moved to the
                // top five bits of a byte, so 0x7FFF gives 0xF8 for all three.
                const uint16_t v = Word(&map[2 * i]);
                entries[i]
                    = TRGBQuad { uint8_t((v & 0x1F) << 3), uint8_t((v & 0x3E0) >> 2), uint8_t((v & 0x7C00) >> 7), 0 };
            }
            palette = CreatePalette(entries);
            break;
        }
        default:
            break;
        }
    }

    const uint32_t width = h.Width, height = h.Height;
    // Bytes of one stored row, e.g. 640 pixels at 24 bits give 1920.
    const uint64_t rowSize = uint64_t(width) * PixelBytes(h.PixelSize);
    // Uncompressed pixels must all be present; run-length data has no fixed size to test up front.
    if (IsRawType(h.ImageType) && rowSize * height > uint64_t(Stream.Remaining()))
        throw EReadError(SReadError);
    // A run packet of 8-bit pixels gives 128 pixels for 2 bytes.
    CheckPictureSize(width, height, Stream.Remaining(), TargaName, 64);
    SizeBitmap(format, palette, width, height);

    ReportProgress(psEnding, 0, false, "");
    ReportProgress(psStarting, 0, false, gesTransfering);
    // File row i goes to bitmap row i when stored top-down, else to height - 1 - i, so a bottom-up
    // file of height 4 fills rows 3, 2, 1, 0.
    auto targetRow = [&](uint32_t i) { return ScanLine(int(topDown ? i : height - 1 - i)); };
    // Gray-with-alpha rows are decoded into a cleared row of their own first.
    std::vector<uint8_t> stored(grayAlpha ? size_t(rowSize) : 0);
    auto rowBuffer = [&](uint32_t i) {
        if (!grayAlpha)
            return targetRow(i);
        // Cleared for each row so bytes the decoder leaves unset are zero rather than the previous
        // row's.
        std::fill(stored.begin(), stored.end(), 0);
        return stored.data();
    };
    // Rows stored right to left are turned once whole, in the bitmap.
    const uint32_t bitmapPixelBytes = grayAlpha ? 1 : PixelBytes(h.PixelSize);
    auto finishRow = [&](uint32_t i) {
        if (grayAlpha)
            cm.ConvertRow({ TRowData(stored) }, std::span<uint8_t>(targetRow(i), size_t(RowBytes())), width, 0xFF);
        // Mirroring must follow the conversion, which has just written the bitmap row.
        if (rightToLeft)
            MirrorRow(targetRow(i), width, bitmapPixelBytes);
        RowDone(i, height);
    };
    if (IsRawType(h.ImageType)) {
        for (uint32_t i = 0; i < height; ++i) {
            Stream.ReadBuffer(rowBuffer(i), int64_t(rowSize));
            finishRow(i);
        }
    } else if (IsRLEType(h.ImageType)) {
        TTargaRLEDecoder decoder(h.PixelSize);
        // Twice the row's bytes covers the densest packing, one-pixel packets of 8-bit pixels,
        // where a count byte precedes each pixel byte.
        std::vector<uint8_t> buffer(static_cast<size_t>(2 * rowSize));
        for (uint32_t i = 0; i < height; ++i) {
            const int64_t rowStart = Stream.Position();
            // Zero-filled first, so near the end of the stream the bytes after what Read returned
            // are zero; got tells the decoder how many bytes are real.
            std::fill(buffer.begin(), buffer.end(), 0);
            const int64_t got = Stream.Read(buffer.data(), int64_t(buffer.size()));
            const uint8_t* source = buffer.data();
            uint8_t* dest = rowBuffer(i);
            decoder.Decode(source, dest, int32_t(got), int32_t(width));
            // Leave the stream just after the packets this row used.
            Stream.SetPosition(rowStart + (source - buffer.data()));
            finishRow(i);
        }
    }
    ReportProgress(psEnding, 0, false, "");
}

void TTargaGraphic::SaveToStream(TStream& Stream)
{
    SaveToStream(Stream, true);
}

// Writes the 18-byte header, a 256-entry 24-bit colour map for 8-bit pictures, then every row from
// the top, each run-length packed when Compressed.
void TTargaGraphic::SaveToStream(TStream& Stream, bool Compressed)
{
    ProgressBand = Rect(0, 0, Width(), 1);
    ReportProgress(psStarting, 0, false, gesPreparing);
    uint32_t bytesPerPixel;
    switch (PixelFormat()) {
    case pf1bit:
    case pf4bit:
        // Widens the bitmap itself to 8 bits, so it is saved colour-mapped.
        SetPixelFormat(pf8bit);
        bytesPerPixel = 1;
        break;
    case pf8bit:
        bytesPerPixel = 1;
        break;
    case pf15bit:
    case pf16bit:
        bytesPerPixel = 2;
        break;
    case pf32bit:
        bytesPerPixel = 4;
        break;
    default:
        bytesPerPixel = 3;
        break; // 24 bits, and the device formats, which this platform keeps at 24
    }
    if (Empty())
        return;
    const bool mapped = bytesPerPixel == 1;
    uint8_t header[HeaderSize] = {};
    header[1] = mapped ? 1 : 0;
    // Image type 1 or 9 is colour-mapped raw or run-length; 2 or 10 is true colour raw or
    // run-length.
    header[2] = uint8_t(mapped ? (Compressed ? 9 : 1) : (Compressed ? 10 : 2));
    header[5] = 0; // colour-map length 256, little-endian
    header[6] = 1;
    // The 24-bit entry size is written even without a map, which keeps CanLoadStream's entry-size
    // test passing for true-colour files.
    header[7] = 24;
    header[12] = uint8_t(Width());
    header[13] = uint8_t(Width() >> 8);
    header[14] = uint8_t(Height());
    header[15] = uint8_t(Height() >> 8);
    // 15-bit bitmaps are written as 16 bits per pixel, which reading takes as 5-bit colour
    // samples.
    header[16] = uint8_t(bytesPerPixel * 8);
    // Rows go out from the top, so the file says it is stored top-down.
    header[17] = TopDownFlag;
    Stream.WriteBuffer(header, HeaderSize);
    if (mapped) {
        // All 256 entries are written to match the header's map length, each as blue, green, red;
        // entries a shorter palette lacks stay black.
        uint8_t map[256 * 3] = {};
        const std::vector<TRGBQuad>& entries = PaletteEntries();
        for (size_t i = 0; i < std::min<size_t>(entries.size(), 256); ++i) {
            map[3 * i] = entries[i].Blue;
            map[3 * i + 1] = entries[i].Green;
            map[3 * i + 2] = entries[i].Red;
        }
        Stream.WriteBuffer(map, sizeof(map));
    }
    ReportProgress(psEnding, 0, false, "");
    ReportProgress(psStarting, 0, false, gesTransfering);
    const size_t rowSize = size_t(Width()) * bytesPerPixel;
    TTargaRLEDecoder encoder(int32_t(bytesPerPixel * 8));
    // stored reports how many of these bytes the packed row took.
    std::vector<uint8_t> packed(2 * rowSize + 2);
    for (int y = 0; y < Height(); ++y) {
        if (Compressed) {
            uint32_t stored = 0;
            encoder.Encode(ScanLine(y), packed.data(), uint32_t(Width()), stored);
            Stream.WriteBuffer(packed.data(), stored);
        } else {
            Stream.WriteBuffer(ScanLine(y), int64_t(rowSize));
        }
        ReportProgress(psRunning, 0, false, "");
        // The band moves down one row per row written.
        ProgressBand.Top += 1;
        ProgressBand.Bottom += 1;
    }
    ReportProgress(psEnding, 0, false, "");
}
