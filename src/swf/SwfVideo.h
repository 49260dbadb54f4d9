#pragma once

// Decodes the frames of an embedded video stream with libavcodec's decoders (Sorenson H.263, Screen Video 1 and 2,
// VP6 and VP6 with alpha). Built without libavcodec, every frame is empty.

#include "SwfMovie.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVFrame;
struct SwsContext;

namespace swf {

class VideoDecoder {
public:
    explicit VideoDecoder(const VideoCharacter& video);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // The picture shown at a frame number: the last packet at or before it, decoded from the key frame before it
    // when the decoder is not already there. Stream-sized, premultiplied; empty when nothing can be shown.
    const Bitmap& Frame(int frame);
    // Whether the last Frame call stopped short of its frame, at the most a call decodes, and got further towards it
    // than the calls since it was last reached: asked again, the decoder goes on. (Placements of one stream at
    // different frames send it back and forth, and may keep it from ever reaching some.)
    bool WorkLeft() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// Turns decoded pictures into premultiplied 32-bit pixels (0xAARRGGBB): YUV as BT.601 in the range the decoder
// reports, an alpha plane as the alpha of colours that come premultiplied by it. libswscale's vector code stores
// whole blocks of pixels past a row's end and past the last row, so it writes into a frame libavutil pads for that,
// never into the caller's rows. Built with the video decoders only.
class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // The top-left width x height pixels of picture into rows of stride pixels at out; nothing else of out is
    // written. False, writing nothing, when the picture is smaller or cannot be converted.
    bool Convert(const AVFrame& picture, int width, int height, uint32_t* out, size_t stride);

private:
    SwsContext* FScaler = nullptr;
    int FFullRange = -1; // the source range FScaler was set up for
    AVFrame* FTarget = nullptr;
};

// True when the player was built with the video decoders.
bool VideoDecodingAvailable();

// Whether a packet starts a key frame (its decoding needs no earlier packet), per codec.
bool IsVideoKeyFrame(uint8_t codec, const std::vector<uint8_t>& packet);
// Whether the picture a packet's header declares fits a stream of width x height pixels rounded up to whole
// 16 x 16 macroblocks (true when the header does not say). A packet that does not fit is not decoded: it would
// make the decoder allocate for its size, not the stream's.
bool VideoPacketFits(uint8_t codec, const std::vector<uint8_t>& packet, int width, int height);
// The most pixels a decoded picture of such a stream has.
int64_t VideoPicturePixels(int width, int height);

} // namespace swf
