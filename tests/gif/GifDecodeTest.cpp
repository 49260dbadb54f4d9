// Decoded frames against giflib, and the decoder's handling of damaged data.
#include "GifCodec.h"
#include "GifFixtures.h"
#include "GifTestWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

using namespace giftest;

namespace {

std::unique_ptr<TGifPicture> Load(const std::vector<uint8_t>& bytes, int64_t maxLoadPixels = kGifMaxLoadPixels)
{
    auto picture = std::make_unique<TGifPicture>();
    picture->MaxLoadPixels = maxLoadPixels;
    TMemoryStream stream(bytes.data(), bytes.size());
    picture->LoadFromStream(stream);
    return picture;
}

void ExpectSameAsGiflib(const std::string& name, const std::vector<uint8_t>& bytes)
{
    kvtest::TempDir dir;
    std::string file = dir.File("case.gif");
    kvtest::WriteFile(file, bytes);
    kvtest::RunResult oracle = kvtest::Run(std::string(GIFLIB_DUMP) + " " + kvtest::Quote(file));
    ASSERT_EQ(oracle.ExitCode, 0) << name << ": giflib rejects the fixture: " << oracle.Output;
    auto picture = Load(bytes);
    EXPECT_EQ(DumpOurs(*picture), oracle.Output) << name;
}

// LZW data (minimum code size 8) of a frame of zero indexes in about the fewest bytes a GIF can hold it: strings
// one longer each time until the table is full, then the longest one over and over.
std::vector<uint8_t> LongRunLzw(int64_t pixels)
{
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int bits = 0, width = 9, next = 258;
    auto emit = [&](int code) {
        acc |= uint64_t(code) << bits;
        for (bits += width; bits >= 8; bits -= 8, acc >>= 8)
            out.push_back(uint8_t(acc));
    };
    emit(256);
    emit(0);
    for (int64_t left = pixels - 1; left > 0;) {
        int code = std::min(next, 4095);
        // Code c stands for c - 256 zeros; the last one is cut to what is left.
        if (code - 256 > left)
            code = left == 1 ? 0 : int(256 + left);
        emit(code);
        left -= code == 0 ? 1 : code - 256;
        if (next < 4096 && ++next == 1 << width && width < 12)
            ++width;
    }
    emit(257);
    if (bits > 0)
        out.push_back(uint8_t(acc));
    return out;
}

// A GIF of equal frames, each filling the whole screen with zero indexes.
std::vector<uint8_t> FilledFrames(int width, int height, int frames)
{
    std::vector<uint8_t> out = { 'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
        uint8_t(height >> 8), 0x80, 0, 0, 0, 0, 0, 255, 255, 255 };
    const std::vector<uint8_t> codes = LongRunLzw(int64_t(width) * height);
    for (int i = 0; i < frames; ++i) {
        out.insert(out.end(),
            { ',', 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0, 8 });
        for (size_t at = 0; at < codes.size(); at += 255) {
            const size_t n = std::min<size_t>(255, codes.size() - at);
            out.push_back(uint8_t(n));
            out.insert(out.end(), codes.begin() + ptrdiff_t(at), codes.begin() + ptrdiff_t(at + n));
        }
        out.push_back(0);
    }
    out.push_back(';');
    return out;
}

} // namespace

TEST(GifDecode, FramesMatchGiflib)
{
    for (const OracleCase& c : OracleCases())
        ExpectSameAsGiflib(c.Name, WriteGif(c.Spec));
}

TEST(GifDecode, FilesWrittenByPillowMatchGiflib)
{
    kvtest::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakePillowGifs(dir));
    for (const char* name : { "still.gif", "anim.gif" })
        ExpectSameAsGiflib(name, kvtest::ReadFile(dir.File(name)));
}

namespace {

// A header, a 4-colour global table and a 4 x 2 frame descriptor, followed by the given image data. With a
// transparent index the frame has a graphic control extension, and pixels the data never reach keep that index.
std::vector<uint8_t> FrameWithData(
    const std::vector<uint8_t>& data, int width = 4, int height = 2, int transparent = -1)
{
    std::vector<uint8_t> b = { 'G', 'I', 'F', '8', '9', 'a', uint8_t(width), 0, uint8_t(height), 0, 0x81, 0, 0 };
    std::vector<uint8_t> map = RampMap(4);
    b.insert(b.end(), map.begin(), map.end());
    if (transparent >= 0)
        b.insert(b.end(), { '!', 0xF9, 4, 1, 0, 0, uint8_t(transparent), 0 });
    b.insert(
        b.end(), { ',', 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0 });
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace

TEST(GifDecode, CodesAtTheEdgesOfTheTable)
{
    // "KwKwK": a run of one colour makes the encoder send the code it has just defined.
    GifSpec g = OneFrame(Frame(50, 1, 2), 2);
    g.Frames[0].Pixels.assign(50, 3);
    auto picture = Load(WriteGif(g));
    EXPECT_EQ(std::vector<uint8_t>(picture->Frames().Frame(0)->Data(), picture->Frames().Frame(0)->Data() + 50),
        std::vector<uint8_t>(50, 3));

    // Two clear codes in a row are accepted: 4, 4, then the pixels 1 2 3 at 3 bits and the end code at 4 bits.
    auto twice = Load(FrameWithData({ 2, 3, 0x64, 0xB4, 0x02, 0, ';' }, 3, 1));
    const uint8_t* p = twice->Frames().Frame(0)->Data();
    EXPECT_EQ(std::vector<uint8_t>(p, p + 3), (std::vector<uint8_t> { 1, 2, 3 }));
}

TEST(GifDecode, DamagedDataEndsCleanly)
{
    // The 4 x 2 frame is transparent at index 3, so pixels that the data never reach read 3.
    using Pixels = std::vector<uint8_t>;
    const Pixels unreached(8, 3);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Data;
        const char* Error; // nullptr: loads with these pixels
        Pixels Expected;
    };
    const Case cases[] = {
        { "code size above 11", { 12, 1, 0, 0 }, "Invalid LZW code size", {} },
        { "code size 255", { 255, 1, 0, 0 }, "Invalid LZW code size", {} },
        // Clear, 1, then 7 (beyond the next free slot) and 0: entry 7 gets itself as prefix; code 7 walks it.
        { "self-referencing entry", { 2, 2, 0xCC, 0x71, 0 }, "Circular decoder table entry", {} },
        { "no code size byte", {}, nullptr, unreached },
        // 0x84 holds clear (4) and pixel 0 at 3 bits each; the two bits left make no code.
        { "stream ends inside a sub-block", { 2, 200, 0x84 }, nullptr, { 0, 3, 3, 3, 3, 3, 3, 3 } },
        { "size byte only", { 2, 5 }, nullptr, unreached },
        // 0x2D starts with the end code 5.
        { "end code at once", { 2, 1, 0x2D, 0, ';' }, nullptr, unreached },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = FrameWithData(c.Data, 4, 2, 3);
        TMemoryStream stream(bytes.data(), bytes.size());
        TGifPicture picture;
        if (c.Error != nullptr) {
            try {
                picture.LoadFromStream(stream);
                ADD_FAILURE() << "loaded";
            } catch (const GIFException& e) {
                EXPECT_EQ(e.Message(), c.Error);
                EXPECT_EQ(stream.Position(), 0);
            }
            continue;
        }
        ASSERT_NO_THROW(picture.LoadFromStream(stream));
        ASSERT_EQ(picture.Frames().ItemCount(), 1);
        TGIFSubImage* f = picture.Frames().Frame(0);
        ASSERT_EQ(f->DataSize(), 8);
        EXPECT_EQ(Pixels(f->Data(), f->Data() + 8), c.Expected);
    }
}

TEST(GifDecode, PrefixCyclesRaiseInsteadOfOverflowing)
{
    // Codes above the next free slot make entries whose prefixes point forward; walking them must stop at the
    // stack's end with the circular-entry error, however the cycle is built.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::vector<uint8_t> data = { 8 };
        uint32_t s = seed;
        for (int block = 0; block < 8; ++block) {
            data.push_back(255);
            for (int i = 0; i < 255; ++i) {
                s = s * 1103515245u + 12345u;
                data.push_back(uint8_t(s >> 16));
            }
        }
        data.push_back(0);
        std::vector<uint8_t> bytes = FrameWithData(data, 200, 100);
        TMemoryStream stream(bytes.data(), bytes.size());
        TGifPicture picture;
        try {
            picture.LoadFromStream(stream);
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), "Circular decoder table entry");
        }
    }
}

TEST(GifDecode, UnreachedPixelsKeepTheFillValue)
{
    // The data end after the first row: the rest stays at the transparent index.
    GifSpec g = OneFrame(Frame(4, 3, 2), 2);
    g.Frames[0].Pixels = { 1, 2, 3, 1 };
    g.Frames[0].Height = 1;
    std::vector<uint8_t> bytes = WriteGif(g);
    bytes[13 + 12 + 7] = 3; // height 3 in the descriptor
    bytes.insert(bytes.begin() + 13 + 12, { '!', 0xF9, 4, 1, 0, 0, 2, 0 });
    auto picture = Load(bytes);
    TGIFSubImage* f = picture->Frames().Frame(0);
    ASSERT_EQ(f->DataSize(), 12);
    EXPECT_EQ(
        std::vector<uint8_t>(f->Data(), f->Data() + 12), (std::vector<uint8_t> { 1, 2, 3, 1, 2, 2, 2, 2, 2, 2, 2, 2 }));
}

// A frame's bitmap takes rows that are not cleared first: whatever the fresh memory held, the bitmap, its colour
// table and the picture drawn from it come out the same.
TEST(GifDecode, FrameBitmapsHaveEveryByteWritten)
{
    for (int bits : { 1, 3, 8 })
        for (int width = 1; width <= 9; ++width) {
            SCOPED_TRACE("bits " + std::to_string(bits) + " width " + std::to_string(width));
            const std::vector<uint8_t> file = WriteGif(OneFrame(Frame(width, 3, bits, uint32_t(width)), bits));
            std::vector<uint8_t> frames[2], drawn[2];
            std::vector<TRGBQuad> palettes[2];
            for (int fill : { 0x00, 0xFF }) {
                TPixelMemory::SetUninitialisedFill(fill);
                auto picture = Load(file);
                TBitmap* frame = picture->Frames().Frame(0)->GetBitmap();
                ASSERT_NE(frame, nullptr);
                frames[fill & 1].assign(frame->Bits(), frame->Bits() + frame->RowBytes() * frame->Height());
                palettes[fill & 1] = frame->PaletteEntries();
                TBitmap canvas(width, 3, pf24bit);
                canvas.Canvas().Draw(0, 0, picture.get());
                drawn[fill & 1].assign(canvas.Bits(), canvas.Bits() + canvas.RowBytes() * canvas.Height());
                TPixelMemory::SetUninitialisedFill(-1);
            }
            EXPECT_EQ(frames[0], frames[1]);
            EXPECT_EQ(palettes[0], palettes[1]);
            EXPECT_EQ(drawn[0], drawn[1]);
        }
}

TEST(GifDecode, SmallFilesCannotAskForHugeBuffers)
{
    struct Case {
        const char* Name;
        int ScreenSide;
        int FrameSide;
        int Frames;
        bool Loads;
    };
    const Case cases[] = {
        { "fifty 65535 x 65535 frames without data", 0xFFFF, 0xFFFF, 50, false },
        { "many 1000 x 1000 frames without data", 1000, 1000, 60, false },
        { "a 65535 x 65535 screen", 0xFFFF, 1, 1, false },
        { "a 2000 x 2000 screen and frame", 2000, 2000, 1, true },
        // A small frame on a large screen is a normal picture; its data cannot fill 100 pixels, and need not.
        { "a 3000 x 3000 screen and a 10 x 10 frame", 3000, 10, 1, true },
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = { 'G', 'I', 'F', '8', '9', 'a', uint8_t(c.ScreenSide), uint8_t(c.ScreenSide >> 8),
            uint8_t(c.ScreenSide), uint8_t(c.ScreenSide >> 8), 0, 0, 0 };
        for (int i = 0; i < c.Frames; ++i)
            b.insert(b.end(),
                { ',', 0, 0, 0, 0, uint8_t(c.FrameSide), uint8_t(c.FrameSide >> 8), uint8_t(c.FrameSide),
                    uint8_t(c.FrameSide >> 8), 0, 2, 0 });
        b.push_back(';');
        TMemoryStream stream(b.data(), b.size());
        TGifPicture picture;
        if (c.Loads) {
            EXPECT_NO_THROW(picture.LoadFromStream(stream)) << c.Name;
        } else {
            try {
                picture.LoadFromStream(stream);
                ADD_FAILURE() << c.Name << ": loaded";
            } catch (const GIFException& e) {
                EXPECT_EQ(e.Message(), "Image is too large") << c.Name;
            }
        }
    }
}

// All frames of a load share one budget of pixels, two pictures' worth unless the caller has less room: frames
// filled by real data load up to that budget, and the frame that would pass it is refused before its pixels are
// allocated. The load runs in a child whose memory is capped a little above the budget's 512 MB of frame pixels,
// where one more frame of 128 MB would not fit.
TEST(GifDecode, AllFramesOfALoadShareOnePixelBudget)
{
    struct Case {
        const char* Name;
        int Frames;
        int64_t MaxLoadPixels;
        const char* Answer;
    };
    const int64_t frame = int64_t(65535) * 2048;
    const Case cases[] = {
        { "four filled 65535 x 2048 frames: just within", 4, kGifMaxLoadPixels, "4 frames of 65535 x 2048" },
        { "a fifth one", 5, kGifMaxLoadPixels, "Image is too large" },
        { "a caller with room for one frame", 1, frame, "1 frames of 65535 x 2048" },
        { "a caller with room for one frame, and two", 2, frame, "Image is too large" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> file = FilledFrames(65535, 2048, c.Frames);
        ASSERT_LT(file.size(), 320u * 1024) << "the frames' data is small";
        const kvtest::CappedRun run = kvtest::RunWithMemoryCap(int64_t(600) << 20, [&file, &c] {
            try {
                auto picture = Load(file, c.MaxLoadPixels);
                TGIFSubImage& last = *picture->Frames().Frame(picture->Frames().ItemCount() - 1);
                const uint8_t* pixels = last.Data();
                if (std::any_of(pixels, pixels + last.DataSize(), [](uint8_t v) { return v != 0; }))
                    return std::string("pixels not decoded");
                return std::to_string(picture->Frames().ItemCount()) + " frames of " + std::to_string(last.Width())
                    + " x " + std::to_string(last.Height());
            } catch (const GIFException& e) {
                return e.Message();
            }
        });
        ASSERT_TRUE(run.Answered) << run.Text;
        EXPECT_EQ(run.Text, c.Answer);
    }
}

// The budget holds real animations and refuses bombs: 300 full 1280 x 720 frames written by Pillow load, each with
// its own colour, and eight data-less 65535 x 4095 frames of clear codes (1.6 MB) are refused at the third, in a
// child whose memory is capped a little above the budget.
TEST(GifDecode, LongAnimationsLoadAndClearCodeBombsAreRefused)
{
    struct Case {
        const char* File;
        const char* Answer;
    };
    const Case cases[] = {
        { "gif_animation_300.gif", "300 frames of 1280 x 720, the last one all 639CB5" },
        { "gif_clear_code_bomb.gif", "Image is too large" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        std::string file;
        try {
            file = kvtest::BudgetPicture(c.File);
        } catch (const std::runtime_error& e) {
            KV_SKIP_WITHOUT_TOOL(e.what());
        }
        const std::vector<uint8_t> bytes = kvtest::ReadFile(file);
        ASSERT_LT(bytes.size(), 1700u * 1024);
        const kvtest::CappedRun run = kvtest::RunWithMemoryCap(int64_t(640) << 20, [&bytes] {
            try {
                auto picture = Load(bytes);
                TGIFSubImage& last = *picture->Frames().Frame(picture->Frames().ItemCount() - 1);
                const uint8_t* pixels = last.Data();
                if (std::any_of(pixels, pixels + last.DataSize(), [&](uint8_t v) { return v != pixels[0]; }))
                    return std::string("the last frame is not one colour");
                const TColor c = last.ActiveColorMap().Colors(pixels[0]);
                char colour[8];
                std::snprintf(colour, sizeof colour, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
                return std::to_string(picture->Frames().ItemCount()) + " frames of " + std::to_string(last.Width())
                    + " x " + std::to_string(last.Height()) + ", the last one all " + colour;
            } catch (const GIFException& e) {
                return e.Message();
            }
        });
        ASSERT_TRUE(run.Answered) << run.Text;
        EXPECT_EQ(run.Text, c.Answer);
    }
}

// Which kept input loads and which is refused is not defined beyond this: loading and drawing end either
// normally or in the codec's own error, never in another failure.
// What a load of the headers alone gives, for the information window: the screen, the frames' places and the version
// of a whole load, with no pixels. The stepped-over data ends where the decoder's does, however its sub-blocks are cut
// and whatever follows its end code, so the frames after it are found. (Damaged data that goes on past the pixels
// without an end code can leave the decoder inside it, which the headers alone cannot tell.)
TEST(GifDecode, HeadersAloneGiveTheFactsOfAWholeLoad)
{
    auto facts = [](TGifPicture& picture) {
        std::ostringstream out;
        out << "screen " << picture.Width() << " " << picture.Height() << " version " << picture.GetFormatVersion();
        for (int i = 0; i < picture.Frames().ItemCount(); ++i) {
            TGIFSubImage* f = picture.Frames().Frame(i);
            out << "\nframe " << f->Left() << " " << f->Top() << " " << f->Width() << " " << f->Height() << " map "
                << f->ColorMap().Count() << " extensions " << f->Extensions().ItemCount();
        }
        return out.str();
    };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const OracleCase& c : OracleCases())
        files.push_back({ c.Name, WriteGif(c.Spec) });
    kvtest::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakePillowGifs(dir));
    for (const char* name : { "still.gif", "anim.gif" })
        files.push_back({ name, kvtest::ReadFile(dir.File(name)) });
    for (const std::string& file : kvtest::ListFiles(KV_GIF_SEEDS))
        files.push_back({ file, kvtest::ReadFile(file) });
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        std::unique_ptr<TGifPicture> whole;
        ASSERT_NO_THROW(whole = Load(bytes));
        TGifPicture heads;
        TMemoryStream stream(bytes.data(), bytes.size());
        ASSERT_NO_THROW(heads.LoadHeadersFromStream(stream));
        EXPECT_EQ(facts(heads), facts(*whole));
        for (int i = 0; i < heads.Frames().ItemCount(); ++i)
            EXPECT_TRUE(heads.Frames().Frame(i)->Empty()) << "frame " << i;
    }
}

TEST(GifDecode, KeptFuzzInputsLoadOrFailCleanly)
{
    const auto files = kvtest::ListFiles(KV_REGRESSIONS);
    ASSERT_FALSE(files.empty()) << "no kept inputs in " << KV_REGRESSIONS;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = kvtest::ReadFile(file);
        TMemoryStream stream(bytes.data(), bytes.size());
        TGifPicture picture;
        try {
            picture.LoadFromStream(stream);
            TBitmap target(std::min(picture.Width(), 512), std::min(picture.Height(), 512), pf24bit);
            for (int i = 0; i < picture.Frames().ItemCount(); ++i)
                picture.Frames().Frame(i)->Draw(target.Canvas(), target.Canvas().ClipRect(), true, false);
        } catch (const GIFException&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not the codec's error: " << e.what();
        }
    }
}

// A 3000 x 3000 screen holding one 10 x 10 frame: the frame where giftopnm puts it, the rest background. The
// decode tool runs with a capped allocator, so the screen's bitmap is the only large buffer it may make; a
// 20-byte file declaring a 65535 x 65535 screen is refused before any.
TEST(GifDecode, LargeScreensWithSmallFramesOpen)
{
    kvtest::TempDir dir;
    const std::string gif = dir.File("screen.gif"), ours = dir.File("ours.ppm"), theirs = dir.File("theirs.ppm");
    GifSpec g;
    g.Width = g.Height = 3000;
    g.GlobalMap = RampMap(4);
    FrameSpec f = Frame(10, 10, 2, 6);
    f.Left = 2000;
    f.Top = 1500;
    g.Frames = { f };
    kvtest::WriteFile(gif, WriteGif(g));
    const std::string capped = "ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=512\" ";
    auto decoded = kvtest::Run(capped + kvtest::Quote(kvtest::DecodeTool()) + " " + kvtest::Quote(gif) + " "
        + kvtest::Quote(ours) + " --bg 000000");
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Output;
    auto oracle = kvtest::Run("giftopnm " + kvtest::Quote(gif) + " > " + kvtest::Quote(theirs));
    if (oracle.ExitCode == 127)
        KV_SKIP_WITHOUT_TOOL("giftopnm is not installed (package netpbm)");
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
    const kvtest::RgbImage frame = kvtest::ReadPpm(theirs), screen = kvtest::ReadPpm(ours);
    ASSERT_EQ(frame.Width, 10);
    ASSERT_EQ(screen.Width, 3000);
    ASSERT_EQ(screen.Height, 3000);
    for (int y = 0; y < screen.Height; ++y)
        for (int x = 0; x < screen.Width; ++x) {
            const bool inside = x >= f.Left && x < f.Left + 10 && y >= f.Top && y < f.Top + 10;
            const uint8_t* got = &screen.Pixels[(size_t(y) * screen.Width + x) * 3];
            const uint8_t* want
                = inside ? &frame.Pixels[(size_t(y - f.Top) * 10 + (x - f.Left)) * 3] : (const uint8_t*)"\0\0\0";
            ASSERT_TRUE(std::equal(got, got + 3, want)) << x << "," << y;
        }

    // Header, a two-entry table and the trailer: 20 bytes.
    const std::vector<uint8_t> huge = { 'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0,
        255, 255, 255, ';' };
    ASSERT_EQ(huge.size(), 20u);
    kvtest::WriteFile(gif, huge);
    auto refused = kvtest::Run(capped + kvtest::Quote(kvtest::DecodeTool()) + " " + kvtest::Quote(gif) + " "
        + kvtest::Quote(ours));
    EXPECT_EQ(refused.ExitCode, 1) << refused.Output;
    EXPECT_NE(refused.Output.find("kv-decode: Image is too large"), std::string::npos) << refused.Output;
}

// Two 1 x 1 frames on a 4000 x 4000 screen, keeping what they draw or disposed to the background: the decode tool
// draws the first frame onto its canvas of the screen's size and takes no more memory than that canvas beyond a
// run on a tiny screen. Composing the animation took one more bitmap of the screen's size, and four more for the
// disposal to the background.
TEST(GifDecode, AnimationsOnLargeScreensTakeOnlyTheDecodeToolsCanvas)
{
    kvtest::TempDir dir;
    const std::string gif = dir.File("animation.gif"), out = dir.File("out.ppm");
    auto animation = [](int side, int disposal) {
        GifSpec g;
        g.Width = g.Height = side;
        g.GlobalMap = RampMap(4);
        g.Frames = { SolidFrame(0, 0, 1, 1, 3, 10, disposal, 0, 2), SolidFrame(1, 1, 1, 1, 2, 10, disposal, 0, 2) };
        return WriteGif(g);
    };
    kvtest::WriteFile(gif, animation(2, 2));
    const kvtest::ToolRun tiny = kvtest::RunToolCapped({ kvtest::DecodeTool(), gif, out });
    ASSERT_EQ(tiny.ExitCode, 0) << tiny.Output;

    const int side = 4000;
    const long canvasKb = long(side) * side * 3 / 1024;
    for (int disposal : { 1, 2 }) {
        SCOPED_TRACE("disposal " + std::to_string(disposal));
        kvtest::WriteFile(gif, animation(side, disposal));
        const kvtest::ToolRun run = kvtest::RunToolCapped({ kvtest::DecodeTool(), gif, out });
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        EXPECT_LE(run.PeakKb - tiny.PeakKb, canvasKb * 3 / 2);
        const kvtest::RgbImage picture = kvtest::ReadPpm(out);
        ASSERT_EQ(picture.Width, side);
        ASSERT_EQ(picture.Height, side);
        // The first frame's colour 3 of the ramp at the corner, black (the background) everywhere else.
        EXPECT_EQ(std::vector<uint8_t>(picture.Pixels.begin(), picture.Pixels.begin() + 3),
            std::vector<uint8_t>({ 255, 255, 0 }));
        const auto lit = std::find_if(picture.Pixels.begin() + 3, picture.Pixels.end(), [](uint8_t v) { return v != 0; });
        EXPECT_EQ(lit, picture.Pixels.end()) << "pixel " << (lit - picture.Pixels.begin()) / 3 << " is not black";
    }
}

TEST(GifDecode, DrawnPicturesMatchPillow)
{
    // The registered class through the decode tool: a still picture with a local table and an offset frame on a
    // larger screen, and the first frame of an animation, against Pillow's reading of the same files.
    kvtest::TempDir dir;
    GifSpec still = OneFrame(Frame(30, 20, 5), 5);
    still.Frames[0].Interlaced = true;
    GifSpec offset;
    offset.Width = 16;
    offset.Height = 12;
    offset.GlobalMap = RampMap(16);
    FrameSpec local = Frame(9, 7, 3, 5);
    local.LocalMap = RampMap(8, 0x33);
    local.Left = 4;
    local.Top = 3;
    offset.Frames = { local };
    GifSpec anim = OneFrame(Frame(12, 10, 4), 4);
    anim.Frames.push_back(Frame(12, 10, 4, 3));
    anim.Loops = 0;
    struct Case {
        const char* Name;
        GifSpec Spec;
    };
    const Case cases[] = { { "still", still }, { "offset frame with a local table", offset }, { "animation", anim } };
    for (const Case& c : cases) {
        std::string gif = dir.File("case.gif"), ours = dir.File("ours.ppm"), theirs = dir.File("theirs.ppm");
        kvtest::WriteFile(gif, WriteGif(c.Spec));
        kvtest::RunResult decoded
            = kvtest::Run(kvtest::DecodeTool() + " " + kvtest::Quote(gif) + " " + kvtest::Quote(ours) + " --bg 000000");
        ASSERT_EQ(decoded.ExitCode, 0) << c.Name << ": " << decoded.Output;
        // Pillow shows the first frame on the whole screen; only the frame's own box is compared, on black.
        std::string script = "from PIL import Image\n"
                             "im = Image.open('"
            + gif
            + "')\n"
              "box = im.tile[0][1]\n"
              "out = Image.new('RGB', im.size)\n"
              "out.paste(im.convert('RGB').crop(box), box[:2])\n"
              "out.save('"
            + theirs + "')\n";
        kvtest::WriteFile(dir.File("pil.py"), std::vector<uint8_t>(script.begin(), script.end()));
        kvtest::RunResult pil = kvtest::Run(kvtest::Python() + " " + kvtest::Quote(dir.File("pil.py")));
        ASSERT_EQ(pil.ExitCode, 0) << c.Name << ": " << pil.Output;
        EXPECT_EQ(kvtest::CompareRgb(kvtest::ReadPpm(ours), kvtest::ReadPpm(theirs)), "") << c.Name;
    }
}
