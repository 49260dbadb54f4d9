// Kodak Photo-CD reader: the Base picture (768 x 512) of an image pack, or the first picture of an overview pack.
#include "RasterFormats.h"

#include "SysUtils.h"

#include <cstring>

namespace {

constexpr int64_t SectorSize = 2048;
// The header spans three sectors; CanLoadStream needs more than that before peeking.
constexpr int64_t HeaderBytes = 3 * SectorSize;
constexpr int64_t ImageSignatureAt = SectorSize;
// Only the low two bits of this header byte are used as the rotation code.
constexpr size_t RotationAt = 0xE02;
// The picture count is big-endian: bytes 0x00 0x06 give 6.
constexpr size_t PictureCountAt = 10;
// Index 2 is the largest size marked uncompressed; larger ones are marked cxPCDHuffman.
constexpr uint32_t BaseIndex = 2; // 192 x 128 doubled twice
// Requested indices are capped here: index 5 means 6144 x 4096.
constexpr uint32_t MaxIndex = 5;
// The Base picture starts 96 x 2048 = 196608 bytes after the stream start.
constexpr int64_t BaseSector = 96;
constexpr int64_t OverviewSector = 5;

// An overview pack starts with "PCD_OPA"; an image pack has "PCD" at the start of its second
// sector.
bool IsOverview(const uint8_t* b)
{
    return std::memcmp(b, "PCD_OPA", 7) == 0;
}
bool IsImagePack(const uint8_t* b)
{
    return std::memcmp(b + ImageSignatureAt, "PCD", 3) == 0;
}

} // namespace

bool TPCDGraphic::CanLoadStream(TStream& Stream) const
{
    if (Stream.Remaining() <= HeaderBytes)
        return false;
    uint8_t bytes[ImageSignatureAt + 3];
    return PeekBytes(Stream, bytes, sizeof(bytes)) && (IsOverview(bytes) || IsImagePack(bytes));
}

bool TPCDGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    // ReadBuffer raises if the stream holds less than the three header sectors.
    std::vector<uint8_t> header(HeaderBytes);
    Stream.ReadBuffer(header.data(), HeaderBytes);
    TImageProperties& p = ImageProperties;
    p.Overview = IsOverview(header.data());
    if (!p.Overview && !IsImagePack(header.data()))
        return false;
    p.Rotation = header[RotationAt] & 3;
    // An overview is always index 0, 192 x 128.
    const uint32_t index = p.Overview ? 0 : std::min(ImageIndex, MaxIndex);
    p.Width = 192u << index;
    p.Height = 128u << index;
    // Codes 1 and 3 are quarter turns, so 768 x 512 is reported as 512 x 768.
    if (p.Rotation == 1 || p.Rotation == 3)
        std::swap(p.Width, p.Height);
    p.ColorScheme = ckPhotoYCC;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    p.BitsPerPixel = 24;
    p.Compression = index > BaseIndex ? cxPCDHuffman : cxNone;
    p.ImageCount = uint16_t(header[PictureCountAt] << 8 | header[PictureCountAt + 1]);
    return true;
}

bool TPCDGraphic::ReadPictureSize(TStream& Stream, uint32_t& Width, uint32_t& Height)
{
    if (!ReadImageProperties(Stream, BaseIndex))
        return false;
    // The first picture of an overview pack is read unturned.
    const TImageProperties& p = ImageProperties;
    // These sizes match the bitmap LoadFromStream builds, which turns only image packs.
    Width = p.Overview ? 192 : p.Width;
    Height = p.Overview ? 128 : p.Height;
    return true;
}

void TPCDGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    StreamStart = Stream.Position();
    // An unknown signature leaves the graphic empty without raising.
    if (!ReadImageProperties(Stream, BaseIndex))
        return;
    // ReadImageProperties consumed the header, so the stream is rewound before seeking to the
    // picture.
    Stream.SetPosition(StreamStart);
    const TImageProperties& p = ImageProperties;
    ProgressBand = Rect(0, 0, int(p.Width), 1);
    ReportProgress(psStarting, 0, false, gesPreparing);

    // An overview pack holds small pictures: its first one is read at its own size, from its own sector.
    const uint32_t width = p.Overview ? 192 : 192u << BaseIndex, height = p.Overview ? 128 : 128u << BaseIndex;
    const size_t planeSize = size_t(width) * height;
    std::vector<uint8_t> luma(planeSize), blue(planeSize), red(planeSize);
    Stream.SetPosition(StreamStart + (p.Overview ? OverviewSector : BaseSector) * SectorSize);

    TColorManager& cm = ColorManager();
    cm.SourceOptions = 0;
    cm.SetSourceColorScheme(ckPhotoYCC);
    cm.SetSourceBitsPerSample(8);
    cm.SetSourceSamplesPerPixel(3);
    cm.SetTargetColorScheme(ckBGR);
    cm.SetTargetBitsPerSample(8);
    cm.SetTargetSamplesPerPixel(3);
    cm.SetYCbCrParameters({ 0.2125f, 0.7154f, 0.0721f }, 2, 2);
    ReportProgress(psEnding, 0, false, "");

    // Blocks of two luma rows, then one row of each chroma plane at half the width.
    ReportProgress(psStarting, 0, false, gesLoadingData);
    // Each step reads 2 x width luma bytes and width/2 bytes of each chroma plane into row r/2 of
    // that plane; at width 768 that is 1536, 384 and 384 bytes, repeated 256 times.
    for (uint32_t r = 0; r < height; r += 2) {
        // At r = 256 of 512 rows this reports 50 percent.
        ReportProgress(psRunning, uint8_t(MulDiv(int(r), 100, int(height))), false, "");
        Stream.ReadBuffer(&luma[size_t(r) * width], int64_t(width) * 2);
        Stream.ReadBuffer(&blue[size_t(r / 2) * width], width / 2);
        Stream.ReadBuffer(&red[size_t(r / 2) * width], width / 2);
    }
    ReportProgress(psEnding, 0, false, "");

    ReportProgress(psStarting, 0, false, gesUpsampling);
    ReportProgress(psRunning, 80, false, "");
    // Each chroma plane now holds height/2 rows of width/2 samples, every row starting at a
    // multiple of width; the call gets those sizes and that stride.
    UpsamplePlane(width / 2, height / 2, width, blue);
    ReportProgress(psRunning, 100, false, "");
    UpsamplePlane(width / 2, height / 2, width, red);
    ReportProgress(psEnding, 0, false, "");

    ReportProgress(psStarting, 0, false, gesTransfering);
    const bool turned = !p.Overview && (p.Rotation == 1 || p.Rotation == 3);
    // A turned bitmap is height pixels wide, so the progress band follows it.
    if (turned)
        ProgressBand.Right = int(height);
    SizeBitmap(pf24bit, nullptr, turned ? height : width, turned ? width : height);
    std::vector<uint8_t> turnedRow(turned ? size_t(width) * 3 : 0);
    for (uint32_t y = 0; y < height; ++y) {
        const size_t at = size_t(y) * width;
        const TRowData yRow = TRowData(luma).subspan(at, width), bRow = TRowData(blue).subspan(at, width),
                       rRow = TRowData(red).subspan(at, width);
        if (!turned) {
            cm.ConvertRow({ yRow, bRow, rRow }, std::span<uint8_t>(ScanLine(int(y)), size_t(RowBytes())), width, 0xFF);
        } else {
            cm.ConvertRow({ yRow, bRow, rRow }, turnedRow, width, 0xFF);
            // Code 1 turns the picture a quarter counter-clockwise, code 3 a quarter clockwise.
            for (uint32_t x = 0; x < width; ++x) {
                // With rotation 1 and a 768 x 512 picture, pixel (0, 0) goes to bitmap row 767,
                // column 0; with rotation 3 it goes to row 0, column 511.
                const uint32_t row = p.Rotation == 1 ? width - 1 - x : x;
                const uint32_t column = p.Rotation == 1 ? y : height - 1 - y;
                // Three bytes per pixel, matching pf24bit.
                std::memcpy(ScanLine(int(row)) + 3 * size_t(column), &turnedRow[3 * size_t(x)], 3);
            }
        }
        RowDone(y, height);
    }
    ReportProgress(psEnding, 0, false, "");
}
