// Portable bitmap, gray map and pixel map reader.
#include "RasterFormats.h"

#include "SysUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// Format name that the error reports and the size check use.
constexpr const char* PPMName = "PBM, PGM or PPM";
// Largest maximum sample value ReadImageProperties accepts; a larger one makes the header invalid.
constexpr uint32_t MaxSampleValue = 65535;
// Set through SetPPMBulkReads; while true, the binary kinds 4 to 6 are read a whole row at a time
// by ReadRawRow instead of one character at a time.
bool GBulkReads = true;

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Needs 'P' followed by a digit from '1' to '6', and more than 10 bytes of data.
bool TPPMGraphic::CanLoadStream(TStream& Stream) const
{
    if (Stream.Remaining() <= 10)
        return false;
    uint8_t b[2];
    return PeekBytes(Stream, b, 2) && b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
}

// Buffered reader shared by header and pixel parsing: CharBuffer is refilled from SourceStream
// once CharIndex reaches FCharCount. Running out of data raises an error instead of returning a
// sentinel, so every caller stops at the end of the data.
uint8_t TPPMGraphic::NextChar()
{
    if (CharIndex >= FCharCount) {
        if (SourceStream == nullptr || SourceStream->Remaining() <= 0)
            RasterFormatError(gesStreamReadError, { "PPM" });
        FCharCount = uint32_t(SourceStream->Read(CharBuffer, BufferSize));
        CharIndex = 0;
        if (FCharCount == 0)
            RasterFormatError(gesStreamReadError, { "PPM" });
    }
    return CharBuffer[CharIndex++];
}

// Any non-digit is skipped, not only whitespace; a '#' skips to the end of its line, and the CR or
// LF that ends it is consumed by the next NextChar.
uint8_t TPPMGraphic::SkipToDigit()
{
    uint8_t c = NextChar();
    while (!IsDigit(c)) {
        if (c == '#') {
            while (c != '\r' && c != '\n')
                c = NextChar();
        }
        c = NextChar();
    }
    return c;
}

// Saturates at UINT32_MAX, so "99999999999" gives 4294967295. The character that ends the number
// is consumed as well.
uint32_t TPPMGraphic::ReadDecimal()
{
    uint8_t c = SkipToDigit();
    uint64_t value = 0;
    while (IsDigit(c)) {
        value = std::min<uint64_t>(value * 10 + (c - '0'), UINT32_MAX);
        // A number may end the file: the character after it is then not there to consume.
        if (CharIndex >= FCharCount && SourceStream->Remaining() <= 0)
            break;
        c = NextChar();
    }
    return uint32_t(value);
}

// Reads a single digit and keeps its low bit, so "0101" with no spaces gives four pixels.
uint8_t TPPMGraphic::ReadBit()
{
    return uint8_t((SkipToDigit() - '0') & 1);
}

// One byte, or two big-endian bytes when the maximum exceeds 255, passed through Scaled.
uint8_t TPPMGraphic::RawSample()
{
    uint32_t value = NextChar();
    if (FMaxValue > 255)
        value = value << 8 | NextChar();
    return Scaled(value);
}

// Bytes still buffered are used before the stream is read directly. The return value can be less
// than Count when the data ends.
size_t TPPMGraphic::ReadPixelBytes(uint8_t* Dest, size_t Count)
{
    size_t done = std::min<size_t>(Count, FCharCount - CharIndex);
    if (done > 0) // a row of width 0 has no memory behind it
        std::memcpy(Dest, CharBuffer + CharIndex, done);
    CharIndex += uint32_t(done);
    while (done < Count) {
        const int64_t n = SourceStream->Read(Dest + done, int64_t(Count - done));
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return done;
}

// Kind 4 rows are packed bits and are copied unchanged. Kinds 5 and 6 are read into Row (one-byte
// samples) or Wide (two-byte samples), then turned into 8-bit samples in Row, with RGB reordered
// to BGR.
void TPPMGraphic::ReadRawRow(int Kind, uint8_t* Row, std::vector<uint8_t>& Wide)
{
    const size_t width = ImageProperties.Width;
    if (Kind == 4) {
        // One bit per pixel rounded up: a width of 10 needs 2 bytes.
        if (ReadPixelBytes(Row, (width + 7) / 8) < (width + 7) / 8)
            RasterFormatError(gesStreamReadError, { "PPM" });
        return;
    }
    // Width 4 of kind 6 with a maximum of 65535 gives 3 samples of 2 bytes, so 24 bytes per row.
    const size_t samples = Kind == 6 ? 3 : 1, sampleBytes = FMaxValue > 255 ? 2 : 1;
    const size_t pixelBytes = samples * sampleBytes;
    // Two-byte samples go through a row buffer; single bytes land in the bitmap row and are turned there.
    uint8_t* raw = sampleBytes == 2 ? Wide.data() : Row;
    const size_t got = ReadPixelBytes(raw, width * pixelBytes);
    // Only complete pixels count; a trailing partial pixel is dropped.
    const size_t pixels = got / pixelBytes;
    // A pixel cut short by the end of the data stays black, as it does when read byte by byte.
    if (raw == Row)
        std::fill(Row + pixels * pixelBytes, Row + got, uint8_t(0));

    // 8-bit samples at a maximum of 255 need no scaling; only red and blue change places.
    if (sampleBytes == 1 && FScale.empty()) {
        if (Kind == 6) {
            for (size_t x = 0; x < pixels; ++x)
                std::swap(Row[3 * x], Row[3 * x + 2]);
        }
    } else {
        auto sample = [&](size_t i) {
            return Scaled(sampleBytes == 2 ? uint32_t(raw[2 * i]) << 8 | raw[2 * i + 1] : uint32_t(raw[i]));
        };
        if (Kind == 5) {
            for (size_t x = 0; x < pixels; ++x)
                Row[x] = sample(x);
        } else {
            // All three samples are read before any is written, because Row can also be the source
            // when samples are one byte.
            for (size_t x = 0; x < pixels; ++x) {
                const uint8_t r = sample(3 * x), g = sample(3 * x + 1), b = sample(3 * x + 2);
                Row[3 * x] = b;
                Row[3 * x + 1] = g;
                Row[3 * x + 2] = r;
            }
        }
    }
    // Raised after conversion, so the complete pixels of a short row are already in the bitmap.
    if (pixels < width)
        RasterFormatError(gesStreamReadError, { "PPM" });
}

// Parses the header through the buffered reader; the pixels that follow may already be partly in
// CharBuffer, so LoadFromStream continues from the buffer instead of repositioning the stream.
bool TPPMGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    SourceStream = &Stream;
    EmptyBuffer();
    // Kinds 1 and 4 have no maximum in their header and keep 255.
    FMaxValue = 255;
    // The header values follow the magic on its own line or on the next ones: "P6 4 2 255" is a valid header.
    if (NextChar() != 'P')
        return false;
    const int kind = StrToInt(std::string(1, char(NextChar())));
    TImageProperties& p = ImageProperties;
    p.HeaderVersion = uint32_t(kind);
    p.Compression = cxNone;
    switch (kind) {
    case 1:
    case 4:
        p.Width = ReadDecimal();
        p.Height = ReadDecimal();
        p.SamplesPerPixel = 1;
        p.BitsPerSample = 1;
        p.ColorScheme = ckIndexed;
        break;
    case 2:
    case 5:
    case 3:
    case 6:
        p.Width = ReadDecimal();
        p.Height = ReadDecimal();
        FMaxValue = ReadDecimal();
        // A maximum of 0 would make the scale table below divide by zero.
        if (FMaxValue == 0 || FMaxValue > MaxSampleValue)
            return false;
        p.SamplesPerPixel = kind == 3 || kind == 6 ? 3 : 1;
        // Samples above 255 take two bytes in the binary kinds.
        p.BitsPerSample = FMaxValue > 255 ? 16 : 8;
        p.ColorScheme = kind == 3 || kind == 6 ? ckRGB : ckIndexed;
        break;
    default:
        break;
    }
    p.BitsPerPixel = uint8_t(p.SamplesPerPixel * p.BitsPerSample);
    return true;
}

void TPPMGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    StreamStart = Stream.Position();
    SourceStream = &Stream;
    if (!ReadImageProperties(Stream, 0))
        RasterFormatError(gesInvalidImage, { PPMName });
    ProgressBand = Rect(0, 0, int(ImageProperties.Width), 1);
    ReportProgress(psStarting, 0, false, gesTransfering);

    // The header has just been read: the pixels follow in the buffer and the stream.
    const int kind = int(ImageProperties.HeaderVersion);
    // A kind outside 1 to 6 ends loading without sizing a bitmap or raising an error.
    if (kind < 1 || kind > 6) {
        ReportProgress(psEnding, 0, false, "");
        return;
    }
    const uint32_t width = ImageProperties.Width, height = ImageProperties.Height;
    // What is still buffered counts as available data too.
    CheckPictureSize(width, height, Stream.Remaining() + (FCharCount - CharIndex), PPMName);

    // Samples of any other maximum are scaled to 0..255 with rounding, as pamdepth 255 does.
    FScale.clear();
    // Example with a maximum of 15: v = 7 gives (1785 + 7) / 15 = 119, and v = 15 gives 255.
    if (FMaxValue != 255 && kind != 1 && kind != 4) {
        FScale.resize(size_t(FMaxValue) + 1);
        for (uint32_t v = 0; v <= FMaxValue; ++v)
            FScale[v] = uint8_t((uint64_t(v) * 255 + FMaxValue / 2) / FMaxValue);
    }

    TColorManager& cm = ColorManager();
    const bool bilevel = kind == 1 || kind == 4, gray = kind == 2 || kind == 5;
    // 1-bit and gray pictures stay palette-based with a gray palette; colour pictures become
    // 24-bit BGR.
    if (bilevel || gray) {
        cm.SetTargetSamplesPerPixel(1);
        cm.SetTargetBitsPerSample(bilevel ? 1 : 8);
        SizeBitmap(bilevel ? pf1bit : pf8bit, cm.CreateGrayscalePalette(bilevel), width, height);
    } else {
        SizeBitmap(pf24bit, nullptr, width, height);
    }

    // A plain value above the maximum is taken as the maximum; at 255 its low byte is used, as it always was.
    auto plain = [this] { return FScale.empty() ? uint8_t(ReadDecimal()) : Scaled(ReadDecimal()); };
    // Only the binary kinds can be read in bulk; the plain kinds always parse their numbers.
    const bool bulk = GBulkReads && kind >= 4;
    // Needed only for two-byte binary samples: width times 6 bytes for kind 6, times 2 for kind 5.
    std::vector<uint8_t> wide(bulk && FMaxValue > 255 && kind != 4 ? size_t(width) * (kind == 6 ? 6 : 2) : 0);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = ScanLine(int(y));
        if (bulk) {
            ReadRawRow(kind, row, wide);
            RowDone(y, height);
            continue;
        }
        switch (kind) {
        case 1: {
            // Bits are packed most significant first; each eighth bit stores a byte, and a final
            // partial byte is shifted to the top, so a width of 10 shifts its last 2 bits left by
            // 6.
            uint8_t bits = 0;
            for (uint32_t x = 0; x < width; ++x) {
                bits = uint8_t(bits << 1 | ReadBit());
                if (x % 8 == 7)
                    row[x / 8] = bits;
            }
            if (width % 8 != 0)
                row[width / 8] = uint8_t(bits << (8 - width % 8));
            break;
        }
        case 2:
            for (uint32_t x = 0; x < width; ++x)
                row[x] = plain();
            break;
        case 3:
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t r = plain(), g = plain(), b = plain();
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
            }
            break;
        case 4:
            // Kind 4 rows are already packed bits, copied byte by byte.
            for (uint32_t i = 0; i < (width + 7) / 8; ++i)
                row[i] = NextChar();
            break;
        case 5:
            for (uint32_t x = 0; x < width; ++x)
                row[x] = RawSample();
            break;
        case 6:
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t r = RawSample(), g = RawSample(), b = RawSample();
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
            }
            break;
        }
        RowDone(y, height);
    }
    ReportProgress(psEnding, 0, false, "");
}

// Changes a global, so it affects every later load in the program.
void SetPPMBulkReads(bool Enabled)
{
    GBulkReads = Enabled;
}
