// Paint Shop Pro reader: the first raster layer of a PSP file.
#include "PictureLimits.h"
#include "RasterBytes.h"
#include "RasterFormats.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* PSPName = "PSP";
// Compared over SignatureLength bytes, which leaves out the terminating null.
constexpr char PSPSignature[] = "Paint Shop Pro Image File";
constexpr size_t SignatureLength = sizeof(PSPSignature) - 1;
// The major version is a little-endian word at offset 32 of this header.
constexpr int64_t FileHeaderSize = 36;
// ParseAttributes uses fields up to offset 27 of these bytes.
constexpr size_t AttributeBytes = 42;
// The first byte is the layer type that ReadLayerHeader tests.
constexpr size_t LayerInfoBytes = 115;
constexpr size_t LayerNameBytes = 256; // the fixed name field of the oldest layer block
// Holds the packed size at offset 0, the bitmap type at 8 and the channel type at 10.
constexpr size_t ChannelInfoBytes = 12;
constexpr uint32_t MaxPaletteEntries = 256;

// Block types LoadFromStream acts on; any other block is passed over by jumping to its End.
enum : uint16_t { PaletteBlock = 2, LayerBankBlock = 3, LayerBlock = 4 };
// ReadChannel uses these values as plane indices 0 to 3; a mask's composite channel goes to plane
// 4.
enum : uint16_t { ChannelComposite = 0, ChannelRed = 1, ChannelGreen = 2, ChannelBlue = 3 };

struct TFileHeader {
    bool Valid = false;
    uint16_t Major = 0;
};

// Valid needs the signature and a major version of at least 3, the oldest layout ReadBlockHeader
// handles.
TFileHeader ParseFileHeader(const uint8_t* b)
{
    TFileHeader h;
    h.Major = LittleEndian16(b + 32);
    h.Valid = std::memcmp(b, PSPSignature, SignatureLength) == 0 && h.Major >= 3;
    return h;
}

struct TAttributes {
    int32_t Width = 0, Height = 0;
    double Resolution = 0;
    uint8_t Metric = 0;
    uint16_t Compression = 0;
    uint16_t BitDepth = 0;
    bool Grayscale = false;
};

// Little-endian fields; the resolution is copied as raw bytes into a double.
TAttributes ParseAttributes(const uint8_t* b)
{
    TAttributes a;
    a.Width = int32_t(LittleEndian32(b));
    a.Height = int32_t(LittleEndian32(b + 4));
    std::memcpy(&a.Resolution, b + 8, 8);
    a.Metric = b[16];
    a.Compression = LittleEndian16(b + 17);
    a.BitDepth = LittleEndian16(b + 19);
    a.Grayscale = b[27] != 0;
    return a;
}

} // namespace

// Peeks the file header without consuming it.
bool TPSPGraphic::CanLoadStream(TStream& Stream) const
{
    if (Stream.Remaining() <= FileHeaderSize)
        return false;
    uint8_t bytes[FileHeaderSize];
    return PeekBytes(Stream, bytes, FileHeaderSize) && ParseFileHeader(bytes).Valid;
}

// A header that would not end before both Limit and the stream end returns false without reading
// anything. Version 3 headers are 14 bytes, later ones 10; the length is always the last 4.
// Example: a version 3 header at 100 has its length at 110, the stream is then at 114, and a
// length of 50 gives End 164. End is clamped to Limit, so a nested block never runs past its
// parent.
bool TPSPGraphic::ReadBlockHeader(TStream& Stream, TBlock& Block, int64_t Limit)
{
    const int64_t headerSize = FMajor == 3 ? 14 : 10;
    if (Stream.Position() + headerSize > std::min(Limit, Stream.Size()))
        return false;
    uint8_t b[14];
    Stream.ReadBuffer(b, headerSize);
    if (b[0] != '~')
        return false;
    Block.Type = LittleEndian16(b + 4);
    // The oldest files add an initial chunk length before the total length.
    const uint32_t length = LittleEndian32(b + headerSize - 4);
    Block.End = std::min<int64_t>(Stream.Position() + int64_t(length), Limit);
    return true;
}

// Chunks of versions after 3 begin with their own length, which is read and dropped here.
void TPSPGraphic::SkipChunkLength(TStream& Stream)
{
    if (FMajor > 3)
        ReadLittleEndian32(Stream);
}

// The first block after the file header is taken as the attribute block; after its fields are read
// the stream jumps to its End, which is where LoadFromStream continues.
bool TPSPGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    uint8_t header[FileHeaderSize];
    Stream.ReadBuffer(header, FileHeaderSize);
    const TFileHeader h = ParseFileHeader(header);
    if (!h.Valid)
        return false;
    FMajor = h.Major;
    TBlock block;
    if (!ReadBlockHeader(Stream, block, Stream.Size()))
        RasterFormatError(gesInvalidImage, { PSPName });
    SkipChunkLength(Stream);
    uint8_t bytes[AttributeBytes];
    Stream.ReadBuffer(bytes, AttributeBytes);
    Stream.SetPosition(block.End);
    const TAttributes a = ParseAttributes(bytes);

    TImageProperties& p = ImageProperties;
    p.HeaderVersion = h.Major;
    // A depth of 24 becomes three 8-bit samples; any other depth is one sample of that many bits,
    // gray or indexed by the grayscale flag.
    if (a.BitDepth == 24) {
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 3;
        p.ColorScheme = ckRGB;
    } else {
        p.BitsPerSample = uint8_t(std::min<uint16_t>(a.BitDepth, 255));
        p.SamplesPerPixel = 1;
        p.ColorScheme = a.Grayscale ? ckGray : ckIndexed;
    }
    p.BitsPerPixel = uint8_t(p.BitsPerSample * p.SamplesPerPixel);
    p.Width = uint32_t(a.Width);
    p.Height = uint32_t(a.Height);
    // Stored codes 0 to 3 map to none, RLE, LZ77 and JPEG; any other code is cxUnknown.
    switch (a.Compression) {
    case 0:
        p.Compression = cxNone;
        break;
    case 1:
        p.Compression = cxRLE;
        break;
    case 2:
        p.Compression = cxLZ77;
        break;
    case 3:
        p.Compression = cxJPEG;
        break;
    default:
        p.Compression = cxUnknown;
        break;
    }
    // With Metric 2 the value is multiplied by 2.54, so 118.11 becomes about 300.
    p.XResolution = float(a.Metric == 2 ? a.Resolution * 2.54 : a.Resolution);
    p.YResolution = p.XResolution;
    return true;
}

// The count is capped at 256 and the bytes read are capped by what is left in the block; the
// palette size comes from the bytes actually read, so a count of 256 with 600 bytes left gives 150
// four-byte entries.
void TPSPGraphic::ReadPalette(TStream& Stream, const TBlock& Block)
{
    SkipChunkLength(Stream);
    const uint32_t count = std::min(ReadLittleEndian32(Stream), MaxPaletteEntries);
    const uint64_t room = uint64_t(std::max<int64_t>(Block.End - Stream.Position(), 0));
    const uint64_t bytes = std::min<uint64_t>(uint64_t(count) * 4, room);
    std::vector<uint8_t> entries(static_cast<size_t>(bytes));
    Stream.ReadBuffer(entries.data(), int64_t(bytes));
    SetPalette(ColorManager().CreateColorPalette({ entries }, pdInterleaved8Quad, uint32_t(bytes / 4), true));
}

// The layer's type and channel count; false for a layer that is not a raster layer.
bool TPSPGraphic::ReadLayerHeader(TStream& Stream, uint16_t& Channels)
{
    uint8_t info[LayerInfoBytes];
    // Version 3 has a fixed name field and the bitmap and channel counts follow the info directly;
    // only layer type 0 counts as raster there, while later versions accept types 0 and 1.
    if (FMajor == 3) {
        SkipBytes(Stream, LayerNameBytes);
        Stream.ReadBuffer(info, LayerInfoBytes);
        ReadLittleEndian16(Stream); // bitmap count
        Channels = ReadLittleEndian16(Stream);
        return info[0] == 0;
    }
    // Each chunk of later versions is skipped by its own length, so that fields added later are passed over.
    const int64_t layerChunk = Stream.Position();
    const uint32_t layerChunkLength = ReadLittleEndian32(Stream);
    SkipBytes(Stream, ReadLittleEndian16(Stream)); // the name
    Stream.ReadBuffer(info, LayerInfoBytes);
    // Going back to the chunk start and skipping its stated length leaves the stream at the bitmap
    // chunk whatever the name length and info size were; the bitmap chunk is skipped the same way,
    // so the stream ends at the first channel block.
    Stream.SetPosition(layerChunk);
    SkipBytes(Stream, layerChunkLength);
    const int64_t bitmapChunk = Stream.Position();
    const uint32_t bitmapChunkLength = ReadLittleEndian32(Stream);
    ReadLittleEndian16(Stream); // bitmap count
    Channels = ReadLittleEndian16(Stream);
    Stream.SetPosition(bitmapChunk);
    SkipBytes(Stream, bitmapChunkLength);
    return info[0] < 2;
}

// Reads one channel block inside Limit into its plane. Unknown channel types are skipped, and the
// stream is always left at the block's End.
void TPSPGraphic::ReadChannel(TStream& Stream, int64_t Limit, std::array<std::vector<uint8_t>, 5>& Planes)
{
    TBlock block;
    if (!ReadBlockHeader(Stream, block, Limit))
        RasterFormatError(gesInvalidImage, { PSPName });
    const int64_t chunkStart = Stream.Position();
    uint32_t chunkLength = 0;
    if (FMajor > 3)
        chunkLength = ReadLittleEndian32(Stream);
    uint8_t info[ChannelInfoBytes];
    Stream.ReadBuffer(info, ChannelInfoBytes);
    // The stated length includes its own 4 bytes; anything beyond those 4 plus the info is
    // skipped.
    if (chunkLength > ChannelInfoBytes + 4)
        Stream.SetPosition(chunkStart + chunkLength);
    const uint32_t packedSize = LittleEndian32(info);
    const uint16_t bitmapType = LittleEndian16(info + 8);
    const uint16_t channelType = LittleEndian16(info + 10);

    // The composite channel of a mask (transparency, alpha) is the picture's alpha, not its image.
    size_t plane;
    switch (channelType) {
    case ChannelComposite:
        // Bitmap type 0 is the image itself (plane 0); any other bitmap type goes to the alpha
        // plane 4.
        plane = bitmapType == 0 ? 0 : 4;
        break;
    case ChannelRed:
    case ChannelGreen:
    case ChannelBlue:
        plane = channelType;
        break;
    default:
        Stream.SetPosition(block.End);
        return;
    }
    std::vector<uint8_t>& target = Planes[plane];
    // What the channel says it holds never decides how much is read or written: the plane and the block do.
    const uint64_t available = uint64_t(std::max<int64_t>(block.End - Stream.Position(), 0));
    // The stated packed size is capped at what remains of the block.
    const uint64_t packed = std::min<uint64_t>(packedSize, available);
    FPacked.resize(size_t(packed));
    Stream.ReadBuffer(FPacked.data(), int64_t(packed));
    // Zeroed first, so output a short decode does not reach stays 0.
    std::fill(target.begin(), target.end(), 0);
    const uint8_t* source = FPacked.data();
    uint8_t* dest = target.data();
    // Both sizes are clamped because the decoders take int32_t counts.
    const int32_t outSize = int32_t(std::min<uint64_t>(target.size(), INT32_MAX));
    const int32_t inSize = int32_t(std::min<uint64_t>(packed, INT32_MAX));
    switch (ImageProperties.Compression) {
    case cxNone:
        // An empty block or plane has no buffer to copy from or to.
        if (const size_t n = std::min<size_t>(size_t(packed), target.size()); n > 0)
            std::memcpy(dest, source, n);
        break;
    case cxRLE:
        TPSPRLEDecoder().Decode(source, dest, inSize, outSize);
        break;
    // Only cxLZ77 reaches this case, since LoadFromStream rejects every other compression before
    // any channel is read.
    default: {
        TLZ77Decoder decoder(4, false);
        decoder.DecodeInit();
        decoder.Decode(source, dest, inSize, outSize);
        decoder.DecodeEnd();
        break;
    }
    }
    Stream.SetPosition(block.End);
}

// Reads properties, sizes the bitmap, then walks the top-level blocks: palette blocks set the
// palette and the first raster layer of a layer bank is decoded and shown, which ends the walk.
void TPSPGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    StreamStart = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        RasterFormatError(gesInvalidImage, { PSPName });
    const TImageProperties& p = ImageProperties;
    ProgressBand = Rect(0, 0, int(p.Width), 1);
    ReportProgress(psStarting, 0, false, gesPreparing);
    // ReadImageProperties has left the stream at the end of the attribute block.
    if (p.Compression != cxNone && p.Compression != cxRLE && p.Compression != cxLZ77)
        RasterFormatError(gesUnknownCompression, { "The compression scheme is", PSPName });

    // Bytes per stored row of one plane. 24-bit files have 8-bit samples, so each colour plane
    // uses the width. A width of 10 gives 2 bytes at 1 bit and 10 bytes at 8 bits.
    uint32_t rowSize;
    switch (p.BitsPerSample) {
    case 1:
        rowSize = (p.Width + 7) / 8;
        break;
    case 4:
        rowSize = p.Width / 2 + 1;
        break;
    case 8:
        rowSize = p.Width;
        break;
    default:
        RasterFormatError(gesInvalidColorFormat, { PSPName });
    }
    const uint32_t width = p.Width, height = p.Height;
    // Deflate unpacks one byte to at most kMaxInflatedPerByte, of 1-bit pixels eight times as many.
    CheckPictureSize(width, height, Stream.Size() - StreamStart, PSPName, kMaxInflatedPerByte * 8);

    TColorManager& cm = ColorManager();
    cm.SourceOptions = 0;
    cm.SetSourceBitsPerSample(p.BitsPerSample);
    cm.SetTargetBitsPerSample(p.BitsPerSample);
    cm.SetSourceSamplesPerPixel(p.SamplesPerPixel);
    cm.SetTargetSamplesPerPixel(p.SamplesPerPixel);
    cm.SetSourceColorScheme(p.ColorScheme);
    // RGB is converted to BGR; gray and indexed keep their scheme.
    cm.SetTargetColorScheme(p.ColorScheme == ckRGB ? ckBGR : p.ColorScheme);
    // Gray pictures start from a gray ramp, which a palette block then replaces.
    SizeBitmap(cm.GetLayoutPixelFormat(1), p.ColorScheme == ckGray ? cm.CreateGrayscalePalette(false) : nullptr, width,
        height);
    ReportProgress(psEnding, 0, false, "");

    // Planes: composite, red, green, blue, alpha; each whole and zeroed, so a channel the file lacks stays 0.
    const uint64_t planeSize = uint64_t(rowSize) * height;
    std::array<std::vector<uint8_t>, 5> planes;
    bool shown = false;
    TBlock block;
    // Each pass ends by jumping to the block's End, so any part of a block not read is skipped.
    while (!shown && ReadBlockHeader(Stream, block, Stream.Size())) {
        // For gray pictures this replaces the ramp set when the bitmap was sized.
        if (block.Type == PaletteBlock && p.ColorScheme != ckRGB) {
            ReadPalette(Stream, block);
        } else if (block.Type == LayerBankBlock) {
            TBlock layer;
            // Layers are nested in the bank, so the bank's End is their limit.
            while (!shown && ReadBlockHeader(Stream, layer, block.End)) {
                ReportProgress(psStarting, 0, false, gesLoadingData);
                // The first block in the bank that is not a layer ends the search of the bank.
                if (layer.Type != LayerBlock)
                    break;
                uint16_t channels = 0;
                // A layer that is not raster is skipped to its End and the next layer is tried.
                if (!ReadLayerHeader(Stream, channels)) {
                    Stream.SetPosition(layer.End);
                    continue;
                }
                // Planes are reset to their full size and zeroed before the channels are read.
                for (std::vector<uint8_t>& plane : planes)
                    plane.assign(size_t(planeSize), 0);
                for (uint16_t c = 0; c < channels; ++c)
                    ReadChannel(Stream, layer.End, planes);
                ReportProgress(psEnding, 0, false, "");
                // A fourth channel is taken as alpha.
                ConvertLayer(planes, rowSize, channels > 3);
                shown = true;
            }
        }
        Stream.SetPosition(block.End);
    }
    FPacked = {};
}

// Each plane row is the slice at y times RowSize. Gray and indexed pictures convert plane 0;
// colour pictures convert planes 1 to 3, plus plane 4 when there is alpha, which first switches
// the converter to RGBA-to-BGRA and the bitmap to pf32bit.
void TPSPGraphic::ConvertLayer(const std::array<std::vector<uint8_t>, 5>& Planes, uint32_t RowSize, bool Alpha)
{
    const TImageProperties& p = ImageProperties;
    TColorManager& cm = ColorManager();
    const bool colour = p.ColorScheme == ckRGB;
    // A fourth channel of a colour picture is its transparency: the bitmap keeps it.
    if (colour && Alpha) {
        cm.SetSourceSamplesPerPixel(4);
        cm.SetTargetSamplesPerPixel(4);
        cm.SetSourceColorScheme(ckRGBA);
        cm.SetTargetColorScheme(ckBGRA);
        SetPixelFormat(pf32bit);
    }
    ReportProgress(psStarting, 0, false, gesTransfering);
    const uint32_t width = p.Width, height = p.Height;
    for (uint32_t y = 0; y < height; ++y) {
        const size_t at = size_t(y) * RowSize;
        auto row = [&](size_t plane) { return TRowData(Planes[plane]).subspan(at, RowSize); };
        const std::span<uint8_t> target(ScanLine(int(y)), size_t(RowBytes()));
        if (!colour)
            cm.ConvertRow({ row(0) }, target, width, 0xFF);
        else if (Alpha)
            cm.ConvertRow({ row(1), row(2), row(3), row(4) }, target, width, 0xFF);
        else
            cm.ConvertRow({ row(1), row(2), row(3) }, target, width, 0xFF);
        RowDone(y, height);
    }
    ReportProgress(psEnding, 0, false, "");
}
