// Wavefront RLA reader: run-length channels, a table of row offsets and an optional file gamma.
#include "RasterBytes.h"
#include "RasterFormats.h"

#include "SysUtils.h"

#include <charconv>
#include <cstring>

namespace {

// Name under which CheckPictureSize reports this format.
constexpr const char* RLAName = "RLA";
// CanLoadStream demands strictly more bytes than this, so a stream holding only a header is
// refused.
constexpr int64_t HeaderSize = 740;
// The header value at offset 26 that CanLoadStream requires.
constexpr uint16_t Revision = 0xFFFE;

// Holds only the header fields this reader uses; the bytes between them are not decoded.
struct TRLAHeader {
    int16_t ActiveLeft = 0, ActiveRight = 0, ActiveBottom = 0, ActiveTop = 0;
    uint16_t ColorChannels = 0;
    uint16_t MatteChannels = 0;
    uint16_t Revision = 0;
    std::string Gamma;
    std::string ColorSpace;
    uint16_t ChannelBits = 0;
};

// A text field that may fill its whole width without a terminating zero.
std::string TextField(const uint8_t* p, size_t Size)
{
    const auto* text = reinterpret_cast<const char*>(p);
    return std::string(text, strnlen(text, Size));
}

// The buffer must hold at least HeaderSize bytes, since the furthest field ends at byte 660.
// ColorSpace is lowercased so the "rgb" and "xyz" tests ignore case.
TRLAHeader ParseHeader(const uint8_t* b)
{
    TRLAHeader h;
    // The active-window edges are signed, so they are cast after the bytes are joined.
    h.ActiveLeft = int16_t(BigEndian16(b + 8));
    h.ActiveRight = int16_t(BigEndian16(b + 10));
    h.ActiveBottom = int16_t(BigEndian16(b + 12));
    h.ActiveTop = int16_t(BigEndian16(b + 14));
    h.ColorChannels = BigEndian16(b + 20);
    h.MatteChannels = BigEndian16(b + 22);
    h.Revision = BigEndian16(b + 26);
    h.Gamma = TextField(b + 28, 16);
    h.ColorSpace = LowerCase(TextField(b + 580, 32));
    h.ChannelBits = BigEndian16(b + 658);
    return h;
}

// The gamma text as a number, read the same in every locale; 1.0 when it is not one.
float ParseGamma(const std::string& Text)
{
    // from_chars skips no whitespace, hence the trim. For example, " 2.2 " gives 2.2, while "2.2x"
    // stops short of the end and gives 1.0.
    const std::string text = Trim(Text);
    float value = 1.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 1.0f;
}

} // namespace

// Peeks instead of reading, leaving the position for LoadFromStream. It accepts xyz, which
// ReadImageProperties later refuses.
bool TRLAGraphic::CanLoadStream(TStream& Stream) const
{
    if (Stream.Remaining() <= HeaderSize)
        return false;
    uint8_t bytes[HeaderSize];
    if (!PeekBytes(Stream, bytes, HeaderSize))
        return false;
    const TRLAHeader h = ParseHeader(bytes);
    return h.Revision == Revision && (h.ColorSpace == "rgb" || h.ColorSpace == "xyz");
}

// Reads the header from the current position and leaves the stream just past it. On a false return
// ImageProperties is partly filled.
bool TRLAGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex)
{
    TRasterGraphic::ReadImageProperties(Stream, ImageIndex);
    uint8_t bytes[HeaderSize];
    Stream.ReadBuffer(bytes, HeaderSize);
    const TRLAHeader h = ParseHeader(bytes);
    TImageProperties& p = ImageProperties;
    p.ImageFlags = ifBigEndian;
    // A matte channel adds a sample only when exactly one is declared. For example, 3 colour
    // channels and 1 matte give 4 samples, and with 8-bit channels 32 bits per pixel.
    p.SamplesPerPixel = uint8_t(uint8_t(h.ColorChannels) + (h.MatteChannels == 1 ? 1 : 0));
    p.BitsPerSample = uint8_t(h.ChannelBits);
    p.BitsPerPixel = uint8_t(p.SamplesPerPixel * p.BitsPerSample);
    if (h.ColorSpace == "xyz")
        return false;
    if (h.ColorSpace == "rgb")
        p.ColorScheme = h.MatteChannels > 0 ? ckRGBA : ckRGB;
    p.FileGamma = ParseGamma(h.Gamma);
    p.Compression = cxRLE;
    // Computed in 32 bits: a right edge left of the left one is no picture, not a huge one.
    const int32_t width = int32_t(h.ActiveRight) - h.ActiveLeft + 1;
    if (width <= 0)
        return false;
    p.Width = uint32_t(width);
    // Either order of bottom and top is taken: bottom 0 and top 99 give 100 rows, and so do 99 and
    // 0.
    p.Height = uint32_t(std::abs(int32_t(h.ActiveBottom) - h.ActiveTop) + 1);
    // When this is set, LoadFromStream writes file row y to scan line height - 1 - y.
    p.BottomUp = h.ActiveBottom < h.ActiveTop;
    return true;
}

void TRLAGraphic::LoadFromStream(TStream& Stream)
{
    FreeImage();
    // Row offsets in the file are relative to this position, so it is saved before the header is
    // consumed.
    StreamStart = Stream.Position();
    if (!ReadImageProperties(Stream, 0))
        return;
    const TImageProperties& p = ImageProperties;
    const uint32_t width = p.Width, height = p.Height;
    ProgressBand = Rect(0, 0, int(width), 1);
    ReportProgress(psStarting, 0, false, gesTransfering);

    TColorManager& cm = ColorManager();
    // Wider samples are decoded as big-endian words and reduced to 8 bits.
    cm.SourceOptions = cvByteSwap;
    cm.SetSourceSamplesPerPixel(p.SamplesPerPixel);
    cm.SetTargetSamplesPerPixel(p.SamplesPerPixel);
    cm.SetSourceBitsPerSample(p.BitsPerSample);
    // For example, a 16-bit source is converted to 8-bit target samples.
    cm.SetTargetBitsPerSample(p.BitsPerSample > 8 ? 8 : p.BitsPerSample);
    cm.SetSourceColorScheme(p.ColorScheme);
    cm.SetTargetColorScheme(p.ColorScheme == ckRGBA ? ckBGRA : ckBGR);
    // The gamma step is enabled only for a file gamma other than 1.0. SetGamma runs after the
    // depths are set, so its table matches them.
    if (p.FileGamma != 1.0f) {
        cm.SetGamma(p.FileGamma, 2.2f);
        cm.TargetOptions |= cvApplyGamma;
    }
    const bool alpha = p.ColorScheme == ckRGBA;
    // A run of two bytes gives at most 128 samples.
    CheckPictureSize(width, height, Stream.Size() - StreamStart, RLAName, 64);
    SizeBitmap(cm.GetLayoutPixelFormat(1), nullptr, width, height);

    // The offset table follows the header. It is checked against the bytes left before it is
    // allocated, so a large height from a short stream raises a read error instead.
    if (uint64_t(height) * 4 > BytesLeft(Stream))
        throw EReadError(SReadError);
    std::vector<uint32_t> offsets(height);
    Stream.ReadBuffer(offsets.data(), int64_t(height) * 4);
    // The offsets are stored big-endian and are swapped before use.
    SwapLongArray(offsets.data(), offsets.size());

    TRLADecoder decoder;
    // For example, width 100 with 16-bit samples gives 200 bytes per channel.
    const size_t channelBytes = size_t(width) * ((p.BitsPerSample + 7) / 8);
    std::array<std::vector<uint8_t>, 4> channels;
    for (std::vector<uint8_t>& c : channels)
        c.resize(channelBytes);
    std::vector<uint8_t> packed;
    for (uint32_t y = 0; y < height; ++y) {
        // Each row seeks to its own offset, so rows may lie anywhere in the stream.
        Stream.SetPosition(StreamStart + int64_t(offsets[y]));
        for (size_t k = 0; k < (alpha ? 4u : 3u); ++k) {
            // Cleared so that a short run leaves zeros, not the previous row's samples.
            std::fill(channels[k].begin(), channels[k].end(), 0);
            // Each channel starts with a big-endian 16-bit count of its packed bytes.
            packed.resize(ReadBigEndian16(Stream));
            Stream.ReadBuffer(packed.data(), int64_t(packed.size()));
            const uint8_t* source = packed.data();
            uint8_t* dest = channels[k].data();
            decoder.Decode(source, dest, int32_t(packed.size()), int32_t(channelBytes));
        }
        const std::span<uint8_t> target(ScanLine(int(p.BottomUp ? height - 1 - y : y)), size_t(RowBytes()));
        // The channels go in as separate planes, and mask 0xFF converts every pixel.
        if (alpha)
            cm.ConvertRow({ channels[0], channels[1], channels[2], channels[3] }, target, width, 0xFF);
        else
            cm.ConvertRow({ channels[0], channels[1], channels[2] }, target, width, 0xFF);
        RowDone(y, height);
    }
    ReportProgress(psEnding, 0, false, "");
}
