// Writing GIF files: round trips read back by giflib, gifbuild and Pillow; the two coders' edge cases;
// animations built frame by frame; frames at the limits of the format.
#include "AllFormats.h"
#include "GifCodec.h"
#include "GifFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <sstream>

using namespace giftest;

namespace {

using Bytes = std::vector<uint8_t>;

// Sets the compression on the picture itself before writing, so the picture keeps that setting
// after the call. The returned bytes are the whole file as written to a memory stream.
Bytes SaveGif(TGifPicture& picture, TGifCompression compression)
{
    picture.Compression = compression;
    TMemoryStream stream;
    picture.SaveToStream(stream);
    return stream.Data();
}

// Reads a whole file from bytes through a memory stream. Any exception the reader throws passes to
// the caller.
std::unique_ptr<TGifPicture> LoadGif(const Bytes& bytes)
{
    auto picture = std::make_unique<TGifPicture>();
    TMemoryStream stream(bytes.data(), bytes.size());
    picture->LoadFromStream(stream);
    return picture;
}

// giflib's reading of a file; "giflib: ..." when it refuses it.
std::string Giflib(const std::string& file)
{
    // A non-zero exit keeps giflib's output but adds a prefix to it, so a refused file never
    // compares equal to an accepted one that printed the same text.
    kvtest::RunResult r = kvtest::Run(std::string(GIFLIB_DUMP) + " " + kvtest::Quote(file));
    return r.ExitCode == 0 ? r.Output : "giflib: " + r.Output;
}

// Splits at newlines with getline, so the lines lose their newline characters and a trailing
// newline adds no empty last line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The writer drops the interlace flag of frames that carry a local table.
std::string WithoutLocalInterlace(const std::string& dump)
{
    std::vector<std::string> lines = Lines(dump);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // A "frame " line whose next line does not start with "map 0" gets its last character set
        // to '0', so the reference dump of the original shows the flag the way the writer leaves
        // it. A frame line that ends the dump is kept as it is.
        if (line.rfind("frame ", 0) == 0 && i + 1 < lines.size() && lines[i + 1].rfind("map 0", 0) != 0)
            line.back() = '0';
        out += line + "\n";
    }
    return out;
}

// The extension blocks in gifbuild's text form, in file order.
std::string Extensions(const std::string& file)
{
    // Runs gifbuild in dump mode. When gifbuild fails, its prefixed output is returned in place of
    // the extension list.
    kvtest::RunResult r = kvtest::Run("gifbuild -d " + kvtest::Quote(file));
    if (r.ExitCode != 0)
        return "gifbuild: " + r.Output;
    std::string out;
    // inMap and pixelRows drop three kinds of lines: a colour map's lines through its "end", the h
    // pixel rows after "image bits W by H", and comment, screen, pixel aspect and image lines.
    // Only the extension blocks are left.
    bool inMap = false;
    int pixelRows = 0;
    for (const std::string& line : Lines(r.Output)) {
        if (pixelRows > 0) {
            --pixelRows;
        } else if (inMap) {
            // The "end" line clears the state and is itself dropped.
            inMap = line != "end";
        } else if (line == "screen map" || line == "image map") {
            inMap = true;
        } else if (line.rfind("image bits ", 0) == 0) {
            int w = 0, h = 0;
            // If the line does not match the pattern, h stays 0 and no rows are skipped.
            std::sscanf(line.c_str(), "image bits %d by %d", &w, &h);
            pixelRows = h;
        } else if (!line.empty() && line[0] != '#' && line.rfind("screen ", 0) != 0
            && line.rfind("pixel aspect", 0) != 0 && line.rfind("image ", 0) != 0) {
            out += line + "\n";
        }
    }
    return out;
}

// Pillow's composed frames of each file, as digests.
std::map<std::string, std::string> PillowFrames(const std::vector<std::string>& files)
{
    // All files go to one interpreter run, so the start-up cost is paid once.
    std::string command = kvtest::Python() + " " + kvtest::Quote(GIF_ORACLE) + " frames";
    for (const std::string& f : files)
        command += " " + kvtest::Quote(f);
    kvtest::RunResult r = kvtest::Run(command);
    // EXPECT rather than ASSERT, so the lines already printed are still parsed. A file with no
    // line then fails the caller's lookup.
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    std::map<std::string, std::string> frames;
    for (const std::string& line : Lines(r.Output)) {
        size_t space = line.find(' ');
        // Each line is "path digest" and is split at its first space. A later line with the same
        // path overwrites the earlier one.
        if (space != std::string::npos)
            frames[line.substr(0, space)] = line.substr(space + 1);
    }
    return frames;
}

struct GifFile {
    std::string Name;
    Bytes Data;
};

// Every file the decoding tests build, the fuzzing seeds, and Pillow's files.
std::vector<GifFile> RoundTripFiles(const kvtest::TempDir& dir)
{
    // The names only label each case in traces. For seeds, the name is the part after the last
    // slash.
    std::vector<GifFile> files;
    for (const OracleCase& c : OracleCases())
        files.push_back({ c.Name, WriteGif(c.Spec) });
    for (const std::string& seed : kvtest::ListFiles(KV_GIF_SEEDS, ".gif"))
        files.push_back({ seed.substr(seed.rfind('/') + 1), kvtest::ReadFile(seed) });
    // MakePillowGifs writes its files into dir, so the reads just below depend on dir still
    // existing.
    MakePillowGifs(dir);
    for (const char* name : { "still.gif", "anim.gif" })
        files.push_back({ std::string("pillow ") + name, kvtest::ReadFile(dir.File(name)) });
    return files;
}

TEST(GifWrite, RoundTripsReadTheSameInGiflibGifbuildAndPillow)
{
    kvtest::TempDir dir;
    std::vector<GifFile> files = RoundTripFiles(dir);
    // Stops here if building the files already recorded a failure, since the comparisons below
    // would only repeat it.
    ASSERT_FALSE(HasFailure());
    std::vector<std::pair<std::string, std::string>> pillowPairs;
    int n = 0;
    // Each source is decoded once. Its giflib and gifbuild readings serve as the reference for
    // both rewritten copies.
    for (const GifFile& file : files) {
        const std::string original = dir.File("in" + std::to_string(n) + ".gif");
        kvtest::WriteFile(original, file.Data);
        auto picture = LoadGif(file.Data);
        const std::string frames = WithoutLocalInterlace(Giflib(original));
        const std::string extensions = Extensions(original);
        for (TGifCompression compression : { gcLZW, gcRLE }) {
            SCOPED_TRACE(file.Name + (compression == gcLZW ? " LZW" : " RLE"));
            // Each name holds the file index plus l or r for the coder, so both copies of every
            // source stay on disk for the batched Pillow run.
            const std::string copy = dir.File("out" + std::to_string(n) + (compression == gcLZW ? "l" : "r") + ".gif");
            kvtest::WriteFile(copy, SaveGif(*picture, compression));
            EXPECT_EQ(Giflib(copy), frames);
            EXPECT_EQ(Extensions(copy), extensions);
            pillowPairs.emplace_back(original, copy);
        }
        ++n;
    }
    // Originals and copies go into a single Pillow run. Each copy's composed frames must equal
    // those of its original.
    std::vector<std::string> all;
    for (const auto& [a, b] : pillowPairs) {
        all.push_back(a);
        all.push_back(b);
    }
    std::map<std::string, std::string> frames = PillowFrames(all);
    for (const auto& [a, b] : pillowPairs) {
        // ASSERT stops at the first file Pillow did not report, because indexing the map would
        // otherwise insert an empty entry.
        ASSERT_TRUE(frames.count(a) && frames.count(b)) << a;
        EXPECT_EQ(frames[b], frames[a]) << b;
    }
}

TEST(GifWrite, PixelsBeyondTheColourTableAreRefused)
{
    // A local table of 3 colours is written as 4 entries, but a pixel of 3 is not one of its colours.
    GifSpec g = OneFrame(Frame(4, 2, 2), 2);
    g.Frames[0].LocalMap = RampMap(4);
    g.Frames[0].Pixels = { 0, 1, 2, 3, 2, 1, 0, 0 };
    auto picture = LoadGif(WriteGif(g));
    // Only the loaded picture's local table loses entry 3. The pixels still hold the value 3, and
    // both coders must refuse it with the same message.
    picture->Frames().Frame(0)->ColorMap().Delete(3);
    for (TGifCompression compression : { gcLZW, gcRLE }) {
        // Each coder is tried separately. A save that returns normally records a failure rather
        // than leaving the loop.
        try {
            SaveGif(*picture, compression);
            ADD_FAILURE() << "saved";
        } catch (const GIFException& e) {
            EXPECT_EQ(e.Message(), "Color not in color table");
        }
    }
}

// ---- the coders ----

// A picture of one frame over a global grey ramp of 2^bits colours.
std::unique_ptr<TGifPicture> OneFramePicture(int width, int height, int bits, const Bytes& pixels, bool interlaced)
{
    auto picture = std::make_unique<TGifPicture>();
    // The ramp has 2^bits entries, for example 8 colours for bits 3, so every pixel value must
    // stay below 2^bits.
    const Bytes ramp = RampMap(1 << bits);
    for (size_t i = 0; i < ramp.size(); i += 3)
        picture->Header().ColorMap.Add(RGB(ramp[i], ramp[i + 1], ramp[i + 2]));
    auto frame = std::make_unique<TGIFSubImage>(picture.get());
    frame->SetBoundsRect(0, 0, width, height);
    // Copies pixels.size() bytes into the frame's buffer. The pixels must therefore be row-major
    // and hold no more than width*height values.
    std::copy(pixels.begin(), pixels.end(), frame->Data());
    frame->SetInterlaced(interlaced);
    // AddFrame takes the raw pointer, so ownership passes to the picture once it is released.
    picture->AddFrame(frame.release());
    return picture;
}

// The image data of a picture of one frame without extensions: the code size byte and the sub-blocks.
struct ImageData {
    // Stays -1 when the file is too short to reach the code size byte.
    int CodeSize = -1;
    std::vector<int> BlockSizes;
    // The sum of all sub-block lengths, which is the length of the code stream.
    size_t CodeBytes = 0;
    // True only when the zero block is followed directly by the trailer and nothing comes after
    // it.
    bool Terminated = false;
};

ImageData ParseImageData(const Bytes& file)
{
    ImageData d;
    // The 6-byte signature and the 7-byte logical screen descriptor come first. Byte 10 is the
    // screen's packed field.
    size_t at = 13;
    // When the global table flag is set, the table holds 2^(N+1) RGB entries for size field N. For
    // N = 2 that is 3 << 3 = 24 bytes.
    if (file.size() > 10 && (file[10] & 0x80))
        at += size_t(3) << ((file[10] & 7) + 1);
    at += 10; // descriptor; the frames here have no local table
    if (at >= file.size())
        return d;
    d.CodeSize = file[at++];
    // Walks the sub-blocks by their length bytes. A length that runs past the end of the file just
    // ends the walk.
    while (at < file.size() && file[at] != 0) {
        d.BlockSizes.push_back(file[at]);
        d.CodeBytes += file[at];
        at += size_t(file[at]) + 1;
    }
    d.Terminated = at < file.size() && file[at] == 0 && at + 2 == file.size() && file[at + 1] == ';';
    return d;
}

// Every pair of 8-bit values exactly once, so that no string of the coder is ever found again.
Bytes EveryPairOnce()
{
    Bytes seq { 0 };
    // nextOf[v] is the next target from v not yet used, so each of the 256*256 edges, loops
    // included, is taken once.
    std::vector<int> nextOf(256, 0);
    // Hierholzer's walk over the complete graph with loops, from node 0.
    std::vector<int> stack { 0 }, path;
    // A node with no edges left moves from the stack to the path. The reversed path is a circuit
    // of 65536 edges from 0 back to 0, so it holds 65537 values, and each ordered pair of bytes
    // appears exactly once as neighbours.
    while (!stack.empty()) {
        int v = stack.back();
        if (nextOf[size_t(v)] < 256) {
            stack.push_back(nextOf[size_t(v)]++);
        } else {
            path.push_back(v);
            stack.pop_back();
        }
    }
    return Bytes(path.rbegin(), path.rend());
}

// The LZW string table of the original design: 8009 slots, probe h -> 2h mod 8009 (0 -> 8008). The probe
// visits only 4004 slots, so once those hold strings, a lookup of a new string that hashes there never ends.
class CyclingHashModel {
public:
    static constexpr int Size = 8009;
    CyclingHashModel()
        : FSlots(Size, -1)
    {
        // Doubles from 1 modulo Size until a value repeats. Size is odd, so doubling can be undone
        // and the walk returns to 1. The set is therefore closed under the probe step, and a key
        // that hashes into it never leaves it.
        for (int s = 1; FCycle.insert(s).second; s = s * 2 % Size) {
        }
    }
    static int Hash(uint32_t key) { return int(((key >> 4) ^ key) % Size); }
    bool InCycle(uint32_t key) const { return FCycle.count(Hash(key)) != 0; }
    // False when the probe would never end.
    bool Probe(uint32_t key, bool insert)
    {
        int s = Hash(key);
        // Tries Size + 1 slots. A probe that has met neither a free slot nor its key by then is
        // treated as endless.
        for (int steps = 0; steps <= Size; ++steps) {
            if (FSlots[size_t(s)] < 0) {
                if (insert)
                    FSlots[size_t(s)] = int64_t(key);
                return true;
            }
            if (FSlots[size_t(s)] == int64_t(key))
                return true;
            // The step doubles modulo Size. Slot 0 is sent to Size - 1 because doubling would keep
            // it at 0.
            s = s == 0 ? Size - 1 : (2 * s >= Size ? 2 * s - Size : 2 * s);
        }
        return false;
    }

private:
    // -1 marks a free slot. int64_t holds every uint32_t key as well as that marker.
    std::vector<int64_t> FSlots;
    std::set<int> FCycle;
};

// An 8-colour row that fills the cycle before the table clears: at each step a pixel whose new string hashes
// into the cycle, else one that extends a known string. The row ends at the pixel whose lookup would spin.
Bytes HashCycleRow(bool& wouldHang)
{
    CyclingHashModel model;
    std::map<uint32_t, int> strings;
    // With 8 colours the clear and end codes are 8 and 9, so the first free code is 10.
    int freeCode = 10;
    Bytes pixels { 0 };
    int prefix = 0;
    wouldHang = false;
    // Stops at 40000 pixels or just before the table's last code, so the row ends before the coder
    // would need a clear.
    while (pixels.size() < 40000 && freeCode < 4095) {
        int choice = -1;
        std::vector<int> known;
        // Scans colours 0 to 7 in order. Known extensions are kept as fallbacks, and the first
        // unknown one whose hash lies in the cycle is taken at once.
        for (int c = 0; c < 8 && choice < 0; ++c) {
            uint32_t key = uint32_t(prefix) << 8 | uint32_t(c);
            if (strings.count(key))
                known.push_back(c);
            else if (model.InCycle(key))
                choice = c;
        }
        if (choice < 0)
            choice = known.empty() ? int(pixels.size() % 8) : known[pixels.size() % known.size()];
        pixels.push_back(uint8_t(choice));
        uint32_t key = uint32_t(prefix) << 8 | uint32_t(choice);
        auto found = strings.find(key);
        // A known string only lengthens the current prefix and adds no table entry, as in the
        // coder.
        if (found != strings.end()) {
            prefix = found->second;
            continue;
        }
        // A lookup that would spin sets wouldHang. That pixel is already in the row, so the row
        // ends exactly at it.
        if (!model.Probe(key, false)) {
            wouldHang = true;
            break;
        }
        prefix = choice;
        // Otherwise the new string takes a slot and the next free code, and the prefix restarts
        // from the single pixel, as in the coder.
        model.Probe(key, true);
        strings[key] = freeCode++;
    }
    return pixels;
}

struct CoderCase {
    std::string Name;
    int Width, Height, Bits;
    Bytes Pixels;
    bool Interlaced = false;
    // A look at the image data as written, for the coder it names (both when empty).
    std::function<void(const ImageData&, TGifCompression)> Check;
};

std::vector<CoderCase> CoderCases()
{
    std::vector<CoderCase> cases;
    // One bit per pixel still gives code size 2.
    cases.push_back({ "1-bit frame", 7, 3, 1, PatternPixels(7, 3, 1), false,
        [](const ImageData& d, TGifCompression) { EXPECT_EQ(d.CodeSize, 2); } });
    Bytes pairs = EveryPairOnce();
    // An EXPECT inside the builder reports a wrong circuit length but still builds the case.
    EXPECT_EQ(pairs.size(), 65537u);
    // Cutting the circuit to 65536 values exactly fills the 256 x 256 frame.
    pairs.resize(256 * 256);
    cases.push_back({ "pairs never repeat", 256, 256, 8, pairs, false, nullptr });
    // Heights 1 to 9 make the four interlace passes start and stop at partial or empty groups of 8
    // rows.
    for (int h = 1; h <= 9; ++h)
        cases.push_back({ "interlaced height " + std::to_string(h), 5, h, 3, PatternPixels(5, h, 3, uint32_t(h)), true,
            nullptr });
    // A run of 1000 equal pixels must code to fewer than 100 bytes, since each repeat lengthens
    // the string found.
    cases.push_back({ "a run of 1000", 1000, 1, 3, Bytes(1000, 5), false,
        [](const ImageData& d, TGifCompression) { EXPECT_LT(d.CodeBytes, 100u); } });
    {
        bool wouldHang = false;
        Bytes row = HashCycleRow(wouldHang);
        EXPECT_TRUE(wouldHang) << "the crafted row does not fill the probe cycle";
        // The row is one pixel high and as wide as the walk turned out.
        cases.push_back({ "strings that fill one probe cycle", int(row.size()), 1, 3, row, false, nullptr });
    }
    return cases;
}

TEST(GifWrite, CoderCasesDecodeToTheirPixels)
{
    for (const CoderCase& c : CoderCases()) {
        for (TGifCompression compression : { gcLZW, gcRLE }) {
            SCOPED_TRACE(c.Name + (compression == gcLZW ? " LZW" : " RLE"));
            auto picture = OneFramePicture(c.Width, c.Height, c.Bits, c.Pixels, c.Interlaced);
            // A coder that spins never returns: the test gives up on it instead of waiting for the time-out.
            auto saving = std::async(std::launch::async, [&] { return SaveGif(*picture, compression); });
            // Waits up to 60 seconds for the coder to finish.
            if (saving.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                ADD_FAILURE() << "the coder did not finish";
                // std::_Exit ends the process at once. Without it, the future returned by
                // std::async would block in its destructor, waiting on the spinning thread.
                std::_Exit(1);
            }
            Bytes file = saving.get();
            ImageData data = ParseImageData(file);
            // The code size is the table's bit count but never below 2, so the 1-bit case expects
            // 2.
            EXPECT_EQ(data.CodeSize, std::max(c.Bits, 2));
            EXPECT_TRUE(data.Terminated);
            // Every sub-block except the last must be full at 255 bytes.
            for (size_t i = 0; i + 1 < data.BlockSizes.size(); ++i)
                ASSERT_EQ(data.BlockSizes[i], 255) << "only the last sub-block is short";
            if (c.Check)
                c.Check(data, compression);
            // The descriptor's packed byte lies 9 bytes into the descriptor, after the 13 header
            // bytes and a global table of 2^Bits entries. For Bits 3 that is byte 13 + 24 + 9 =
            // 46. Its 0x40 bit is the interlace flag.
            EXPECT_EQ((file[13 + (size_t(3) << c.Bits) + 9] & 0x40) != 0, c.Interlaced);

            kvtest::TempDir dir;
            kvtest::WriteFile(dir.File("c.gif"), file);
            auto back = LoadGif(file);
            ASSERT_EQ(back->Frames().ItemCount(), 1);
            // Compares only the first Pixels.size() bytes of the frame's buffer.
            EXPECT_EQ(Bytes(back->Frames().Frame(0)->Data(), back->Frames().Frame(0)->Data() + c.Pixels.size()),
                c.Pixels);
            std::string dump = Giflib(dir.File("c.gif"));
            // giflib prints the values after the word "pixels", each preceded by a space, with a
            // single newline at the end.
            std::string pixels = dump.substr(dump.find("pixels") + 6);
            std::string expected;
            for (uint8_t p : c.Pixels)
                expected += " " + std::to_string(p);
            EXPECT_EQ(pixels, expected + "\n");
        }
    }
}

TEST(GifWrite, ExactlyFullSubBlocksEndWithOneZero)
{
    // Noise frames of growing width until one codes to exactly 255 bytes: one full sub-block, then the 0 byte.
    bool found = false;
    // Tries seeds 1 to 19 and widths 150 to 399 until one frame's code stream is exactly 255 bytes
    // long. Both loops stop at the first hit.
    for (uint32_t seed = 1; seed < 20 && !found; ++seed) {
        for (int width = 150; width < 400 && !found; ++width) {
            Bytes pixels(static_cast<size_t>(width));
            uint32_t s = seed;
            for (uint8_t& p : pixels) {
                s = s * 1664525u + 1013904223u;
                // The top byte of each step of a linear congruential generator gives noise pixels
                // with few repeated strings.
                p = uint8_t(s >> 24);
            }
            auto picture = OneFramePicture(width, 1, 8, pixels, false);
            Bytes file = SaveGif(*picture, gcLZW);
            ImageData data = ParseImageData(file);
            if (data.CodeBytes != 255)
                continue;
            found = true;
            // A single full block is expected, with no empty-length block before the terminator.
            EXPECT_EQ(data.BlockSizes, std::vector<int> { 255 });
            EXPECT_TRUE(data.Terminated);
            kvtest::TempDir dir;
            kvtest::WriteFile(dir.File("f.gif"), file);
            // An accepted file's dump starts with "screen", while a refused one starts with
            // "giflib: ".
            EXPECT_EQ(Giflib(dir.File("f.gif")).rfind("screen", 0), 0u) << Giflib(dir.File("f.gif"));
        }
    }
    EXPECT_TRUE(found);
}

TEST(GifWrite, TheSubBlockStreamOnlyWrites)
{
    TMemoryStream target;
    TGIFWriter writer(target);
    uint8_t b = 0;
    // Each read or positioning call must throw the same message.
    for (auto operation : std::vector<std::function<void()>> { [&] { writer.Read(&b, 1); },
             [&] { writer.Seek(0, soBeginning); }, [&] { writer.Position(); }, [&] { writer.Size(); } }) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid stream operation");
        }
    }
    TGIFStream base(target);
    // The base stream refuses Write as well.
    EXPECT_THROW(base.Write(&b, 1), Exception);
    // Nothing held, nothing written; a partial block goes out on Flush.
    writer.Flush();
    // A Flush with nothing held writes nothing at all.
    EXPECT_EQ(target.Size(), 0);
    writer.Write("abc", 3);
    writer.Flush();
    // Flush writes the held bytes as one sub-block, a length of 3 followed by the data, without a
    // terminating zero.
    EXPECT_EQ(target.Data(), (Bytes { 3, 'a', 'b', 'c' }));
}

// ---- reduced pictures ----

TEST(GifWrite, ReducedPngSuiteReadsBackInGiflibAndPillow)
{
    const std::string corpus = kvtest::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "the shared corpus is absent";
    std::vector<std::string> pngs = kvtest::ListFiles(corpus + "/pngsuite", ".png");
    ASSERT_FALSE(pngs.empty());
    RegisterAllFormats();
    kvtest::TempDir dir;
    std::string listing;
    std::map<std::string, std::string> expected;
    int written = 0;
    for (const std::string& png : pngs) {
        TPicture source;
        try {
            source.LoadFromFile(png);
        } catch (const Exception&) {
            continue; // the suite's broken files
        }
        // Each source is drawn onto a 24-bit bitmap, so every reduction starts from full-colour
        // pixels.
        TBitmap black(source.Width(), source.Height(), pf24bit);
        black.Canvas().Draw(0, 0, source.Graphic());
        // Each source is reduced by octree and by the default method, once for every dither kind
        // from 0 through dtBurkes.
        for (uint8_t method : { uint8_t(rcOctree), DefaultReductionMethod }) {
            for (int kind = 0; kind <= dtBurkes; ++kind) {
                const std::string name = png.substr(png.rfind('/') + 1) + "." + std::to_string(method) + "."
                    + std::to_string(kind);
                SCOPED_TRACE(name);
                TGifPicture picture;
                picture.ReductionMethod = method;
                picture.DitherMode = uint8_t(kind);
                picture.Assign(&black);
                const std::string gif = dir.File(name + ".gif");
                // Odd dither kinds are written with RLE and even ones with LZW, so both coders see
                // every reduction method.
                kvtest::WriteFile(gif, SaveGif(picture, kind % 2 ? gcRLE : gcLZW));
                // The dump of the in-memory picture is the reference that giflib's reading of the
                // file must match.
                expected[gif] = DumpOurs(picture);
                TGIFSubImage* frame = picture.Frames().Frame(0);
                // The frame's index bytes and its palette, at 3 bytes per colour, are written
                // beside each file for Pillow to compare with its own decoding.
                kvtest::WriteFile(dir.File(name + ".idx"), Bytes(frame->Data(), frame->Data() + frame->DataSize()));
                const TGIFColor* table = frame->ColorMap().Data();
                kvtest::WriteFile(dir.File(name + ".pal"),
                    Bytes(reinterpret_cast<const uint8_t*>(table),
                        reinterpret_cast<const uint8_t*>(table) + 3 * frame->ColorMap().Count()));
                // One listing line per file: the gif, then its indexes, then its palette.
                listing += gif + " " + dir.File(name + ".idx") + " " + dir.File(name + ".pal") + "\n";
                ++written;
            }
        }
    }
    // More than 100 outputs shows that most of the suite actually loaded.
    ASSERT_GT(written, 100);
    // One giflib run reads them all: each dump follows its "file NAME" line.
    std::string command = GIFLIB_DUMP;
    for (const auto& [gif, dump] : expected)
        command += " " + kvtest::Quote(gif);
    kvtest::RunResult giflib = kvtest::Run(command);
    ASSERT_EQ(giflib.ExitCode, 0) << giflib.Output.substr(0, 1000);
    std::map<std::string, std::string> dumps;
    std::string current;
    // Any lines before the first "file " line are gathered under an empty name.
    for (const std::string& line : Lines(giflib.Output)) {
        if (line.rfind("file ", 0) == 0)
            current = line.substr(5);
        else
            dumps[current] += line + "\n";
    }
    for (const auto& [gif, dump] : expected)
        EXPECT_EQ(dumps[gif], dump) << gif;
    kvtest::WriteFile(dir.File("list"), Bytes(listing.begin(), listing.end()));
    kvtest::RunResult pil = kvtest::Run(
        kvtest::Python() + " " + kvtest::Quote(GIF_ORACLE) + " indexes " + kvtest::Quote(dir.File("list")));
    ASSERT_EQ(pil.ExitCode, 0) << pil.Output;
    for (const std::string& line : Lines(pil.Output))
        EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
    // Pillow must print one "ok " line per written file, so a missing line fails this count.
    EXPECT_EQ(Lines(pil.Output).size(), size_t(written));
}

// ---- animations ----

std::unique_ptr<TBitmap> Solid(int w, int h, TColor color, TColor spot)
{
    auto b = std::make_unique<TBitmap>(w, h, pf8bit);
    // The palette has two entries: index 0 is the fill and index 1 is the spot.
    b->SetPaletteEntries({ ColorToQuad(color), ColorToQuad(spot) });
    for (int y = 0; y < h; ++y)
        std::fill(b->ScanLine(y), b->ScanLine(y) + w, 0);
    // A single spot pixel sits at the centre, for example (6, 4) in a 12 x 8 frame.
    b->ScanLine(h / 2)[w / 2] = 1;
    return b;
}

TEST(GifWrite, AnimationsFromBitmapsReadBackInPillowAndImageMagick)
{
    TGifPicture picture;
    struct FrameSpecLite {
        TColor Color;
        int Delay;
        TGifDisposal Disposal;
        bool Transparent;
    };
    const FrameSpecLite specs[] = { { clRed, 10, dsKeep, false }, { clLime, 25, dsBackground, true },
        { clBlue, 40, dsPrevious, true } };
    for (const FrameSpecLite& s : specs) {
        // AddFrame returns the new frame's index. The bitmap only lives until the end of this
        // statement.
        int index = picture.AddFrame(Solid(12, 8, s.Color, clYellow).get());
        TGIFSubImage* frame = picture.Frames().Frame(index);
        auto gce = std::make_unique<TGIFGraphicControlExtension>(frame);
        gce->SetDelay(uint16_t(s.Delay));
        gce->SetDisposal(s.Disposal);
        if (s.Transparent) {
            gce->SetTransparent(true);
            // Index 1 is Solid's spot colour, so in these frames the centre pixel is transparent.
            gce->SetTransparentColorIndex(1);
        }
        frame->Extensions().Add(std::move(gce));
    }
    // The loop extension is attached to frame 0 only.
    auto loop = std::make_unique<TGIFAppExtNSLoop>(picture.Frames().Frame(0));
    loop->Loops = 3;
    picture.Frames().Frame(0)->Extensions().Add(std::move(loop));

    kvtest::TempDir dir;
    const std::string file = dir.File("anim.gif");
    for (TGifCompression compression : { gcLZW, gcRLE }) {
        SCOPED_TRACE(compression == gcLZW ? "LZW" : "RLE");
        kvtest::WriteFile(file, SaveGif(picture, compression));
        kvtest::RunResult pil
            = kvtest::Run(kvtest::Python() + " " + kvtest::Quote(GIF_ORACLE) + " info " + kvtest::Quote(file));
        ASSERT_EQ(pil.ExitCode, 0) << pil.Output;
        // duration in ms, loop, transparency, disposal; Pillow keeps a loop count and a transparency it has seen.
        EXPECT_EQ(pil.Output, "100 3 - 1\n250 3 1 2\n400 3 1 3\n");
        kvtest::RunResult im = kvtest::Run("identify -format \"%T %D %g\\n\" " + kvtest::Quote(file));
        ASSERT_EQ(im.ExitCode, 0) << im.Output;
        // Delays are in hundredths of a second, so 10, 25 and 40 appear here as they are and as
        // 100, 250 and 400 ms in Pillow's lines.
        EXPECT_EQ(im.Output, "10 None 12x8+0+0\n25 Background 12x8+0+0\n40 Previous 12x8+0+0\n");
    }
}

// ---- frames at the format's limits (run under the sanitizers) ----

TEST(GifWrite, FramesAtTheLimits)
{
    struct Case {
        const char* Name;
        int Left, Top, Width, Height;
    };
    // 65535 is the largest value a 16-bit width or height field can hold. The third case places a
    // 9 x 7 frame at 30, 20.
    for (auto c : { Case { "1 x 65535", 0, 0, 1, 65535 }, Case { "65535 x 1", 0, 0, 65535, 1 },
             Case { "past the screen", 30, 20, 9, 7 } }) {
        SCOPED_TRACE(c.Name);
        Bytes pixels = PatternPixels(c.Width, c.Height, 4);
        auto picture = OneFramePicture(c.Width, c.Height, 4, pixels, false);
        TGIFSubImage* frame = picture->Frames().Frame(0);
        frame->SetLeft(c.Left);
        frame->SetTop(c.Top);
        // For the "past the screen" case, the width becomes 30 + 9 = 39.
        EXPECT_EQ(picture->Width(), c.Left + c.Width) << "the screen grows to hold the frame";
        for (TGifCompression compression : { gcLZW, gcRLE }) {
            auto back = LoadGif(SaveGif(*picture, compression));
            ASSERT_EQ(back->Frames().ItemCount(), 1);
            TGIFSubImage* f = back->Frames().Frame(0);
            EXPECT_EQ(f->BoundsRect(), Rect(c.Left, c.Top, c.Left + c.Width, c.Top + c.Height));
            EXPECT_EQ(Bytes(f->Data(), f->Data() + pixels.size()), pixels);
        }
    }
    // A frame past the logical screen as a file gives it: written as it stands, read back the same.
    GifSpec g = OneFrame(Frame(6, 5, 3), 3);
    // The file's screen is 4 x 3, while the 6 x 5 frame at left 2 reaches column 8.
    g.Width = 4;
    g.Height = 3;
    g.Frames[0].Left = 2;
    auto outside = LoadGif(WriteGif(g));
    auto back = LoadGif(SaveGif(*outside, gcLZW));
    // After a reload and rewrite the screen keeps the file's width of 4; it does not grow to 8.
    EXPECT_EQ(back->Width(), 4);
    EXPECT_EQ(back->Frames().Frame(0)->BoundsRect(), Rect(2, 0, 8, 5));

    // A zero-size frame writes only its extensions; a picture without frames has no version to write.
    TGifPicture zero;
    zero.Header().ColorMap.Add(clRed);
    auto empty = std::make_unique<TGIFSubImage>(&zero);
    empty->Extensions().Add(std::make_unique<TGIFCommentExtension>(empty.get()));
    // The comment extension is the frame's only content, and the frame has no size.
    static_cast<TGIFCommentExtension*>(empty->Extensions().Items(0))->Text = { "only a comment" };
    zero.AddFrame(empty.release());
    Bytes written = SaveGif(zero, gcLZW);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "GIF89a");
    EXPECT_EQ(written[written.size() - 1], ';');
    EXPECT_EQ(std::count(written.begin(), written.end(), ','), 0) << "no image descriptor";
    TGifPicture none;
    try {
        // A picture with no frames throws "Unsupported GIF version" instead of writing a file.
        SaveGif(none, gcLZW);
        ADD_FAILURE() << "saved";
    } catch (const GIFException& e) {
        EXPECT_EQ(e.Message(), "Unsupported GIF version");
    }
}

} // namespace
