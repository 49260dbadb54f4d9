// Every reader gets truncated and damaged variants of small valid files of every format; each load must end in a
// picture or in one of the library's exceptions, never in a crash, a hang or an access outside a buffer (the
// sanitizers watch for that).

#include "RasterFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace rasterfix;

namespace {

// Each entry pairs a readable name with a small valid file built by the fixture helpers; the
// damage test first requires the whole file to load or raise. rgb12 holds twelve bytes, enough for
// a 2 by 2 image of three 8-bit samples, as in the tiff rgb file.
std::vector<std::pair<std::string, Bytes>> Fixtures()
{
    std::vector<std::pair<std::string, Bytes>> f;
    const Bytes rgb12 = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    f.push_back({ "targa raw", TargaFile({ 2, 24, 2, 2, 0x00, 0, 0, 0, { 'x' }, {}, rgb12 }) });
    f.push_back({ "targa rle mapped",
        TargaFile(
            { 9, 8, 4, 2, 0x20, 1, 24, 3, {}, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 0x83, 1, 0x01, 2, 0, 0x81, 1 } }) });
    f.push_back({ "targa 16-bit rle",
        TargaFile(
            { 10, 16, 3, 2, 0x00, 1, 16, 2, {}, { 1, 2, 3, 4 }, { 0x82, 0x1F, 0x7C, 0x00, 1, 2, 0x81, 3, 4 } }) });
    f.push_back({ "targa gray rle", TargaFile({ 11, 8, 3, 3, 0x20, 0, 0, 0, {}, {}, { 0x88, 100 } }) });
    f.push_back({ "targa 32-bit", TargaFile({ 2, 32, 2, 1, 0x20, 0, 0, 0, {}, {}, { 1, 2, 3, 4, 5, 6, 7, 8 } }) });

    PCXSpec eight;
    eight.Encoding = 1;
    eight.XMax = 3;
    eight.YMax = 1;
    eight.BytesPerLine = 4;
    eight.Data = { 0xC4, 1, 2, 3, 0xC2, 4, 5 };
    // The trailer is 769 bytes: a first byte of 12 followed by 768 bytes, the size of a 256-entry
    // RGB palette.
    eight.Trailer = Bytes(769, 40);
    eight.Trailer[0] = 12;
    f.push_back({ "pcx 8-bit", PCXFile(eight) });
    PCXSpec ega;
    ega.BitsPerPixel = 1;
    ega.Planes = 4;
    ega.XMax = 9;
    ega.BytesPerLine = 2;
    ega.Encoding = 1;
    // The header palette gets 48 bytes, three for each of 16 entries, one entry for each value
    // that four one-bit planes can form.
    ega.HeaderPalette = Bytes(48, 9);
    ega.Data = { 0xC8, 0xAA };
    f.push_back({ "pcx ega", PCXFile(ega) });
    PCXSpec rgb;
    rgb.Planes = 3;
    rgb.XMax = 1;
    rgb.YMax = 1;
    rgb.Data = rgb12;
    f.push_back({ "pcx 24-bit", PCXFile(rgb) });
    PCXSpec cga;
    cga.BitsPerPixel = 2;
    cga.XMax = 5;
    cga.BytesPerLine = 2;
    cga.Data = { 0x1B, 0xE4 };
    f.push_back({ "pcx cga", PCXFile(cga) });

    // Six bytes per channel, one for each pixel of the 3 by 2 images below.
    const Bytes plane = { 1, 2, 3, 4, 5, 6 };
    f.push_back({ "sgi rle rgb", SGIFile(3, 2, { plane, plane, plane }, 1, true) });
    f.push_back({ "sgi verbatim rgba", SGIFile(3, 2, { plane, plane, plane, plane }) });
    f.push_back({ "sgi 16-bit rle", SGIFile(3, 1, { plane, plane, plane }, 2, true) });
    f.push_back({ "sgi gray", SGIFile(3, 2, { plane }, 1, true, 2) });

    f.push_back({ "autodesk", AutodeskFile(3, 2, Bytes(768, 21), plane) });

    f.push_back({ "pbm plain", Text("P1\n# c\n5 2\n1 0 1 0 1\n0 1 0 1 0\n") });
    f.push_back({ "pgm plain", Text("P2\n3 2\n255\n1 2 3\n4 5 6\n") });
    f.push_back({ "ppm plain", Text("P3\n2 1\n255\n1 2 3 4 5 6\n") });
    f.push_back({ "pbm raw", Text(std::string("P4\n10 2\n\xAA\xC0\x55\x40", 12)) });
    f.push_back({ "pgm raw", Text("P5\n3 2\n255\nabcdef") });
    f.push_back({ "ppm raw", Text("P6\n2 2\n255\nabcdefghijkl") });
    f.push_back({ "pgm 16-bit", Text(std::string("P5 2 1 1000 \x01\x02\x03\xFF", 16)) });

    // TIFF: one file per decoder and layout, then the crafted directories the reader must refuse or survive.
    constexpr uint16_t SHORT = 3, LONG = 4;
    // Builds the entries every file needs: 256 takes the width, 257 the height, 258 one bit depth
    // per sample, 259 the compression, 262 the photometric value, and 277 the sample count, taken
    // from the number of bit depths; any extra tags are appended after them.
    auto tags = [](uint32_t w, uint32_t h, std::vector<uint32_t> bits, uint32_t photometric, uint32_t compression,
                    std::vector<TiffTag> more = {}) {
        std::vector<TiffTag> t
            = { { 256, SHORT, { w } }, { 257, SHORT, { h } }, { 258, SHORT, bits }, { 259, SHORT, { compression } },
                  { 262, SHORT, { photometric } }, { 277, SHORT, { uint32_t(bits.size()) } } };
        t.insert(t.end(), more.begin(), more.end());
        return t;
    };
    const Bytes lzwABAB = { 0x80, 0x10, 0x48, 0x50, 0x28, 0x08 };
    const Bytes g3Row = { 0x00, 0x18, 0xE0, 0x00, 0x4D, 0x45 }; // EOL 3w 2b 3w, EOL 0w 8b
    f.push_back({ "tiff rgb", TiffFile(tags(2, 2, { 8, 8, 8 }, 2, 1), { rgb12 }) });
    f.push_back({ "tiff big-endian 16-bit predictor",
        TiffFile(tags(2, 1, { 16, 16, 16 }, 2, 32773, { { 317, SHORT, { 2 } } }),
            { { 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } }, true) });
    f.push_back({ "tiff lzw gray", TiffFile(tags(2, 2, { 8 }, 1, 5), { lzwABAB }) });
    f.push_back({ "tiff deflate predictor",
        TiffFile(tags(2, 2, { 8, 8, 8 }, 2, 8, { { 317, SHORT, { 2 } } }), { Deflate(rgb12) }) });
    // The 320 tag for 4-bit samples carries 3 × 2^4 = 48 values, all 0x8000; four pixels at 4 bits
    // fill the two data bytes of the single row.
    f.push_back({ "tiff palette",
        TiffFile(tags(4, 1, { 4 }, 3, 1, { { 320, SHORT, std::vector<uint32_t>(48, 0x8000) } }), { { 0x12, 0x34 } }) });
    f.push_back({ "tiff group 3", TiffFile(tags(8, 2, { 1 }, 0, 3, { { 266, SHORT, { 1 } } }), { g3Row }) });
    f.push_back({ "tiff modified Huffman", TiffFile(tags(8, 2, { 1 }, 0, 32771), { { 0x98, 0x00, 0x35, 0x14 } }) });
    f.push_back({ "tiff thunderscan", TiffFile(tags(4, 2, { 4 }, 1, 32809), { { 0xC5, 0x03, 0x44, 0xC1 } }) });
    // Separate planes (284 set to 2) with one row per strip give 3 planes × 2 rows = 6 strips,
    // each holding two one-byte samples.
    f.push_back({ "tiff planar strips",
        TiffFile(tags(2, 2, { 8, 8, 8 }, 2, 1, { { 284, SHORT, { 2 } }, { 278, SHORT, { 1 } } }),
            { { 1, 2 }, { 3, 4 }, { 5, 6 }, { 7, 8 }, { 9, 10 }, { 11, 12 } }) });
    // Three one-row strips, but the byte-count tag carries a single value.
    f.push_back({ "tiff fewer byte counts than strips",
        TiffFile(tags(1, 3, { 8 }, 1, 32773, { { 278, SHORT, { 1 } }, { 279, LONG, { 2 } } }),
            { { 0, 1 }, { 0, 2 }, { 0, 3 } }) });
    // RowsPerStrip at zero here and at 0xFFFFFFFF in the next file, the two ends of its 32-bit
    // range.
    f.push_back({ "tiff RowsPerStrip 0", TiffFile(tags(1, 2, { 8 }, 1, 1, { { 278, LONG, { 0 } } }), { { 1, 2 } }) });
    f.push_back({ "tiff RowsPerStrip all",
        TiffFile(tags(1, 2, { 8 }, 1, 1, { { 278, LONG, { 0xFFFFFFFF } } }), { { 1, 2 } }) });
    f.push_back({ "tiff 2^31 strips", TiffFile(tags(1, 1, { 8 }, 1, 1, { { 273, LONG, { 8, 8 }, 0x80000000 } }), {}) });
    f.push_back({ "tiff count overflow",
        TiffFile(tags(1, 1, { 8 }, 1, 1, { { 279, LONG, { 1, 1 }, 0x40000001 } }), { { 1 } }) });
    // Sixteen samples of 16 bits make one pixel 256 bits, which is the 32-byte strip.
    f.push_back(
        { "tiff 16 x 16 samples", TiffFile(tags(1, 1, std::vector<uint32_t>(16, 16), 2, 1), { Bytes(32, 1) }) });
    Bytes loop = TiffFile(tags(1, 1, { 8 }, 1, 1), { { 1 } });
    // Copies the header's first-directory offset, bytes 4 to 7 in TIFF, over the file's last four
    // bytes, so the file's tail points back at its first directory.
    for (int i = 0; i < 4; ++i)
        loop[loop.size() - 4 + size_t(i)] = loop[4 + size_t(i)];
    f.push_back({ "tiff directory loop", loop });
    // A 30-byte header followed directly by the TIFF preview: offset 20 holds 30, where the
    // preview starts, and offset 24 holds the preview's length.
    Bytes eps(30, 0);
    PutLE16(eps, 0, 0xD0C5);
    PutLE16(eps, 2, 0xC6D3);
    PutLE16(eps, 20, 30);
    const Bytes preview = TiffFile(tags(2, 2, { 8, 8, 8 }, 2, 1), { rgb12 });
    PutLE16(eps, 24, uint16_t(preview.size()));
    f.push_back({ "eps", Concat({ eps, preview }) });

    PSDSpec psd;
    psd.Width = 2;
    psd.Height = 2;
    psd.Data = rgb12;
    f.push_back({ "psd raw rgb", PSDFile(psd) });
    PSDSpec packed = psd;
    packed.Mode = 1;
    packed.Channels = 2;
    packed.Compression = 1;
    // Two channels of two rows need four row byte counts; 4 × 2 = 8 data bytes.
    packed.Counts = { 2, 2, 2, 2 };
    packed.Data = { 0xFF, 1, 0x00, 2, 0xFF, 3, 0xFF, 4 };
    f.push_back({ "psd packbits gray", PSDFile(packed) });
    PSDSpec indexed = psd;
    indexed.Mode = 2;
    indexed.Channels = 1;
    // 768 bytes of color mode data, three for each of 256 entries, then one index byte per pixel.
    indexed.ColorModeData = Bytes(768, 5);
    indexed.Data = { 0, 1, 2, 3 };
    f.push_back({ "psd indexed", PSDFile(indexed) });
    PSDSpec cmyk = psd;
    cmyk.Mode = 4;
    cmyk.Channels = 4;
    cmyk.Depth = 16;
    cmyk.Compression = 1;
    // Four channels of two rows need eight row counts of 2, which gives the 16 data bytes.
    cmyk.Counts = std::vector<uint16_t>(8, 2);
    cmyk.Data = Bytes(16, 0xFD);
    f.push_back({ "psd packbits cmyk 16-bit", PSDFile(cmyk) });

    PSPSpec psp;
    psp.Width = 2;
    psp.Height = 2;
    psp.Compression = 1;
    psp.Layers = { { 1,
        { { 1, { 0x84, 9 } }, { 2, { 0x02, 1, 2, 0x82, 3 } }, { 3, { 0x84, 0 } }, { 0, { 0x84, 128 }, 1 } } } };
    f.push_back({ "psp rle with mask", PSPFile(psp) });
    PSPSpec old = psp;
    old.Major = 3;
    old.Compression = 0;
    old.BitDepth = 8;
    old.HasPalette = true;
    old.Palette = Bytes(1024, 3);
    old.Layers = { { 0, { { 0, { 1, 2, 3, 4 } } } } };
    f.push_back({ "psp oldest layout with palette", PSPFile(old) });
    PSPSpec lz77 = psp;
    lz77.Compression = 2;
    lz77.BitDepth = 4;
    lz77.Grayscale = true;
    // zlib's stored block of four bytes (0x12, 0x34, 0x56, 0x78).
    lz77.Layers = { { 1,
        { { 0, { 0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x02, 0x0C, 0x01, 0x15 } } } } };
    // UnpackedSize matches the four bytes the stored block holds.
    lz77.Layers[0].Channels[0].UnpackedSize = 4;
    f.push_back({ "psp deflate", PSPFile(lz77) });

    f.push_back({ "cut", CUTFile(3, 2, { { 0x83, 4, 0 }, { 0x02, 5, 6, 0x81, 7, 0 } }) });

    RLASpec rla;
    rla.Right = 1;
    rla.Top = 1;
    rla.MatteChannels = 1;
    rla.Gamma = "2.2";
    rla.Rows = { { { 0xFE, 1, 2 }, { 0x01, 3 }, { 0x01, 4 }, { 0x01, 5 } },
        { { 0x01, 6 }, { 0x01, 7 }, { 0x01, 8 }, { 0x01, 9 } } };
    f.push_back({ "rla with matte", RLAFile(rla) });
    return f;
}

using Loader = std::function<void(const Bytes&)>;

// Wraps Load<T> in a std::function so readers of unrelated types share one table; the loaded
// picture is discarded.
template <class T> Loader LoaderOf()
{
    return [](const Bytes& b) { Load<T>(b); };
}

// Loads the bytes with every reader; false when one of them ended in anything but a picture or our exceptions.
bool LoadsOrRaises(const Bytes& bytes, std::string& failure)
{
    // Built once and reused for every one of the many calls; each byte string goes to all twelve
    // readers, whatever format it came from.
    static const std::pair<const char*, Loader> readers[] = {
        { "targa", LoaderOf<TTargaGraphic>() },
        { "pcx", LoaderOf<TPCXGraphic>() },
        { "sgi", LoaderOf<TSGIGraphic>() },
        { "autodesk", LoaderOf<TAutodeskGraphic>() },
        { "ppm", LoaderOf<TPPMGraphic>() },
        { "tiff", LoaderOf<TTIFFGraphic>() },
        { "eps", LoaderOf<TEPSGraphic>() },
        { "psd", LoaderOf<TPSDGraphic>() },
        { "psp", LoaderOf<TPSPGraphic>() },
        { "cut", LoaderOf<TCUTGraphic>() },
        { "rla", LoaderOf<TRLAGraphic>() },
        { "pcd", LoaderOf<TPCDGraphic>() },
    };
    // The library's Exception is caught first and counts as a refusal, so it never reaches the
    // std::exception handler. Any other std::exception records the reader's name and stops the
    // loop at the first failure.
    for (const auto& [name, load] : readers) {
        try {
            load(bytes);
        } catch (const Exception&) {
        } catch (const std::exception& e) {
            failure = std::string(name) + ": " + e.what();
            return false;
        }
    }
    return true;
}

TEST(HostileInput, TruncatedAndDamagedVariantsLoadOrRaise)
{
    // A fixed seed makes every run damage the same bytes, so a failing variant number can be
    // reproduced.
    std::mt19937 random(20261214);
    for (const auto& [name, file] : Fixtures()) {
        SCOPED_TRACE(name);
        std::string failure;
        ASSERT_TRUE(LoadsOrRaises(file, failure)) << failure;
        // Lengths step by 1 up to 64 and by 5 after that: 0, 1, …, 63, 64, 69, 74 and so on,
        // always below the full size.
        for (size_t length = 0; length < file.size(); length += length < 64 ? 1 : 5) {
            const Bytes cut(file.begin(), file.begin() + ptrdiff_t(length));
            ASSERT_TRUE(LoadsOrRaises(cut, failure)) << "cut at " << length << ": " << failure;
        }
        for (int variant = 0; variant < 400; ++variant) {
            Bytes damaged = file;
            // Variants cycle through one, two and three changed bytes.
            const int changes = 1 + variant % 3;
            for (int k = 0; k < changes; ++k) {
                // Headers decide everything, so half of the damage lands in the first 32 bytes.
                const size_t span = random() % 2 ? std::min<size_t>(32, damaged.size()) : damaged.size();
                const size_t at = random() % span;
                // Three kinds of damage: flip a single bit, write one of the boundary values 0x00,
                // 0xFF, 0x7F or 0x80, or write a random byte.
                switch (random() % 3) {
                case 0:
                    damaged[at] ^= uint8_t(1u << (random() % 8));
                    break;
                case 1:
                    damaged[at] = uint8_t(std::array<uint8_t, 4> { 0x00, 0xFF, 0x7F, 0x80 }[random() % 4]);
                    break;
                default:
                    damaged[at] = uint8_t(random());
                    break;
                }
            }
            ASSERT_TRUE(LoadsOrRaises(damaged, failure)) << "variant " << variant << ": " << failure;
        }
    }
}

// A Photo-CD pack is too large for the loop above: it is cut at the places that matter and damaged where its
// header decides what is read.
TEST(HostileInput, PhotoCdPacksLoadOrRaise)
{
    // 96 sectors of 2048 zero bytes with "PCD_IPI" at the start of the second sector, then 256
    // blocks of 2304 bytes, each filled with its own block number.
    Bytes pack(96 * 2048, 0);
    std::copy_n("PCD_IPI", 7, pack.begin() + 2048);
    for (int block = 0; block < 256; ++block)
        pack.insert(pack.end(), 768 * 3, uint8_t(block));
    std::mt19937 random(7);
    std::string failure;
    // The cuts fall at empty and tiny inputs, just past the signature's sector start, one byte
    // either side of 6144 (three sectors), at the end of the sector area, partway into the blocks
    // and one byte short of the whole pack.
    for (size_t length : { size_t(0), size_t(10), size_t(2050), size_t(6143), size_t(6144), size_t(6145),
             size_t(96 * 2048), size_t(96 * 2048 + 2000), pack.size() - 1 }) {
        const Bytes cut(pack.begin(), pack.begin() + ptrdiff_t(length));
        ASSERT_TRUE(LoadsOrRaises(cut, failure)) << "cut at " << length << ": " << failure;
    }
    for (int variant = 0; variant < 40; ++variant) {
        Bytes damaged = pack;
        // Each variant changes one byte: one of the first 16, one of the eight signature bytes at
        // 2048, or the fixed offset 0xE02.
        const size_t places[] = { size_t(random() % 16), 2048 + size_t(random() % 8), 0xE02 };
        damaged[places[random() % 3]] = uint8_t(random());
        ASSERT_TRUE(LoadsOrRaises(damaged, failure)) << "variant " << variant << ": " << failure;
    }
}

} // namespace
