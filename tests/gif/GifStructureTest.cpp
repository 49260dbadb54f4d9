// The stream's object model: header, block list, extensions, colour tables and the small stream helpers.
#include "GifCodec.h"
#include "GifTestWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace giftest;

namespace {

// Holds what one load produced: the picture, the warnings it raised, the message of a GIFException
// if one escaped, and where the stream stood afterwards. EndPosition stays -1 only if the load was
// never run.
struct Loaded {
    std::unique_ptr<TGifPicture> Picture = std::make_unique<TGifPicture>();
    std::vector<std::string> Warnings;
    std::string Error;
    int64_t EndPosition = -1;
};

// Loads the bytes from offset `at` and records the outcome instead of throwing, so one case table
// can check good and bad inputs alike. The stream position is read after the catch, so it shows
// where a failed load left the stream.
Loaded LoadBytes(const std::vector<uint8_t>& bytes, int64_t at = 0)
{
    Loaded r;
    // Every warning is expected at severity 1. Messages are collected in order so a case can
    // compare the whole list.
    r.Picture->OnWarning = [&r](TObject*, uint8_t severity, const std::string& message) {
        EXPECT_EQ(severity, 1);
        r.Warnings.push_back(message);
    };
    TMemoryStream stream(bytes.data(), bytes.size());
    stream.SetPosition(at);
    try {
        r.Picture->LoadFromStream(stream);
    } catch (const GIFException& e) {
        r.Error = e.Message();
    }
    r.EndPosition = stream.Position();
    // The handler captures the local `r`, which is about to be returned. It is cleared so that a
    // warning raised later, while drawing or reading colours, cannot write through a dangling
    // reference.
    r.Picture->OnWarning = nullptr;
    return r;
}

// Builds a 4 x 2 screen with a 4-entry global ramp. The 13-byte header plus the 12-byte table puts
// the first image descriptor at offset 25, and other helpers rely on that offset. The last pixel
// of frame i is i & 3, so successive frames differ.
std::vector<uint8_t> SmallGif(int frames = 1)
{
    GifSpec g;
    g.Width = 4;
    g.Height = 2;
    g.GlobalMap = RampMap(4);
    for (int i = 0; i < frames; ++i) {
        FrameSpec f;
        f.Width = 4;
        f.Height = 2;
        f.Pixels = { 0, 1, 2, 3, 3, 2, 1, uint8_t(i & 3) };
        f.Lzw.MinCodeSize = 2;
        g.Frames.push_back(f);
    }
    return WriteGif(g);
}

// `a` is taken by value so it can be appended to and returned without touching the caller's
// vector.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The small file with the given bytes in front of its first image descriptor.
std::vector<uint8_t> WithExtensions(const std::vector<uint8_t>& extensions)
{
    std::vector<uint8_t> b = SmallGif();
    // Offset 25 is 13 header bytes plus the 4 x 3 table bytes, which is where the first image
    // descriptor starts.
    b.insert(b.begin() + 13 + 12, extensions.begin(), extensions.end());
    return b;
}

// Writes the extension introducer, the application label and a block size of 11, then the 11
// characters of identifier and code. The data is appended raw, so the caller supplies its
// sub-block sizes and the closing zero.
std::vector<uint8_t> AppBlock(const std::string& idAndCode, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b = { '!', 0xFF, 11 };
    b.insert(b.end(), idAndCode.begin(), idAndCode.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Serialises one item on its own, for byte-for-byte comparison with the expected block.
std::vector<uint8_t> Save(TGIFItem& item)
{
    TMemoryStream out;
    item.SaveToStream(out);
    return out.Data();
}

} // namespace

TEST(GifStructure, HeaderAndBlockList)
{
    std::vector<uint8_t> gif = SmallGif(2);
    std::vector<uint8_t> lower = gif;
    lower[0] = 'g';
    lower[1] = 'i';
    lower[2] = 'f';
    // Bytes 3 to 5 hold the version. Overwriting two of them shows that the version text is not
    // checked.
    lower[4] = '?';
    lower[5] = '!';
    // Drops the final byte, the trailer.
    std::vector<uint8_t> noTrailer(gif.begin(), gif.end() - 1);
    std::vector<uint8_t> zeros = gif;
    // Removing the trailer and the 25 header-and-table bytes leaves the bytes of two frames.
    // Stepping back one half of that from the end gives where the second frame starts, assuming
    // both frames encode to the same length.
    size_t secondFrame = gif.size() - 1 - (gif.size() - 1 - 13 - 12) / 2;
    zeros.insert(zeros.begin() + std::ptrdiff_t(secondFrame), { 0, 0, 0 });
    std::vector<uint8_t> stray = gif;
    // The stray 'X' sits just before the trailer, where a block introducer is expected.
    stray.insert(stray.end() - 1, 'X');

    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Frames;
        std::vector<std::string> Warnings;
        std::string Error;
    };
    const Case cases[] = {
        { "plain", gif, 2, {}, "" },
        { "four bytes in front", Cat({ 1, 2, 3, 4 }, gif), 2, {}, "" },
        { "five bytes in front", Cat({ 1, 2, 3, 4, 5 }, gif), 0, {}, "Invalid GIF signature" },
        { "lower-case signature, any version", lower, 2, {}, "" },
        { "no trailer", noTrailer, 2, {}, "" },
        { "zero bytes between frames", zeros, 2, {}, "" },
        { "stray byte after a frame", stray, 2, { "Unknown GIF block type", "Invalid Image trailer" }, "" },
        { "short header", { 'G', 'I', 'F', '8', '9', 'a', 4, 0 }, 0, {}, "Premature end of data" },
        { "short colour table", std::vector<uint8_t>(gif.begin(), gif.begin() + 20), 0, {}, "Premature end of data" },
        { "short descriptor", std::vector<uint8_t>(gif.begin(), gif.begin() + 30), 0, {}, "Premature end of data" },
    };
    for (const Case& c : cases) {
        Loaded r = LoadBytes(c.Bytes);
        EXPECT_EQ(r.Error, c.Error) << c.Name;
        EXPECT_EQ(r.Warnings, c.Warnings) << c.Name;
        // The frame count is only meaningful when the load finished without an error.
        if (c.Error.empty()) {
            EXPECT_EQ(r.Picture->Frames().ItemCount(), c.Frames) << c.Name;
        }
    }
}

TEST(GifStructure, FailedLoadRewindsTheStream)
{
    // Two junk bytes come first and the load starts at offset 2. The trailer is replaced by an
    // application block with the unsupported size 3, so the failure comes after both frames.
    std::vector<uint8_t> bytes = Cat({ 0xAA, 0xBB }, SmallGif(2));
    bytes.pop_back();
    bytes.insert(bytes.end(), { '!', 0xFF, 3, 'a', 'b', 'c', 0 });
    Loaded r = LoadBytes(bytes, 2);
    EXPECT_EQ(r.Error, "Unsupported Application Extension block size");
    // On failure the stream is put back at the position the load started from, not at 0.
    EXPECT_EQ(r.EndPosition, 2);
    EXPECT_EQ(r.Picture->Frames().ItemCount(), 2) << "the frames before the failure stay";
}

TEST(GifStructure, ZeroSizedDescriptorTakesTheScreenSize)
{
    std::vector<uint8_t> b = SmallGif();
    // Offset 30 is the low byte of the width, five bytes into the descriptor that starts at 25.
    b[13 + 12 + 5] = 0; // width 0
    Loaded r = LoadBytes(b);
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Warnings, std::vector<std::string> { "Image exceeds Logical Screen size" });
    TGIFSubImage* f = r.Picture->Frames().Frame(0);
    EXPECT_EQ(f->Width(), 4);
    EXPECT_EQ(f->Height(), 2);
}

// The small file whose frame carries a local table of 256 entries, all (7, 7, 7).
static std::vector<uint8_t> WithLocalTable256()
{
    std::vector<uint8_t> b = SmallGif();
    // Offset 34 is the descriptor's packed field. The high bit asks for a local table, and a size
    // field of 7 means 2^(7+1) = 256 entries.
    b[13 + 12 + 9] = 0x87;
    std::vector<uint8_t> map(256 * 3, 7);
    // The local table follows the 10-byte descriptor directly, at offset 35.
    b.insert(b.begin() + 13 + 12 + 10, map.begin(), map.end());
    return b;
}

TEST(GifStructure, ColourCountsAreChecked)
{
    // A local table field of 7 asks for 256 colours; the global one of 0 for 2. Both are legal.
    Loaded r = LoadBytes(WithLocalTable256());
    ASSERT_EQ(r.Error, "");
    EXPECT_EQ(r.Picture->Frames().Frame(0)->ColorMap().Count(), 256);
    EXPECT_EQ(r.Picture->Frames().Frame(0)->ColorMap().Colors(255), RGB(7, 7, 7));
}

TEST(GifStructure, ExtensionsAreReadByTheirRegisteredClass)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Extensions;
        std::string Error;
        std::vector<std::string> Warnings;
    };
    // The NETSCAPE blocks are sub-blocks of the form size, id, data. Id 1 with size 1 is too short
    // for a loop count. An unknown id 9 is skipped, and the loop sub-block after it still counts.
    // The two graphic control blocks carry packed 0x09 (disposal (0x09 >> 2) & 7 = 2, transparent
    // flag set) with delay 7, then packed 0x04 with delay 9.
    const Case cases[] = {
        { "unknown application", AppBlock("XMP DataXMP", { 2, 'h', 'i', 1, '!', 0 }), "", {} },
        { "ANIMEXTS loop", AppBlock("ANIMEXTS1.0", { 3, 1, 5, 0, 0 }), "", {} },
        { "loop sub-block too short", AppBlock("NETSCAPE2.0", { 1, 1, 0 }), "Invalid GIF data", {} },
        { "buffer sub-block too short", AppBlock("NETSCAPE2.0", { 3, 2, 0, 0, 0 }), "Invalid GIF data", {} },
        { "loop with an unknown sub-block", AppBlock("NETSCAPE2.0", { 4, 9, 1, 2, 3, 3, 1, 7, 0, 0 }), "", {} },
        { "application block size 3", { '!', 0xFF, 3, 'a', 'b', 'c', 0 },
            "Unsupported Application Extension block size", {} },
        { "application block size 10", { '!', 0xFF, 10, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '2', 1, 'x', 0 },
            "", {} },
        { "unregistered label", { '!', 0x77, 1, 0, 0 }, "Unknown extension type", {} },
        { "short text block", { '!', 0x01, 12, 0, 0 }, "Premature end of data", {} },
        { "two graphic control blocks", { '!', 0xF9, 4, 0x09, 7, 0, 2, 0, '!', 0xF9, 4, 0x04, 9, 0, 0, 0 }, "", {} },
    };
    for (const Case& c : cases) {
        Loaded r = LoadBytes(WithExtensions(c.Extensions));
        EXPECT_EQ(r.Error, c.Error) << c.Name;
        EXPECT_EQ(r.Warnings, c.Warnings) << c.Name;
    }

    Loaded unknown = LoadBytes(WithExtensions(AppBlock("XMP DataXMP", { 2, 'h', 'i', 1, '!', 0 })));
    // The cast checks which class the registry picked for the identifier, not just that something
    // was read.
    auto* app = dynamic_cast<TGIFUnknownAppExtension*>(unknown.Picture->Frames().Frame(0)->Extensions().Extension(0));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(Save(*app), AppBlock("XMP DataXMP", { 2, 'h', 'i', 1, '!', 0 })) << "written back byte for byte";

    Loaded anim = LoadBytes(WithExtensions(AppBlock("ANIMEXTS1.0", { 3, 1, 5, 0, 0 })));
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(anim.Picture->Frames().Frame(0)->Extensions().Extension(0));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->Loops, 5);
    EXPECT_EQ(Save(*loop), AppBlock("ANIMEXTS1.0", { 3, 1, 5, 0, 0 }));

    Loaded skipped = LoadBytes(WithExtensions(AppBlock("NETSCAPE2.0", { 4, 9, 1, 2, 3, 3, 1, 7, 0, 0 })));
    // The unknown sub-block is skipped, and the loop count 7 comes from the sub-block after it.
    EXPECT_EQ(dynamic_cast<TGIFAppExtNSLoop*>(skipped.Picture->Frames().Frame(0)->Extensions().Extension(0))->Loops, 7);

    // cases[9] is the pair of graphic control blocks.
    Loaded twice = LoadBytes(WithExtensions(cases[9].Extensions));
    TGIFSubImage* frame = twice.Picture->Frames().Frame(0);
    ASSERT_EQ(frame->Extensions().ItemCount(), 2);
    // When there are two such blocks, the frame answers the first one read, as the delay of 7
    // below confirms.
    EXPECT_EQ(frame->GraphicControlExtension(), frame->Extensions().Extension(0));
    EXPECT_EQ(frame->GraphicControlExtension()->Delay(), 7);
    EXPECT_EQ(frame->GraphicControlExtension()->Disposal(), dsBackground);
    EXPECT_TRUE(frame->Transparent());
    // Any extension makes the picture 89a. A plain frame gives 87a, and a picture with no frames
    // has no version at all.
    EXPECT_EQ(twice.Picture->GetFormatVersion(), fv89a);
    EXPECT_EQ(LoadBytes(SmallGif()).Picture->GetFormatVersion(), fv87a);
    EXPECT_EQ(TGifPicture().GetFormatVersion(), fvUnknown);
}

TEST(GifStructure, ShortGraphicControlBlockAtTheEndWarns)
{
    std::vector<uint8_t> b = SmallGif();
    b.pop_back();
    // The trailer is replaced by a graphic control block that carries only 2 of its 4 bytes.
    b.insert(b.end(), { '!', 0xF9, 4, 1, 2 });
    Loaded r = LoadBytes(b);
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.Warnings, std::vector<std::string> { "Premature end of data" });
    // A truncated block at the very end is only a warning. It still opens a second, empty frame.
    EXPECT_EQ(r.Picture->Frames().ItemCount(), 2);
    EXPECT_TRUE(r.Picture->Frames().Frame(1)->Empty());
}

TEST(GifStructure, TextSubBlocks)
{
    TMemoryStream out;
    // The output is one zero after "abc", so the empty string adds nothing beyond the terminator.
    WriteStrings(out, { "abc", "" });
    EXPECT_EQ(out.Data(), (std::vector<uint8_t> { 3, 'a', 'b', 'c', 0 }));

    TMemoryStream longLine;
    WriteStrings(longLine, { std::string(300, 'q') });
    // 300 characters split into 255 + 45, each sub-block with its size byte, plus the terminator:
    // 1 + 255 + 1 + 45 + 1 = 303.
    ASSERT_EQ(longLine.Size(), 1 + 255 + 1 + 45 + 1);
    EXPECT_EQ(longLine.Data()[0], 255);
    EXPECT_EQ(longLine.Data()[256], 45);
    longLine.SetPosition(0);
    // The "old" entry shows that ReadStrings replaces the vector's contents rather than appending
    // to it.
    std::vector<std::string> lines = { "old" };
    ReadStrings(longLine, lines);
    EXPECT_EQ(lines, (std::vector<std::string> { std::string(255, 'q'), std::string(45, 'q') }));

    // A comment round trip keeps the text, split where the blocks split.
    Loaded r = LoadBytes(WithExtensions({ '!', 0xFE, 5, 'h', 'e', 'l', 0, 'x', 2, 'l', 'o', 0 }));
    auto* comment = dynamic_cast<TGIFCommentExtension*>(r.Picture->Frames().Frame(0)->Extensions().Extension(0));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Text, (std::vector<std::string> { "hel", "lo" }));
    EXPECT_EQ(Save(*comment), (std::vector<uint8_t> { '!', 0xFE, 3, 'h', 'e', 'l', 2, 'l', 'o', 0 }));
}

namespace {

// Stands in for the images that use a table. Pixels are its image data, the histogram counts how
// often each index is used, and MapImages rewrites pixels through the reverse map that
// optimisation builds. Changed counts how often the table reported a change.
class TestColorMap : public TGIFColorMap {
public:
    std::vector<uint8_t> Pixels;
    std::vector<std::string> Warnings;
    int Changes = 0;
    void Warning(uint8_t, const std::string& message) override { Warnings.push_back(message); }
    void BuildHistogram(TColormapHistogram& h) override
    {
        for (uint8_t p : Pixels)
            ++h[p].Count;
    }
    void MapImages(const TColormapReverse& map) override
    {
        for (uint8_t& p : Pixels)
            p = map[p];
    }
    bool Optimize() override { return DoOptimize(); }
    void Changed() override { ++Changes; }
};

std::vector<uint8_t> Written(const TGIFColorMap& map)
{
    TMemoryStream out;
    map.SaveToStream(out);
    return out.Data();
}

} // namespace

TEST(GifStructure, ColourTables)
{
    TestColorMap map;
    for (TColor c : { RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9) })
        map.Add(c);
    // Three colours are written as four entries, padded with black, because the table size on disk
    // is a power of two.
    EXPECT_EQ(Written(map), (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0 }));
    EXPECT_EQ(map.BitsPerPixel(), 2);

    TestColorMap one;
    one.Add(RGB(9, 9, 9));
    EXPECT_EQ(one.BitsPerPixel(), 1);
    EXPECT_EQ(Written(one), (std::vector<uint8_t> { 9, 9, 9, 0, 0, 0 }));

    TestColorMap big;
    for (int i = 0; i < 129; ++i)
        big.Add(RGB(uint8_t(i), 0, 0));
    // 129 colours need 8 bits, so 256 entries are written.
    EXPECT_EQ(Written(big).size(), 256u * 3);
    EXPECT_EQ(big.Capacity(), 160);
    for (int i = 129; i < 256; ++i)
        big.Add(RGB(uint8_t(i), 1, 0));
    // Once 256 entries are filled, one more raises.
    EXPECT_THROW(big.Add(clWhite), GIFException);

    // Reading outside the table warns and answers entry 0; an empty table raises.
    TestColorMap four;
    for (int i = 0; i < 4; ++i)
        four.Add(RGB(uint8_t(10 + i), 0, 0));
    // Index 300 is out of range. It warns through the Warning hook and falls back to entry 0.
    EXPECT_EQ(four.Colors(300), RGB(10, 0, 0));
    EXPECT_EQ(four.Warnings, std::vector<std::string> { "Invalid color index" });
    TestColorMap empty;
    EXPECT_THROW(empty.Colors(0), GIFException);
    // Index 4 is one past the last entry of a four-entry table.
    EXPECT_THROW(four.Delete(4), GIFException);
}

TEST(GifStructure, IndexOfAndOptimize)
{
    TestColorMap map;
    for (TColor c : { clRed, clGreen, clBlue, clWhite, clBlack, clBlue })
        map.Add(c);
    // Before optimising, IndexOf answers the later of the two blues, which is at index 5.
    EXPECT_EQ(map.IndexOf(clBlue), 5);
    // Green (1) and black (4) are never used, so optimising drops them. Blue at 2 moves to 0, so
    // pixel 0 goes from 2 to 0 and pixel 4 goes from 0 to 1.
    map.Pixels = { 2, 2, 2, 5, 0, 0, 3 };
    EXPECT_TRUE(map.Optimize());
    // By use: 2 (3 pixels), 0 (2), then 5 and 3 (1 each); unused colours go.
    EXPECT_EQ(map.Count(), 4);
    EXPECT_EQ(map.Colors(0), clBlue);
    EXPECT_EQ(map.Colors(1), clRed);
    EXPECT_EQ(map.Pixels[0], 0);
    EXPECT_EQ(map.Pixels[4], 1);
    EXPECT_EQ(map.IndexOf(clBlue), 0) << "an optimized table finds the most used duplicate";

    TestColorMap ordered;
    for (TColor c : { clRed, clGreen, clBlue })
        ordered.Add(c);
    // Blue is unused here, yet the count stays at 3. When the order already matches use, nothing
    // is rewritten and Changed is not called.
    ordered.Pixels = { 0, 0, 0, 1 };
    int changes = ordered.Changes;
    EXPECT_TRUE(ordered.Optimize());
    EXPECT_EQ(ordered.Count(), 3) << "already in order of use: nothing changes";
    EXPECT_EQ(ordered.Changes, changes);
}

TEST(GifStructure, ScanlineArithmeticAndDibWriter)
{
    // 10 pixels of 24 bits is 30 bytes, rounded up to a 32-bit boundary: 32. 10 pixels of 8 bits
    // rounds 10 up to 12.
    EXPECT_EQ(BytesPerScanline(10, 24, 32), 32);
    EXPECT_EQ(BytesPerScanline(10, 8, 32), 12);
    // ColorsToBits gives the fewest bits whose power of two holds the count: 3 colours need 2
    // bits, 129 need 8, and 0 colours need 0.
    EXPECT_EQ(ColorsToBits(0), 0);
    EXPECT_EQ(ColorsToBits(2), 1);
    EXPECT_EQ(ColorsToBits(3), 2);
    EXPECT_EQ(ColorsToBits(129), 8);

    std::vector<TRGBQuad> entries(16);
    for (int i = 0; i < 16; ++i)
        entries[size_t(i)] = TRGBQuad { uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0 };
    TBitmap bitmap;
    {
        // The writer lays out a 3 x 4, 8-bit bitmap file: 14 file-header bytes, 40 info-header
        // bytes and 256 four-byte palette entries (1064). Each 3-byte row is padded to 4 bytes, so
        // 4 rows take 16.
        TDIBWriter writer(bitmap, pf8bit, 3, 4, CreatePalette(entries));
        for (int y = 0; y < 4; ++y)
            std::fill_n(writer.ScanLine(y), 3, uint8_t(y + 1));
        std::vector<uint8_t> file = writer.BitmapFile();
        ASSERT_EQ(file.size(), 14u + 1064 + 4 * 4);
        EXPECT_EQ(file[0], 'B');
        // The pixel offset is 14 + 1064 = 1078, and its low byte is 54, the value this expression
        // also truncates to.
        EXPECT_EQ(file[10], uint8_t(14 + 1064 - 256 * 4));
        EXPECT_EQ(file[14 + 36], 16) << "colours important";
        // Palette entries start at 54 in blue, green, red order, so byte 2 of entry 5 is 3 x 5 =
        // 15. Entry 16 and later are zero padding.
        EXPECT_EQ(file[54 + 4 * 5 + 2], 15) << "red of entry 5";
        EXPECT_EQ(file[54 + 4 * 16], 0);
        // Rows are stored bottom-up, so the first stored row is y = 3, which holds 4.
        EXPECT_EQ(file[14 + 1064], 4) << "row 0 is stored last";
        EXPECT_THROW(writer.ScanLine(4), EInvalidGraphicOperation);
    }
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 1);
    // Pixel value 4 maps to entry 4 = (blue 4, green 8, red 12).
    EXPECT_EQ(bitmap.GetPixel(0, 3), RGB(12, 8, 4));
    // The writer refuses a 4-bit format and a zero width.
    EXPECT_THROW(TDIBWriter(bitmap, pf4bit, 1, 1, nullptr), GIFException);
    EXPECT_THROW(TDIBWriter(bitmap, pf24bit, 0, 1, nullptr), GIFException);
}

TEST(GifStructure, FrameAccessAndPictureSize)
{
    Loaded r = LoadBytes(SmallGif());
    TGifPicture& p = *r.Picture;
    TGIFSubImage* f = p.Frames().Frame(0);
    EXPECT_EQ(f->Pixels(3, 0), 3);
    EXPECT_THROW(f->Pixels(4, 0), GIFException);
    EXPECT_THROW(f->Scanline(2), GIFException);
    // A screen narrower than the 4-pixel frame is refused. Growing the height is allowed.
    EXPECT_THROW(p.SetWidth(3), GIFException);
    EXPECT_EQ(p.Width(), 4) << "a refused size leaves the header";
    p.SetHeight(5);
    EXPECT_EQ(p.Height(), 5);
    TBitmap* composed = p.GetComposedBitmap();
    ASSERT_NE(composed, nullptr);
    // The composed bitmap is kept between calls, so a second call returns the same pointer. An
    // empty picture has none.
    EXPECT_EQ(p.GetComposedBitmap(), composed);
    EXPECT_EQ(TGifPicture().GetComposedBitmap(), nullptr);
    // Saved and read back, the frame and the grown screen stay.
    TMemoryStream saved;
    p.SaveToStream(saved);
    saved.SetPosition(0);
    TGifPicture back;
    back.LoadFromStream(saved);
    EXPECT_EQ(back.Height(), 5);
    ASSERT_EQ(back.Frames().ItemCount(), 1);
    EXPECT_EQ(back.Frames().Frame(0)->Pixels(3, 0), 3);
}

TEST(GifStructure, FramesFromBitmaps)
{
    TBitmap indexed(3, 2, pf8bit);
    // The entries are in blue, green, red order, so entry 0 is red.
    indexed.SetPaletteEntries({ TRGBQuad { 0, 0, 255, 0 }, TRGBQuad { 0, 255, 0, 0 }, TRGBQuad { 255, 0, 0, 0 } });
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            indexed.ScanLine(y)[x] = uint8_t((x + y) % 3);
    TGifPicture picture;
    picture.Assign(&indexed);
    ASSERT_EQ(picture.Frames().ItemCount(), 1);
    TGIFSubImage* f = picture.Frames().Frame(0);
    EXPECT_EQ(std::vector<uint8_t>(f->Data(), f->Data() + 6), (std::vector<uint8_t> { 0, 1, 2, 1, 2, 0 }));
    EXPECT_EQ(f->ColorMap().Colors(0), clRed);
    EXPECT_EQ(picture.Width(), 3) << "the logical screen grows to hold the frame";

    // 24 bits: colours are numbered in order of first use; without reduction 257 colours overflow the table.
    TBitmap rgb(5, 1, pf24bit);
    for (int x = 0; x < 5; ++x)
        rgb.SetPixel(x, 0, std::vector<TColor> { clBlue, clWhite, clBlue, clBlack, clWhite }[size_t(x)]);
    TGifPicture plain;
    plain.ReductionMethod = 0;
    plain.Assign(&rgb);
    TGIFSubImage* g = plain.Frames().Frame(0);
    EXPECT_EQ(std::vector<uint8_t>(g->Data(), g->Data() + 5), (std::vector<uint8_t> { 0, 1, 0, 2, 1 }));
    EXPECT_EQ(g->ColorMap().Count(), 3);
    EXPECT_EQ(g->ColorMap().Colors(2), clBlack);

    // A transparent bitmap: its key colour becomes a new black entry that the frame marks transparent; the
    // table is first sorted by use.
    TBitmap keyed(4, 1, pf24bit);
    for (int x = 0; x < 4; ++x)
        keyed.SetPixel(x, 0, std::vector<TColor> { clLime, clRed, clRed, clLime }[size_t(x)]);
    keyed.SetTransparent(true);
    keyed.SetTransparentMode(tmFixed);
    keyed.SetTransparentColor(clLime);
    TGifPicture masked;
    masked.ReductionMethod = 0;
    masked.Assign(&keyed);
    TGIFSubImage* m = masked.Frames().Frame(0);
    ASSERT_EQ(m->ColorMap().Count(), 3);
    ASSERT_TRUE(m->Transparent());
    ASSERT_NE(m->GraphicControlExtension(), nullptr);
    EXPECT_EQ(m->GraphicControlExtension()->TransparentColorIndex(), 2);
    EXPECT_EQ(std::vector<uint8_t>(m->Data(), m->Data() + 4), (std::vector<uint8_t> { 2, 0, 0, 2 }));
    EXPECT_EQ(m->ColorMap().Colors(2), clBlack);

    TBitmap many(257, 1, pf24bit);
    for (int x = 0; x < 257; ++x)
        many.SetPixel(x, 0, RGB(uint8_t(x), uint8_t(x >> 8), 9));
    TGifPicture overflow;
    overflow.ReductionMethod = 0;
    try {
        overflow.Assign(&many);
        ADD_FAILURE() << "257 colours fit";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Color table overflow");
    }
    // The default method maps to the web palette first: red (x + 3) div 51, green and blue 0.
    TGifPicture reduced;
    reduced.Assign(&many);
    TGIFSubImage* r = reduced.Frames().Frame(0);
    ASSERT_EQ(r->Width(), 257);
    for (int x = 0; x < 257; ++x)
        ASSERT_EQ(r->Data()[x], x < 256 ? 36 * ((x + 3) / 51) : 0) << x;
    EXPECT_EQ(r->ColorMap().Colors(36), RGB(51, 0, 0));
    EXPECT_EQ(r->ColorMap().Colors(180), RGB(255, 0, 0));
}

TEST(GifStructure, TransparencyMask)
{
    // The small frame holds the indexes 0 to 3; a transparent index that no pixel uses gives no mask.
    for (int index : { 3, 7 }) {
        // Packed value 1 sets the transparent flag. The frame's pixels are 0 1 2 3 / 3 2 1 0, so
        // index 3 is used and index 7 is not.
        Loaded r = LoadBytes(WithExtensions({ '!', 0xF9, 4, 1, 0, 0, uint8_t(index), 0 }));
        TGIFSubImage* f = r.Picture->Frames().Frame(0);
        ASSERT_TRUE(f->Transparent());
        EXPECT_EQ(f->HasMask(), index == 3) << index;
        if (index == 3) {
            EXPECT_EQ(f->Mask()->GetPixel(3, 0), clWhite) << "transparent pixels keep the target";
            EXPECT_EQ(f->Mask()->GetPixel(0, 0), clBlack);
            TBitmap target(4, 2, pf24bit);
            target.Canvas().Brush.Color = clYellow;
            target.Canvas().FillRect(target.Canvas().ClipRect());
            f->Draw(target.Canvas(), target.Canvas().ClipRect(), true, false);
            EXPECT_EQ(target.GetPixel(3, 0), clYellow);
            // The small file has no local table, so a zero Count means the colour comes from the
            // global table's entry 0.
            EXPECT_EQ(target.GetPixel(0, 0), f->ColorMap().Count() ? clBlack : r.Picture->Header().ColorMap.Colors(0));
        }
    }
}

TEST(GifStructure, HeaderWriting)
{
    // A global table cut to 3 colours and a 256-colour local table: size field 1, four global entries (the last
    // black), colour resolution from the deeper local table, and "87a" for a frame without extensions.
    Loaded r = LoadBytes(WithLocalTable256());
    ASSERT_EQ(r.Error, "");
    // Deleting entry 3 leaves three global colours. These are written with size field 1, which
    // means four entries, the last one black.
    r.Picture->Header().ColorMap.Delete(3);
    // Bytes 6 to 9 hold the 4 x 2 screen size. 0xF1 combines the global-table flag, a colour
    // resolution of 7 taken from the 256-entry local table, and size field 1. Background and
    // aspect are both 0.
    std::vector<uint8_t> expected = { 'G', 'I', 'F', '8', '7', 'a', 4, 0, 2, 0, 0xF1, 0, 0 };
    std::vector<uint8_t> ramp = RampMap(4);
    expected.insert(expected.end(), ramp.begin(), ramp.begin() + 9);
    expected.insert(expected.end(), { 0, 0, 0 });
    EXPECT_EQ(Save(r.Picture->Header()), expected);

    Loaded with = LoadBytes(WithExtensions({ '!', 0xFE, 1, 'c', 0 }));
    EXPECT_EQ(Save(with.Picture->Header())[4], '9') << "a frame with an extension needs 89a";
    TGifPicture empty;
    // The version is chosen from the frames, so a picture with none has nothing to write and
    // raises.
    EXPECT_THROW(Save(empty.Header()), GIFException) << "no frames: no version to write";
}
