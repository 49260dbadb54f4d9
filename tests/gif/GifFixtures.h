/*
 * Helpers that build GIF test fixtures and render decoded pictures as text. Hex and DumpOurs print
 * a loaded TGifPicture in giflib-dump's text form, so decoder output can be compared line by line.
 * SolidFrame, Frame and OneFrame assemble FrameSpec and GifSpec values. OracleCases combines them
 * into named layouts, and MakePillowGifs runs a generated Python script to produce reference
 * files.
 */
#pragma once

// GIF files the tests build: the frame layouts the decoder is checked on against giflib, and two files written
// by Pillow. The writer's tests read the same ones back after saving them.

#include "GifCodec.h"
#include "GifTestWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace giftest {

// Prints each colour as a space and six lowercase hex digits from three consecutive bytes; count 2
// over bytes 0 0 0 255 0 0 gives " 000000 ff0000". The 8-byte buffer fits the space, six digits
// and the terminator.
inline std::string Hex(const uint8_t* rgb, int count)
{
    std::string s;
    char b[8];
    for (int c = 0; c < count; ++c) {
        std::snprintf(b, sizeof b, " %02x%02x%02x", rgb[3 * c], rgb[3 * c + 1], rgb[3 * c + 2]);
        s += b;
    }
    return s;
}

// The same text that giflib-dump prints.
inline std::string DumpOurs(TGifPicture& picture)
{
    std::ostringstream out;
    out << "screen " << picture.Width() << " " << picture.Height() << "\n";
    for (int i = 0; i < picture.Frames().ItemCount(); ++i) {
        TGIFSubImage* f = picture.Frames().Frame(i);
        // Empty frames print nothing at all, not even a frame line.
        if (f->Empty())
            continue;
        out << "frame " << f->Left() << " " << f->Top() << " " << f->Width() << " " << f->Height() << " "
            << (f->Interlaced() ? 1 : 0) << "\n";
        TGIFColorMap& map = f->ColorMap();
        out << "map " << map.Count() << Hex(reinterpret_cast<const uint8_t*>(map.Data()), map.Count()) << "\n";
        TGIFGraphicControlExtension* gce = f->GraphicControlExtension();
        // Prints -1 both when the frame has no control block and when the block does not set
        // transparency.
        out << "transparent " << (gce && gce->Transparent() ? gce->TransparentColorIndex() : -1) << "\npixels";
        for (int64_t p = 0; p < f->DataSize(); ++p)
            out << " " << int(f->Data()[p]);
        out << "\n";
    }
    return out.str();
}

// A frame of one colour index with a graphic control block.
inline FrameSpec SolidFrame(
    int left, int top, int w, int h, uint8_t index, int delay, int disposal, int transparent, int codeSize)
{
    FrameSpec f;
    f.Left = left;
    f.Top = top;
    f.Width = w;
    f.Height = h;
    // The pixel count is computed in size_t, so w * h is not limited to int.
    f.Pixels.assign(size_t(w) * h, index);
    f.Gce = true;
    f.Delay = delay;
    f.Disposal = disposal;
    f.Transparent = transparent;
    f.Lzw.MinCodeSize = codeSize;
    return f;
}

inline FrameSpec Frame(int w, int h, int bits, uint32_t seed = 1)
{
    FrameSpec f;
    f.Width = w;
    f.Height = h;
    f.Pixels = PatternPixels(w, h, bits, seed);
    // GIF's LZW minimum code size cannot go below 2, so a 1-bit frame is encoded with size 2.
    f.Lzw.MinCodeSize = std::max(bits, 2);
    return f;
}

inline GifSpec OneFrame(const FrameSpec& f, int bits)
{
    GifSpec g;
    // The screen reaches exactly to the frame's far edge, so an offset frame still lies inside it.
    g.Width = f.Left + f.Width;
    g.Height = f.Top + f.Height;
    // One palette entry for every value a bits-wide index can take.
    g.GlobalMap = RampMap(1 << bits);
    g.Frames.push_back(f);
    return g;
}

struct OracleCase {
    std::string Name;
    GifSpec Spec;
};

inline std::vector<OracleCase> OracleCases()
{
    std::vector<OracleCase> cases;
    // Seven cases, one for each code size from 2 to 8, each seeded differently.
    for (int bits = 2; bits <= 8; ++bits)
        cases.push_back({ "code size " + std::to_string(bits), OneFrame(Frame(23, 17, bits, uint32_t(bits)), bits) });
    // Interlacing stores rows in four passes (every 8th row from 0, from 4, every 4th from 2, odd
    // rows). Heights 1 to 9 include frames where some passes have no rows.
    for (int h = 1; h <= 9; ++h) {
        FrameSpec f = Frame(5, h, 3, uint32_t(h));
        f.Interlaced = true;
        cases.push_back({ "interlaced height " + std::to_string(h), OneFrame(f, 3) });
    }
    for (int bits : { 2, 8 }) {
        FrameSpec f = Frame(31, 9, bits);
        f.Lzw.InitialClear = false;
        cases.push_back({ "no clear code, size " + std::to_string(bits), OneFrame(f, bits) });
    }
    {
        // Noise fills the 4096-entry table quickly; the codes then stay 12 bits wide without a clear.
        FrameSpec f = Frame(160, 120, 8);
        // A fixed-seed linear congruential step; its top byte becomes the pixel, so the noise is
        // the same on every run.
        uint32_t s = 7;
        for (uint8_t& p : f.Pixels) {
            s = s * 1664525u + 1013904223u;
            p = uint8_t(s >> 24);
        }
        f.Lzw.ClearWhenFull = false;
        cases.push_back({ "full table without clear", OneFrame(f, 8) });
        // The same pixels a second time, differing only in whether a clear code is sent once the
        // table fills.
        f.Lzw.ClearWhenFull = true;
        cases.push_back({ "full table with clear", OneFrame(f, 8) });
    }
    {
        GifSpec g = OneFrame(Frame(20, 10, 4), 4);
        // Data goes in 7-byte sub-blocks, with three more sub-blocks after the end code. The
        // second frame shows whether reading resumes at the right place.
        g.Frames[0].BlockSize = 7;
        g.Frames[0].ExtraBlocksAfterData = 3;
        FrameSpec second = Frame(6, 4, 4, 9);
        second.Left = 3;
        second.Top = 2;
        g.Frames.push_back(second);
        cases.push_back({ "end code followed by more sub-blocks", g });
    }
    {
        GifSpec g = OneFrame(Frame(12, 8, 5), 5);
        FrameSpec local = Frame(7, 5, 3, 4);
        // Eight-entry local table for the middle frame; the third frame falls back to the global
        // table.
        local.LocalMap = RampMap(8, 0x55);
        local.Left = 2;
        local.Top = 1;
        g.Frames.push_back(local);
        g.Frames.push_back(Frame(12, 8, 5, 11));
        cases.push_back({ "local and global maps", g });
    }
    {
        GifSpec g = OneFrame(Frame(9, 9, 3), 3);
        g.Frames[0].Gce = true;
        // Transparent index 5 here; the second frame uses index 0 and disposes to background.
        g.Frames[0].Transparent = 5;
        FrameSpec second = Frame(4, 3, 3, 2);
        second.Gce = true;
        second.Transparent = 0;
        second.Disposal = 2;
        second.Left = 5;
        second.Top = 6;
        g.Frames.push_back(second);
        cases.push_back({ "transparency", g });
    }
    // Size 1 puts every data byte in its own sub-block; 254 stays just under the 255-byte limit.
    for (int block : { 1, 2, 5, 254 }) {
        GifSpec g = OneFrame(Frame(40, 13, 6), 6);
        g.Frames[0].BlockSize = block;
        cases.push_back({ "sub-blocks of " + std::to_string(block), g });
    }
    return cases;
}

// Pillow's "still.gif" (interlaced, random palette) and "anim.gif" (four frames, transparency, disposal 2,
// two loops) in dir.
inline void MakePillowGifs(const kvtest::TempDir& dir)
{
    // The seed fixes the random palette and pixels, so both files are the same on every run.
    std::string script = "from PIL import Image\n"
                         "import random\n"
                         "random.seed(4)\n"
                         "im = Image.new('P', (61, 37))\n"
                         "im.putpalette([random.randrange(256) for _ in range(768)])\n"
                         "im.putdata([random.choice((1, 1, 2, 3, 200, 201)) for _ in range(61 * 37)])\n"
                         "im.save('"
        + dir.File("still.gif")
        + "', interlace=True)\n"
          "frames = []\n"
          "for k in range(4):\n"
          "    f = Image.new('P', (16, 12), k)\n"
          "    f.putpalette([(i * 7 + k) % 256 for i in range(768)])\n"
          "    for x in range(k, 16, 3): f.putpixel((x, k + 2), 9)\n"
          "    frames.append(f)\n"
          "frames[0].save('"
        + dir.File("anim.gif")
        + "', save_all=True, append_images=frames[1:],"
          " duration=40, loop=2, transparency=0, disposal=2, optimize=False)\n";
    kvtest::WriteFile(dir.File("make.py"), std::vector<uint8_t>(script.begin(), script.end()));
    kvtest::RunResult made = kvtest::Run(kvtest::Python() + " " + kvtest::Quote(dir.File("make.py")));
    // A failed assertion returns only from this helper; the calling test keeps running.
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
}

} // namespace giftest
