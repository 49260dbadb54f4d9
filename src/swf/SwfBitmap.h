#pragma once

// Decoded pictures of a movie: its bitmaps and the decoders of its video streams. Every bitmap drawn is decoded once
// and kept, and a stream's decoder lives on between its frames, under one pixel budget for the whole movie: a
// picture that does not fit frees the bitmaps and decoders not drawn in the current frame, least recently drawn
// first, and when even that leaves too little room it is left out of the frame.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace swf {

// Decoded pixels: premultiplied 0xAARRGGBB words, rows top-down.
struct Bitmap {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

// What a movie's decoded pictures may hold together: 128 MB of pixels, two of the largest bitmaps a tag may hold.
inline constexpr int64_t kMaxDecodedPixels = int64_t(1) << 25;
// A video decoder holds about four pictures of its stream's size (rounded up to whole macroblocks): the codec's
// own frames (YUV, the current one and those it predicts from), the converter's, ours and the next one while it
// is converted.
inline constexpr int64_t kPicturesPerVideo = 4;

struct Character;
struct BitmapCharacter;
struct VideoCharacter;
class VideoDecoder;

class BitmapStore {
public:
    explicit BitmapStore(int64_t limit = kMaxDecodedPixels);
    ~BitmapStore();
    BitmapStore(const BitmapStore&) = delete;
    BitmapStore& operator=(const BitmapStore&) = delete;

    // Starts a frame: the bitmaps asked for from now on are the frame's and are not freed for another of it.
    void NewFrame() { ++FFrame; }
    uint64_t Frame() const { return FFrame; }
    // The bitmap's pixels, decoded now when they are not held; empty when the bitmap cannot be decoded or does
    // not fit. Never null. The pixels stay valid while the pointer is held, even when the store lets them go.
    std::shared_ptr<const Bitmap> Pixels(const BitmapCharacter& bitmap);
    // The decoder of a video stream, made now when there is none; null when its pictures do not fit.
    VideoDecoder* Video(const VideoCharacter& video);
    int64_t PixelsHeld() const { return FHeld; }

private:
    struct Entry {
        Entry();
        ~Entry();
        Entry(Entry&&) noexcept;
        std::shared_ptr<const Bitmap> Decoded; // a bitmap's pixels, null while not held
        std::unique_ptr<VideoDecoder> Decoder; // a video's, null while not held
        int64_t Size = 0; // pixels held, once known; -1 for data that does not decode
        int64_t Need = 0; // pixels decoding takes at once, once known: the picture and what the decoder holds
        uint64_t LastFrame = 0;
    };
    // Frees bitmaps of earlier frames, least recently drawn first, until pixels fit; false when they cannot.
    bool MakeRoom(int64_t pixels);

    int64_t FLimit;
    int64_t FHeld = 0;
    uint64_t FFrame = 1;
    std::unordered_map<const Character*, Entry> FEntries;
};

} // namespace swf
