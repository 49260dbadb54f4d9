// Autodesk cel and pic reader.
#include "RasterFormats.h"

namespace {

constexpr const char* AutodeskName = "Autodesk";
constexpr int64_t HeaderSize = 32;
constexpr uint16_t AutodeskMagic = 0x9119;

uint16_t Word(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

bool TAutodeskGraphic::CanLoadStream(TStream& Stream) const
{
    if (Stream.Remaining() <= HeaderSize)
        return false;
    uint8_t b[HeaderSize];
    return PeekBytes(Stream, b, HeaderSize) && Word(b) == AutodeskMagic && b[10] == 8 && b[11] == 0;
}

bool TAutodeskGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[HeaderSize];
    Stream.ReadBuffer(b, 2);
    if (Word(b) != AutodeskMagic)
        return false;
    Stream.ReadBuffer(b + 2, HeaderSize - 2);
    TImageProperties& p = ImageProperties;
    p.ColorScheme = ckIndexed;
    p.Width = Word(b + 2);
    p.Height = Word(b + 4);
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 1;
    p.BitsPerPixel = 8;
    p.Compression = cxNone;
    return true;
}

void TAutodeskGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    StreamStart = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RasterFormatError(gesInvalidImage, { AutodeskName });
    Stream.SetPosition(StreamStart);
    ProgressBand = Rect(0, 0, Width(), 1);
    ReportProgress(psStarting, 0, false, gesTransfering);

    uint8_t header[HeaderSize];
    Stream.ReadBuffer(header, HeaderSize);
    uint8_t colours[256 * 3];
    Stream.ReadBuffer(colours, sizeof(colours));
    std::vector<TRGBQuad> entries(256);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Six-bit palette values become eight-bit ones by a plain shift.
        entries[i] = TRGBQuad { uint8_t(colours[3 * i + 2] << 2), uint8_t(colours[3 * i + 1] << 2),
            uint8_t(colours[3 * i] << 2), 0 };
    }
    const uint32_t width = ImageProperties.Width, height = ImageProperties.Height;
    // One byte a pixel, but a short file still shows with its missing rows at index 0: the bound stays generous.
    CheckPictureSize(width, height, Stream.Remaining(), AutodeskName, 128);
    SizeBitmap(pf8bit, CreatePalette(entries), width, height);
    for (uint32_t y = 0; y < height; ++y) {
        // A short file leaves the remaining rows as they are.
        Stream.Read(ScanLine(int(y)), width);
        RowDone(y, height);
    }
    ReportProgress(psEnding, 0, false, "");
}
