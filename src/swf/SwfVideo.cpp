#include "SwfVideo.h"

#ifdef KV_SWF_VIDEO
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>

namespace swf {

namespace {

// About 64 pictures of 1920 x 1080.
constexpr int64_t kMaxDecodedPixelsPerCall = int64_t(1) << 27;
// Frames not reached that a decoder keeps track of: placements of one stream at as many frames are unusual.
constexpr size_t kMaxFramesChased = 64;
// Pictures are coded in blocks of this many pixels a side: a stream's pictures may fill its last blocks.
constexpr int64_t kMacroblockSide = 16;

enum : uint8_t { CodecH263 = 2, CodecScreen = 3, CodecVp6 = 4, CodecVp6Alpha = 5, CodecScreen2 = 6 };

// Reads bits most significant first; past the end it reads zeros.
struct BitCursor {
    const std::vector<uint8_t>& Data;
    size_t Bit = 0;
    uint32_t Read(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++Bit) {
            size_t byte = Bit / 8;
            int b = byte < Data.size() ? (Data[byte] >> (7 - Bit % 8)) & 1 : 0;
            v = v << 1 | uint32_t(b);
        }
        return v;
    }
};

// What the header of a Sorenson H.263 picture says: start code, version, temporal reference, the size (a code for
// one of five sizes, or a custom size of 8 or 16 bits a side), the picture type.
struct H263Header {
    int Width = 0, Height = 0;
    bool Key = false;
};

H263Header ReadH263Header(const std::vector<uint8_t>& p)
{
    BitCursor c { p };
    c.Read(17);
    c.Read(5);
    c.Read(8);
    H263Header h;
    switch (c.Read(3)) {
    case 0: h.Width = int(c.Read(8)); h.Height = int(c.Read(8)); break;
    case 1: h.Width = int(c.Read(16)); h.Height = int(c.Read(16)); break;
    case 2: h.Width = 352; h.Height = 288; break;
    case 3: h.Width = 176; h.Height = 144; break;
    case 4: h.Width = 128; h.Height = 96; break;
    case 5: h.Width = 320; h.Height = 240; break;
    case 6: h.Width = 160; h.Height = 120; break;
    default: break;
    }
    h.Key = c.Read(2) == 0;
    return h;
}

// The macroblock rows and columns of a VP6 key frame, whose header starts at at: after its quantiser byte and
// its version byte come two bytes of offset when the coefficients are apart or the profile is simple.
std::pair<int, int> Vp6Macroblocks(const std::vector<uint8_t>& p, size_t at)
{
    if (p.size() < at + 2 || (p[at] & 0x80))
        return { 0, 0 };
    const size_t sizes = at + 2 + ((p[at] & 1) || (p[at + 1] & 6) == 0 ? 2 : 0);
    if (p.size() < sizes + 2)
        return { 0, 0 };
    return { p[sizes], p[sizes + 1] };
}

int64_t RoundUp(int64_t v, int64_t step)
{
    return (v + step - 1) / step * step;
}

} // namespace

bool IsVideoKeyFrame(uint8_t codec, const std::vector<uint8_t>& p)
{
    switch (codec) {
    case CodecH263: return ReadH263Header(p).Key;
    case CodecVp6:
        return !p.empty() && (p[0] & 0x80) == 0;
    case CodecVp6Alpha:
        return p.size() > 3 && (p[3] & 0x80) == 0;
    default:
        return false; // screen video: only the stream's first frame is taken as complete
    }
}

int64_t VideoPicturePixels(int width, int height)
{
    return RoundUp(width, kMacroblockSide) * RoundUp(height, kMacroblockSide);
}

bool VideoPacketFits(uint8_t codec, const std::vector<uint8_t>& p, int width, int height)
{
    const int64_t maxWidth = RoundUp(width, kMacroblockSide), maxHeight = RoundUp(height, kMacroblockSide);
    auto fits = [&](int64_t w, int64_t h) { return w <= maxWidth && h <= maxHeight; };
    switch (codec) {
    case CodecH263: {
        const H263Header h = ReadH263Header(p);
        return fits(h.Width, h.Height);
    }
    case CodecScreen:
    case CodecScreen2: {
        // Each packet starts with its block size and picture size, 4 and 12 bits a side.
        BitCursor c { p };
        c.Read(4);
        const uint32_t w = c.Read(12);
        c.Read(4);
        return fits(w, c.Read(12));
    }
    case CodecVp6: {
        const auto [rows, columns] = Vp6Macroblocks(p, 0);
        return fits(kMacroblockSide * columns, kMacroblockSide * rows);
    }
    case CodecVp6Alpha: {
        // The colour frame follows a 3-byte offset of the alpha frame, which has a header of its own.
        if (p.size() < 3)
            return true;
        const size_t alpha = 3 + (size_t(p[0]) << 16 | size_t(p[1]) << 8 | p[2]);
        const auto [rows, columns] = Vp6Macroblocks(p, 3);
        const auto [alphaRows, alphaColumns] = Vp6Macroblocks(p, alpha);
        return fits(kMacroblockSide * columns, kMacroblockSide * rows)
            && fits(kMacroblockSide * alphaColumns, kMacroblockSide * alphaRows);
    }
    default:
        return true;
    }
}

#ifdef KV_SWF_VIDEO

bool VideoDecodingAvailable()
{
    return true;
}

PictureConverter::~PictureConverter()
{
    sws_freeContext(FScaler);
    av_frame_free(&FTarget);
}

bool PictureConverter::Convert(const AVFrame& picture, int width, int height, uint32_t* out, size_t stride)
{
    if (width <= 0 || height <= 0 || width > picture.width || height > picture.height || stride < size_t(width))
        return false;
    SwsContext* scaler = sws_getCachedContext(FScaler, width, height, AVPixelFormat(picture.format), width, height,
                                              AV_PIX_FMT_BGRA, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                              nullptr, nullptr, nullptr);
    if (!scaler)
        return false;
    // YUV pictures are BT.601 in the range the decoder reports: video range (16-235) unless it says full.
    const int fullRange = picture.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (scaler != FScaler || fullRange != FFullRange) {
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(scaler, bt601, fullRange, bt601, 1, 0, 1 << 16, 1 << 16);
        FFullRange = fullRange;
    }
    FScaler = scaler;
    if (!FTarget || FTarget->width != width || FTarget->height != height) {
        av_frame_free(&FTarget);
        FTarget = av_frame_alloc();
        if (!FTarget)
            return false;
        FTarget->format = AV_PIX_FMT_BGRA;
        FTarget->width = width;
        FTarget->height = height;
        if (av_frame_get_buffer(FTarget, 0) < 0) {
            av_frame_free(&FTarget);
            return false;
        }
    }
    if (sws_scale(FScaler, picture.data, picture.linesize, 0, height, FTarget->data, FTarget->linesize) != height)
        return false;
    // VP6 with alpha decodes its alpha frame into a fourth plane. The colour frame was encoded premultiplied by
    // it already: each channel is only held to at most the alpha.
    const bool alpha = picture.format == AV_PIX_FMT_YUVA420P && picture.data[3];
    for (int y = 0; y < height; ++y) {
        uint32_t* row = out + size_t(y) * stride;
        std::memcpy(row, FTarget->data[0] + ptrdiff_t(y) * FTarget->linesize[0], size_t(width) * 4);
        if (!alpha) {
            for (int x = 0; x < width; ++x)
                row[x] |= 0xFF000000u;
            continue;
        }
        const uint8_t* alphaRow = picture.data[3] + ptrdiff_t(y) * picture.linesize[3];
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x], a = alphaRow[x];
            auto held = [a](uint32_t c) { return std::min(c, a); };
            row[x] = a << 24 | held((p >> 16) & 0xFF) << 16 | held((p >> 8) & 0xFF) << 8 | held(p & 0xFF);
        }
    }
    return true;
}

struct VideoDecoder::Impl {
    explicit Impl(const VideoCharacter& v) : Video(v) {}
    ~Impl()
    {
        av_packet_free(&Packet);
        av_frame_free(&Picture);
        avcodec_free_context(&Context);
    }

    bool Open()
    {
        AVCodecID id;
        switch (Video.Codec) {
        case CodecH263: id = AV_CODEC_ID_FLV1; break;
        case CodecScreen: id = AV_CODEC_ID_FLASHSV; break;
        case CodecVp6: id = AV_CODEC_ID_VP6F; break;
        case CodecVp6Alpha: id = AV_CODEC_ID_VP6A; break;
        case CodecScreen2: id = AV_CODEC_ID_FLASHSV2; break;
        default: return false;
        }
        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec)
            return false;
        Context = avcodec_alloc_context3(codec);
        Picture = av_frame_alloc();
        Packet = av_packet_alloc();
        if (!Context || !Picture || !Packet)
            return false;
        Context->thread_count = 1;
        Context->width = Video.Width;
        Context->height = Video.Height;
        if (id == AV_CODEC_ID_VP6F || id == AV_CODEC_ID_VP6A) {
            // FLV keeps a size-adjustment byte before each VP6 packet and hands it over as extradata; a SWF's
            // packets have none, so the adjustment is zero.
            Context->extradata = static_cast<uint8_t*>(av_mallocz(1 + AV_INPUT_BUFFER_PADDING_SIZE));
            Context->extradata_size = 1;
        }
        return avcodec_open2(Context, codec, nullptr) == 0;
    }

    // An empty packet repeats the picture before it; one larger than the stream is passed over as if empty.
    bool Decodable(const std::vector<uint8_t>& data) const
    {
        return !data.empty() && VideoPacketFits(Video.Codec, data, Video.Width, Video.Height);
    }

    // Sends one packet; converts the picture it yields when convert is set.
    void Decode(const std::vector<uint8_t>& data, bool convert)
    {
        if (!Decodable(data))
            return;
        if (av_new_packet(Packet, int(data.size())) < 0)
            return;
        std::memcpy(Packet->data, data.data(), data.size());
        int rc = avcodec_send_packet(Context, Packet);
        av_packet_unref(Packet);
        if (rc < 0)
            return;
        while (avcodec_receive_frame(Context, Picture) == 0) {
            if (convert)
                Convert();
            av_frame_unref(Picture);
        }
    }

    void Convert()
    {
        const int w = Video.Width, h = Video.Height;
        Bitmap next;
        next.Width = w;
        next.Height = h;
        next.Pixels.assign(size_t(w) * size_t(h), 0xFF000000u);
        // The decoder's picture may be larger than the stream (VP6 macroblocks): the extra is cropped.
        if (Converter.Convert(*Picture, std::min(w, Picture->width), std::min(h, Picture->height),
                              next.Pixels.data(), size_t(w)))
            Current = std::move(next);
    }

    const VideoCharacter& Video;
    AVCodecContext* Context = nullptr;
    AVFrame* Picture = nullptr;
    AVPacket* Packet = nullptr;
    PictureConverter Converter;
    bool Usable = false;
    int Last = -1; // frame number of the last packet sent
    bool WorkLeft = false;
    // For each frame a call stopped short of, the furthest packet any call reached towards it.
    std::map<int, int> Furthest;
    Bitmap Current;
    Bitmap Empty;
};

VideoDecoder::VideoDecoder(const VideoCharacter& video)
    : FImpl(std::make_unique<Impl>(video))
{
    const int64_t w = video.Width, h = video.Height;
    FImpl->Usable = w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide && w * h <= kMaxBitmapPixels
        && FImpl->Open();
}

VideoDecoder::~VideoDecoder() = default;

const Bitmap& VideoDecoder::Frame(int frame)
{
    Impl& d = *FImpl;
    const auto& packets = d.Video.Frames;
    if (!d.Usable || packets.empty())
        return d.Empty;
    d.WorkLeft = false;
    auto target = packets.upper_bound(uint16_t(std::clamp(frame, 0, 65535)));
    if (frame < 0 || target == packets.begin())
        return d.Empty;
    --target;
    if (target->first == d.Last)
        return d.Current;
    const int wanted = target->first;
    auto from = packets.begin();
    if (d.Last >= 0 && target->first > d.Last) {
        from = packets.upper_bound(uint16_t(d.Last));
    } else {
        // Seek: back to the key frame at or before the target, with a fresh decoder state.
        auto k = target;
        while (k != packets.begin() && !(d.Decodable(k->second) && IsVideoKeyFrame(d.Video.Codec, k->second)))
            --k;
        from = k;
        avcodec_flush_buffers(d.Context);
    }
    // A call decodes so many pictures at most: a far seek in a stream without later key frames goes on at the
    // next call, from where this one stopped, instead of decoding thousands of pictures in one draw. Pictures are
    // counted at the most the stream's packets may hold, not at the stream's own size, which a 1-pixel-wide
    // stream makes 16 times smaller.
    const int64_t pixels = std::max<int64_t>(1, VideoPicturePixels(d.Video.Width, d.Video.Height));
    const int64_t allowed = std::max<int64_t>(1, kMaxDecodedPixelsPerCall / pixels);
    int64_t decoded = 0;
    for (auto it = from;; ++it) {
        decoded += d.Decodable(it->second);
        if (it == target || decoded == allowed) {
            target = it;
            break;
        }
    }
    // The last packet decoded is the one converted.
    auto shown = target;
    while (shown != from && !d.Decodable(shown->second))
        --shown;
    for (auto it = from;; ++it) {
        d.Decode(it->second, it == shown);
        if (it == target)
            break;
    }
    d.Last = target->first;
    if (d.Last == wanted) {
        d.Furthest.erase(wanted);
    } else if (auto it = d.Furthest.find(wanted); it != d.Furthest.end()) {
        d.WorkLeft = d.Last > it->second;
        it->second = std::max(it->second, d.Last);
    } else if (d.Furthest.size() < kMaxFramesChased) {
        d.Furthest.emplace(wanted, d.Last);
        d.WorkLeft = true;
    }
    return d.Current;
}

bool VideoDecoder::WorkLeft() const
{
    return FImpl->WorkLeft;
}

#else

bool VideoDecodingAvailable()
{
    return false;
}

struct VideoDecoder::Impl {
    Bitmap Empty;
};

VideoDecoder::VideoDecoder(const VideoCharacter&)
    : FImpl(std::make_unique<Impl>())
{
}

VideoDecoder::~VideoDecoder() = default;

const Bitmap& VideoDecoder::Frame(int)
{
    return FImpl->Empty;
}

bool VideoDecoder::WorkLeft() const
{
    return false;
}

#endif

} // namespace swf
