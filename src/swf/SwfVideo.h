#pragma once

// Decodes the frames of an embedded video stream with libavcodec's decoders (Sorenson H.263, Screen Video 1 and 2,
// VP6 and VP6 with alpha). Built without libavcodec, every frame is empty.

#include "SwfMovie.h"

#include <memory>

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

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

// True when the player was built with the video decoders.
bool VideoDecodingAvailable();

// Whether a packet starts a key frame (its decoding needs no earlier packet), per codec.
bool IsVideoKeyFrame(uint8_t codec, const std::vector<uint8_t>& packet);

} // namespace swf
