// The deflate decoder against streams made by zlib's own compressor.

#include "RasterCompression.h"
#include "RasterFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

using rasterfix::Bytes;
using rasterfix::Deflate;
constexpr uint8_t Untouched = 0xEE;

// Text-like data with runs and noise, so that the stream has literals, matches and more than one block.
Bytes Sample(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = (i / 37) % 3 ? uint8_t('a' + random() % 4) : uint8_t(i);
    return data;
}

struct Outcome {
    Bytes Output; // the whole destination, guard bytes included
    ptrdiff_t Consumed = 0;
    ptrdiff_t Produced = 0;
    int32_t Result = 0;
};

Outcome DecodeOnce(TLZ77Decoder& decoder, const Bytes& packed, size_t capacity)
{
    Outcome o;
    o.Output.assign(capacity + 16, Untouched);
    const uint8_t* source = packed.data();
    uint8_t* dest = o.Output.data();
    decoder.Decode(source, dest, int32_t(packed.size()), int32_t(capacity));
    o.Consumed = source - packed.data();
    o.Produced = dest - o.Output.data();
    o.Result = decoder.LastResult();
    return o;
}

TEST(LZ77Decoder, ChannelDecodesInOneCallAndThenStops)
{
    const Bytes data = Sample(70000, 1);
    const Bytes packed = Deflate(data);
    TLZ77Decoder decoder(Z_FINISH, false);
    decoder.DecodeInit();
    const Outcome first = DecodeOnce(decoder, packed, data.size());
    EXPECT_EQ(first.Result, Z_STREAM_END);
    EXPECT_EQ(first.Consumed, ptrdiff_t(packed.size()));
    EXPECT_EQ(first.Produced, ptrdiff_t(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), first.Output.begin()));
    EXPECT_EQ(first.Output[data.size()], Untouched);

    // After the end of the stream the decoder leaves both pointers where they were and writes nothing.
    const Outcome again = DecodeOnce(decoder, packed, data.size());
    EXPECT_EQ(again.Consumed, 0);
    EXPECT_EQ(again.Produced, 0);
    EXPECT_EQ(again.Output, Bytes(data.size() + 16, Untouched));
    EXPECT_NO_THROW(decoder.DecodeEnd());
}

TEST(LZ77Decoder, StripsWithAutoResetEachStartAFreshStream)
{
    const Bytes a = Sample(5000, 2), b = Sample(3000, 3);
    TLZ77Decoder decoder(Z_PARTIAL_FLUSH, true);
    decoder.DecodeInit();
    for (const Bytes* strip : { &a, &b, &a }) {
        const Outcome o = DecodeOnce(decoder, Deflate(*strip), strip->size());
        EXPECT_EQ(o.Result, Z_STREAM_END);
        EXPECT_TRUE(std::equal(strip->begin(), strip->end(), o.Output.begin()));
        EXPECT_EQ(o.Output[strip->size()], Untouched);
    }
    decoder.DecodeEnd();
}

// Bad or short data is never raised: it stays in LastResult, and nothing is written past the output.
TEST(LZ77Decoder, ErrorsStayInTheResult)
{
    const Bytes data = Sample(4000, 4);
    const Bytes packed = Deflate(data);
    Bytes damaged = packed;
    damaged[0] = 0x79; // a header whose check bits fail
    struct Case {
        const char* Name;
        Bytes Packed;
        size_t Capacity;
        bool Negative; // a zlib error rather than a stream that merely did not finish
    };
    const Case cases[] = {
        { "damaged header", damaged, data.size(), true },
        { "output smaller than the data", packed, 1000, true },
        { "data cut short", Bytes(packed.begin(), packed.begin() + 40), data.size(), true },
        { "no data at all", Bytes {}, data.size(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TLZ77Decoder decoder(Z_FINISH, false);
        decoder.DecodeInit();
        const Outcome o = DecodeOnce(decoder, c.Packed, c.Capacity);
        EXPECT_EQ(o.Result < 0, c.Negative) << o.Result;
        EXPECT_LE(o.Produced, ptrdiff_t(c.Capacity));
        for (size_t i = c.Capacity; i < o.Output.size(); ++i)
            ASSERT_EQ(o.Output[i], Untouched) << "written past the output at " << i;
        EXPECT_TRUE(std::equal(o.Output.begin(), o.Output.begin() + o.Produced, data.begin()));
        // The stream is in error: further calls do nothing.
        const Outcome later = DecodeOnce(decoder, packed, data.size());
        EXPECT_EQ(later.Produced, 0);
        EXPECT_NO_THROW(decoder.DecodeEnd());
    }
}

// With AutoReset a bad strip does not spoil the next one.
TEST(LZ77Decoder, AutoResetRecoversAfterABadStrip)
{
    const Bytes data = Sample(2000, 5);
    TLZ77Decoder decoder(Z_PARTIAL_FLUSH, true);
    decoder.DecodeInit();
    EXPECT_LT(DecodeOnce(decoder, Bytes(64, 0xFF), data.size()).Result, 0);
    const Outcome good = DecodeOnce(decoder, Deflate(data), data.size());
    EXPECT_EQ(good.Result, Z_STREAM_END);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), good.Output.begin()));
    decoder.DecodeEnd();
}

// A decoder dropped between DecodeInit and DecodeEnd (a load that raised) releases zlib's state; the leak checker
// watches this one.
TEST(LZ77Decoder, DroppedWithoutDecodeEndReleasesTheStream)
{
    const Bytes data = Sample(1000, 6);
    auto decoder = std::make_unique<TLZ77Decoder>(Z_FINISH, false);
    decoder->DecodeInit();
    const Outcome o = DecodeOnce(*decoder, Deflate(data), 10);
    EXPECT_EQ(o.Produced, 10);
    decoder.reset();
    SUCCEED();
}

} // namespace
