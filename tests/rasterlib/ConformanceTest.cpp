// Files written by independent encoders (netpbm, ImageMagick, Pillow) must decode exactly as an independent decoder
// (netpbm or Pillow) decodes them.

#include "RasterFormats.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace kvtest;

namespace {

// Writes the source pictures: a 37 x 23 picture with random pixels and runs, 16- and 200-colour versions, gray,
// black and white, and one with alpha.
const char* MakeSources = R"(
import random, struct, sys
from PIL import Image
random.seed(7)
w, h = 37, 23
im = Image.new('RGB', (w, h))
im.putdata([(200, 30, 90) if (x // 5 + y) % 3 == 0 else
            (random.randrange(256), random.randrange(256), random.randrange(256))
            for y in range(h) for x in range(w)])
d = sys.argv[1]
im.save(d + '/src.ppm')
im.quantize(16).convert('RGB').save(d + '/src16.ppm')
im.quantize(200).convert('RGB').save(d + '/src256.ppm')
im.convert('L').save(d + '/src.pgm')
im.convert('1').save(d + '/src.pbm')
a = im.convert('RGBA')
a.putalpha(Image.new('L', (w, h), 128))
a.save(d + '/srca.png')
# The same pixels as a PAM file, for pamtopnm.
with open(d + '/src.pam', 'wb') as f:
    f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n' % (w, h) + im.tobytes())
# Targa run-length files whose packets cross rows, the last packet ending the last row. Pillow 9.4 reads raw
# packets across rows but refuses run packets that cross one, so one kind of file lets only raw packets cross.
def cross_tga(path, depth, descriptor, runs_cross):
    rnd = random.Random(11)
    size = depth // 8
    done, total = 0, w * h
    packets = bytearray()
    while done < total:
        k = min(rnd.choice([1, 2, 40, 60, 128]), total - done)
        if rnd.random() < 0.5:
            if not runs_cross:
                k = min(k, w - done % w)
            packets += bytes([0x80 | (k - 1)]) + bytes(rnd.randrange(256) for _ in range(size))
        else:
            packets += bytes([k - 1]) + bytes(rnd.randrange(256) for _ in range(size * k))
        done += k
    header = bytes([0, 0, 10 if depth > 8 else 11]) + bytes(9) + struct.pack('<HHBB', w, h, depth, descriptor)
    with open(path, 'wb') as f:
        f.write(header + packets)
cross_tga(d + '/cross.tga', 24, 0x00, True)
cross_tga(d + '/crossgray.tga', 8, 0x20, True)
cross_tga(d + '/rawcross.tga', 24, 0x00, False)
cross_tga(d + '/rawcrossgray.tga', 8, 0x20, False)
# Colour-mapped Targa files whose map starts at a later entry: raw and bottom-up with 4 entries from 10, run-length
# and top-down with 200 entries from 30.
def mapped_tga(path, start, length, rle):
    rnd = random.Random(start)
    cmap = bytes(rnd.randrange(256) for _ in range(3 * length))
    rows = [[rnd.randrange(start, start + length) if x % 7 else start for x in range(w)] for y in range(h)]
    data = bytearray()
    for row in rows:
        if not rle:
            data += bytes(row)
            continue
        x = 0
        while x < w:
            k = 1
            while x + k < w and k < 128 and row[x + k] == row[x]:
                k += 1
            data += bytes([0x80 | (k - 1), row[x]]) if k > 1 else bytes([0, row[x]])
            x += k
    header = bytes([0, 1, 9 if rle else 1]) + struct.pack('<HHB', start, length, 24) + struct.pack(
        '<HHHHBB', 0, 0, w, h, 8, 0x20 if rle else 0)
    with open(path, 'wb') as f:
        f.write(header + cmap + data)
mapped_tga(d + '/origin.tga', 10, 4, False)
mapped_tga(d + '/originrle.tga', 30, 200, True)
# CGA PCX files (one plane of 2 bits, run-length), one with four header colours, one whose header holds none.
def cga_pcx(path, version, palette):
    rnd = random.Random(version)
    bpl = (w * 2 + 7) // 8 + ((w * 2 + 7) // 8) % 2
    header = struct.pack('<BBBBHHHHHH', 10, version, 1, 2, 0, 0, w - 1, h - 1, 72, 72) + bytes(palette).ljust(48, b'\0')
    header = (header + bytes([0, 1]) + struct.pack('<HH', bpl, 1)).ljust(128, b'\0')
    packed = bytearray()
    for y in range(h):
        row = bytearray(bpl)
        for x in range(w):
            row[x // 4] |= (rnd.randrange(4) if x % 5 else 2) << (6 - 2 * (x % 4))
        i = 0
        while i < bpl:
            k = 1
            while i + k < bpl and k < 63 and row[i + k] == row[i]:
                k += 1
            if k > 1 or row[i] >= 0xC0:
                packed.append(0xC0 | k)
            packed.append(row[i])
            i += k
    with open(path, 'wb') as f:
        f.write(header + packed)
cga_pcx(d + '/cga.pcx', 5, [200, 30, 90, 10, 250, 60, 0, 0, 0, 255, 128, 7])
cga_pcx(d + '/cgadefault.pcx', 3, [])
# Reduces the 16-bit map r16.pnm to ref.pnm as v * 255 / 65535, truncated.
with open(d + '/truncate16.py', 'w') as f:
    f.write("""import re, struct
data = open('r16.pnm', 'rb').read()
m = re.match(rb'(P[56])\\s+(\\d+)\\s+(\\d+)\\s+65535\\s', data)
body = data[m.end():]
values = struct.unpack('>%dH' % (len(body) // 2), body)
with open('ref.pnm', 'wb') as out:
    out.write(m.group(1) + b' ' + m.group(2) + b' ' + m.group(3) + b' 255\\n')
    out.write(bytes(v * 255 // 65535 for v in values))
""")
# A plain bitmap with its digits separated by blanks.
bits = im.convert('1')
with open(d + '/plain.pbm', 'w') as f:
    f.write('P1\n%d %d\n' % (w, h))
    for y in range(h):
        f.write(' '.join('1' if bits.getpixel((x, y)) == 0 else '0' for x in range(w)) + '\n')
)";

// Any picture Pillow opens, as a binary RGB PPM.
const char* ToPpm
    = "from PIL import Image; import sys; Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')";

// One encoder run and how its output is judged: our decoder's picture must match the oracle's and,
// when Magick is set, ImageMagick's as well.
struct Case {
    const char* Name;
    const char* Encode; // shell command run in the folder; writes the file named by Out
    const char* Out;
    const char* Oracle; // shell command writing ref.pnm from Out, or "" for Pillow
    // ImageMagick decodes it too. It blends alpha where the viewer draws 32-bit pixels opaque, and it shows the
    // 1-bit PCX files of netpbm inverted against netpbm's and Pillow's own reading.
    bool Magick = true;
    // Largest difference of a sample: 16-bit samples take the nearest level here, and ImageMagick's -depth 8 the one
    // below.
    int Tolerance = 0;
};

// ImageMagick's reading of the merged picture, reduced to 8 bits, as the oracle.
#define MAGICK_ORACLE(file) "/usr/bin/convert '" file "[0]' -auto-orient -depth 8 ref.pnm"

// An Encode of "true" uses a file the source script already wrote. In the one-line header cases,
// 2553 is 37 * 23 * 3 pixel bytes and 851 is 37 * 23 grey bytes, which is the body of each source
// file with its header dropped.
const Case Cases[] = {
    { "ppmtotga run-length", "ppmtotga src.ppm > a.tga", "a.tga", "tgatoppm a.tga > ref.pnm" },
    { "ppmtotga raw", "ppmtotga -norle src.ppm > a.tga", "a.tga", "tgatoppm a.tga > ref.pnm" },
    { "ppmtotga colour-mapped", "ppmtotga -cmap src256.ppm > a.tga", "a.tga", "tgatoppm a.tga > ref.pnm" },
    { "ppmtotga colour-mapped raw", "ppmtotga -cmap -norle src256.ppm > a.tga", "a.tga", "tgatoppm a.tga > ref.pnm" },
    { "ppmtotga gray", "ppmtotga -mono src.pgm > a.tga", "a.tga", "tgatoppm a.tga > ref.pnm" },
    { "Targa map from entry 10", "true", "origin.tga", "tgatoppm origin.tga > ref.pnm" },
    { "Targa run-length map from entry 30", "true", "originrle.tga", "" },
    { "convert tga run-length", "/usr/bin/convert src.ppm -compress RLE a.tga", "a.tga", "" },
    { "convert tga raw", "/usr/bin/convert src.ppm -compress None a.tga", "a.tga", "" },
    { "convert tga mapped", "/usr/bin/convert src256.ppm -type Palette a.tga", "a.tga", "" },
    { "convert tga gray", "/usr/bin/convert src.pgm a.tga", "a.tga", "" },
    { "convert tga gray run-length", "/usr/bin/convert src.pgm -compress RLE a.tga", "a.tga", "" },
    { "convert tga top-down", "/usr/bin/convert src.ppm -orient TopLeft a.tga", "a.tga", "" },
    { "convert tga bottom-up", "/usr/bin/convert src.ppm -orient BottomLeft a.tga", "a.tga", "" },
    { "convert tga 32-bit", "/usr/bin/convert srca.png a.tga", "a.tga", "", false },
    { "convert tga 32-bit run-length", "/usr/bin/convert srca.png -compress RLE a.tga", "a.tga", "", false },
    { "Pillow tga run-length",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').save('a.tga', "
        "compression='tga_rle')\"",
        "a.tga", "" },
    // 16-bit gray pixels are a gray and an alpha byte, the alpha not drawn (ImageMagick reads them as 5-bit colour).
    { "Pillow tga gray with alpha",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('srca.png').convert('LA').save('a.tga')\"", "a.tga",
        "", false },
    { "Pillow tga gray with alpha run-length",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('srca.png').convert('LA').save('a.tga', "
        "compression='tga_rle')\"",
        "a.tga", "", false },
    { "ppmtopcx 24-bit", "ppmtopcx -24bit src.ppm > a.pcx", "a.pcx", "pcxtoppm a.pcx > ref.pnm" },
    { "ppmtopcx 8-bit", "ppmtopcx -8bit src256.ppm > a.pcx", "a.pcx", "pcxtoppm a.pcx > ref.pnm" },
    { "ppmtopcx four planes", "ppmtopcx -planes 4 src16.ppm > a.pcx", "a.pcx", "pcxtoppm a.pcx > ref.pnm" },
    { "ppmtopcx packed", "ppmtopcx -packed src16.ppm > a.pcx", "a.pcx", "pcxtoppm a.pcx > ref.pnm" },
    { "ppmtopcx one bit", "ppmtopcx src.pbm > a.pcx", "a.pcx", "pcxtoppm a.pcx > ref.pnm", false },
    // ImageMagick shows the header's black where netpbm has colours of its own.
    { "CGA pcx", "true", "cga.pcx", "pcxtoppm cga.pcx > ref.pnm" },
    { "CGA pcx without header colours", "true", "cgadefault.pcx", "pcxtoppm cgadefault.pcx > ref.pnm", false },
    { "convert pcx", "/usr/bin/convert src.ppm a.pcx", "a.pcx", "" },
    { "Pillow pcx",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('src256.ppm').convert('P').save('a.pcx')\"", "a.pcx",
        "" },
    { "pnmtosgi run-length", "pnmtosgi -rle src.ppm > a.sgi", "a.sgi", "sgitopnm a.sgi > ref.pnm" },
    { "pnmtosgi verbatim", "pnmtosgi -verbatim src.ppm > a.sgi", "a.sgi", "sgitopnm a.sgi > ref.pnm" },
    { "pnmtosgi gray run-length", "pnmtosgi -rle src.pgm > a.bw", "a.bw", "sgitopnm a.bw > ref.pnm" },
    { "pnmtosgi gray verbatim", "pnmtosgi -verbatim src.pgm > a.bw", "a.bw", "sgitopnm a.bw > ref.pnm" },
    { "convert sgi with alpha", "/usr/bin/convert srca.png sgi:a.rgba", "a.rgba", "", false },
    { "convert sgi 16-bit", "/usr/bin/convert src.ppm -depth 16 a.sgi", "a.sgi", "" },
    { "raw pixel map", "cp src.ppm a.ppm", "a.ppm", "" },
    { "raw gray map", "cp src.pgm a.pgm", "a.pgm", "" },
    { "raw bitmap", "cp src.pbm a.pbm", "a.pbm", "" },
    { "pnmtoplainpnm pixel map", "pnmtoplainpnm src.ppm > a.ppm", "a.ppm", "" },
    { "pnmtoplainpnm gray map", "pnmtoplainpnm src.pgm > a.pgm", "a.pgm", "" },
    { "pamtopnm", "pamtopnm src.pam > a.ppm", "a.ppm", "" },
    { "plain bitmap", "cp plain.pbm a.pbm", "a.pbm", "" },
    // Photoshop: Pillow reads 8-bit files; ImageMagick the bitmap and 16-bit ones (Pillow inverts bitmap mode).
    { "convert psd raw", "/usr/bin/convert src.ppm -compress None a.psd", "a.psd", "" },
    { "convert psd run-length", "/usr/bin/convert src.ppm -compress RLE a.psd", "a.psd", "" },
    { "convert psd gray", "/usr/bin/convert src.pgm a.psd", "a.psd", "" },
    { "convert psd gray run-length", "/usr/bin/convert src.pgm -compress RLE a.psd", "a.psd", "" },
    // ImageMagick 6.9 cannot read its own indexed files ("improper image header").
    { "convert psd indexed", "/usr/bin/convert src256.ppm -type Palette a.psd", "a.psd", "", false },
    { "convert psd indexed run-length", "/usr/bin/convert src256.ppm -type Palette -compress RLE a.psd", "a.psd", "",
        false },
    { "convert psd with alpha", "/usr/bin/convert srca.png a.psd", "a.psd", "", false },
    { "convert psd bitmap", "/usr/bin/convert src.pbm -type Bilevel a.psd", "a.psd", MAGICK_ORACLE("a.psd") },
    { "convert psd bitmap run-length", "/usr/bin/convert src.pbm -type Bilevel -compress RLE a.psd", "a.psd",
        MAGICK_ORACLE("a.psd") },
    { "convert psd 16-bit", "/usr/bin/convert src.ppm -depth 16 a.psd", "a.psd", MAGICK_ORACLE("a.psd"), true, 1 },
    { "convert psd 16-bit run-length", "/usr/bin/convert src.ppm -depth 16 -compress RLE a.psd", "a.psd",
        MAGICK_ORACLE("a.psd"), true, 1 },
    { "convert psd gray 16-bit", "/usr/bin/convert src.pgm -depth 16 a.psd", "a.psd", MAGICK_ORACLE("a.psd"), true, 1 },
    // Packets that cross rows go on in the next row.
    { "targa packets across rows", "cp cross.tga a.tga", "a.tga", MAGICK_ORACLE("a.tga") },
    { "targa gray packets across rows", "cp crossgray.tga a.tga", "a.tga", MAGICK_ORACLE("a.tga") },
    { "targa raw packets across rows", "cp rawcross.tga a.tga", "a.tga", "" },
    { "targa gray raw packets across rows", "cp rawcrossgray.tga a.tga", "a.tga", "" },
    // Plain bitmaps as netpbm writes them: digits without blanks between them.
    { "pnmtoplainpnm bitmap", "pnmtoplainpnm src.pbm > a.pbm", "a.pbm", "pnmtopnm a.pbm > ref.pnm" },
    // Other maximum values are scaled as pamdepth 255 scales them; above 255 raw samples take two bytes.
    { "raw pixel map maxval 1", "pamdepth 1 src.ppm > a.ppm", "a.ppm", "pamdepth 255 a.ppm > ref.pnm" },
    { "raw pixel map maxval 15", "pamdepth 15 src.ppm > a.ppm", "a.ppm", "pamdepth 255 a.ppm > ref.pnm" },
    { "raw pixel map maxval 65535", "pamdepth 65535 src.ppm > a.ppm", "a.ppm", "pamdepth 255 a.ppm > ref.pnm" },
    { "raw gray map maxval 15", "pamdepth 15 src.pgm > a.pgm", "a.pgm", "pamdepth 255 a.pgm > ref.pnm" },
    { "raw gray map maxval 65535", "pamdepth 65535 src.pgm > a.pgm", "a.pgm", "pamdepth 255 a.pgm > ref.pnm" },
    { "plain pixel map maxval 1", "pamdepth 1 src.ppm | pnmtoplainpnm > a.ppm", "a.ppm",
        "pamdepth 255 a.ppm > ref.pnm" },
    { "plain pixel map maxval 15", "pamdepth 15 src.ppm | pnmtoplainpnm > a.ppm", "a.ppm",
        "pamdepth 255 a.ppm > ref.pnm" },
    { "plain gray map maxval 65535", "pamdepth 65535 src.pgm | pnmtoplainpnm > a.pgm", "a.pgm",
        "pamdepth 255 a.pgm > ref.pnm" },
    // The header may stand on the magic's own line.
    { "one-line pixel map header", "{ printf 'P6 37 23 255 '; tail -c 2553 src.ppm; } > a.ppm", "a.ppm",
        "pnmtopnm a.ppm > ref.pnm" },
    { "one-line gray map header", "{ printf 'P5 37 23 255\\n'; tail -c 851 src.pgm; } > a.pgm", "a.pgm",
        "pnmtopnm a.pgm > ref.pnm" },
    { "one-line plain bitmap header", "{ printf 'P1 37 23 '; pnmtoplainpnm src.pbm | tail -n +3; } > a.pbm", "a.pbm",
        "pnmtopnm a.pbm > ref.pnm" },
    // SGI 16-bit samples, which pnmtosgi counts in bytes; sgitopnm's samples are reduced by truncation.
    { "pnmtosgi 16-bit run-length", "pamdepth 65535 src.ppm | pnmtosgi -rle > a.sgi", "a.sgi",
        "sgitopnm a.sgi > r16.pnm && /usr/bin/python3 truncate16.py" },
    { "pnmtosgi 16-bit gray run-length", "pamdepth 65535 src.pgm | pnmtosgi -rle > a.sgi", "a.sgi",
        "sgitopnm a.sgi > r16.pnm && /usr/bin/python3 truncate16.py" },
    { "pnmtosgi 16-bit verbatim", "pamdepth 65535 src.ppm | pnmtosgi -verbatim > a.sgi", "a.sgi",
        "sgitopnm a.sgi > r16.pnm && /usr/bin/python3 truncate16.py" },
};

// Lets gtest print a failing parameter by its name rather than by its raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.Name;
}

// The source pictures are made once for the whole suite in one temporary folder, and every case
// reuses them.
class Conformance : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        // The folder lives until TearDownTestSuite deletes it.
        Dir = new TempDir();
        // The Python script receives the folder as its argument; a failure is recorded instead of
        // asserted, so each case can skip on its own.
        const RunResult made = kvtest::Run(Python() + " -c " + Quote(MakeSources) + " " + Quote(Dir->Path()));
        SourcesMade = made.ExitCode == 0;
        // Only ppmtotga and /usr/bin/convert are probed here; the other netpbm tools a case calls
        // are not checked separately.
        ToolsMissing = kvtest::Run("command -v ppmtotga && test -x /usr/bin/convert").ExitCode != 0;
    }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    static TempDir* Dir;
    static bool SourcesMade, ToolsMissing;
};
TempDir* Conformance::Dir = nullptr;
bool Conformance::SourcesMade = false;
// ToolsMissing starts true and changes only after the probe in SetUpTestSuite has run.
bool Conformance::ToolsMissing = true;

TEST_P(Conformance, DecodesLikeTheOracle)
{
    if (!SourcesMade)
        KV_SKIP_WITHOUT_TOOL("Pillow is not available to make the source pictures");
    if (ToolsMissing)
        KV_SKIP_WITHOUT_TOOL("netpbm or ImageMagick is not installed");
    const Case& c = GetParam();
    // Encoder and oracle commands run in the source folder, so they can name files such as src.ppm
    // without a path.
    const std::string in = "cd " + Quote(Dir->Path()) + " && ";
    // The subshell keeps the case's own pipes, redirections and && together as one command.
    const RunResult encoded = kvtest::Run(in + "(" + c.Encode + ")");
    ASSERT_EQ(encoded.ExitCode, 0) << encoded.Output;
    const std::string file = Dir->File(c.Out);
    const std::string ours = Dir->File("ours.ppm"), reference = Dir->File("ref.ppm");
    // With an oracle command, its ref.pnm is turned into ref.ppm by Pillow; with an empty one,
    // Pillow decodes Out itself straight into ref.ppm.
    const RunResult oracle = *c.Oracle
        ? kvtest::Run(in + "(" + c.Oracle + ") && " + Python() + " -c " + Quote(ToPpm) + " ref.pnm ref.ppm")
        : kvtest::Run(Python() + " -c " + Quote(ToPpm) + " " + Quote(file) + " " + Quote(reference));
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
    const RunResult decoded = kvtest::Run(Quote(DecodeTool()) + " " + Quote(file) + " " + Quote(ours));
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Output;
    // Tolerance is the largest allowed difference per sample; it is 0 except for the 16-bit
    // Photoshop cases.
    EXPECT_EQ(CompareRgb(ReadPpm(ours), ReadPpm(reference), c.Tolerance), "");

    if (!c.Magick)
        return;
    const std::string out = c.Out;
    // The format prefix comes from Out's extension, except that .bw and .rgba are passed to
    // convert as sgi.
    const std::string ext = out.substr(out.rfind('.') + 1);
    const std::string format = ext == "bw" || ext == "rgba" ? "sgi" : ext;
    // The first picture ImageMagick reads is the merged one in a layered file.
    const RunResult magick = kvtest::Run("/usr/bin/convert " + Quote(format + ":" + file + "[0]") + " -auto-orient "
        + Quote(Dir->File("im.png")) + " && " + Python() + " -c " + Quote(ToPpm) + " " + Quote(Dir->File("im.png"))
        + " " + Quote(Dir->File("im.ppm")));
    ASSERT_EQ(magick.ExitCode, 0) << magick.Output;
    // ImageMagick's reading is held to the same tolerance as the oracle's.
    EXPECT_EQ(CompareRgb(ReadPpm(ours), ReadPpm(Dir->File("im.ppm")), c.Tolerance), "") << "ImageMagick";
}

// gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_'; for example, "ppmtotga run-length" becomes "ppmtotga_run_length".
INSTANTIATE_TEST_SUITE_P(Encoders, Conformance, ::testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.Name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

} // namespace

namespace {

// Our Targa writer's files, read back by netpbm and Pillow, must give the bitmap that was saved.
TEST(TargaWriter, IndependentDecodersReadOurFiles)
{
    if (kvtest::Run("command -v tgatoppm").ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("netpbm is not installed");
    std::mt19937 random(3);
    // Pixels where (x / 4 + y) % 3 is 0 all get RGB(5, 6, 7), giving the run-length writer
    // repeats; the rest are random.
    TBitmap direct(29, 17, pf24bit);
    for (int y = 0; y < direct.Height(); ++y)
        for (int x = 0; x < direct.Width(); ++x)
            direct.SetPixel(x, y, (x / 4 + y) % 3 ? TColor(random() & 0xFFFFFF) : RGB(5, 6, 7));
    TBitmap mapped(29, 17, pf8bit);
    // Palette entry i holds i, 255 - i and i * 7 wrapped to a byte, so every index maps to its own
    // entry.
    std::vector<TRGBQuad> palette(256);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = TRGBQuad { uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0 };
    mapped.SetPaletteEntries(palette);
    for (int y = 0; y < mapped.Height(); ++y)
        for (int x = 0; x < mapped.Width(); ++x)
            mapped.ScanLine(y)[x] = (x / 3 + y) % 2 ? uint8_t(random()) : uint8_t(9);

    TempDir dir;
    // Each bitmap is written with and without run-length compression, four files in all, all at
    // the same path.
    for (TBitmap* source : { &direct, &mapped }) {
        for (bool compressed : { true, false }) {
            SCOPED_TRACE(std::string(source == &direct ? "24-bit" : "8-bit") + (compressed ? " rle" : " raw"));
            TTargaGraphic writer;
            writer.Assign(source);
            const std::string file = dir.File("ours.tga");
            {
                TFileStream out(file, fmCreate);
                writer.SaveToStream(out, compressed);
            }
            // The expected picture is the source bitmap itself, not something our own reader
            // decoded.
            const RgbImage expected = ToRgb(*source);
            // tgatoppm's output also goes through Pillow, so both results are binary RGB PPM files
            // that ReadPpm can compare.
            const RunResult netpbm = kvtest::Run("tgatoppm " + Quote(file) + " > " + Quote(dir.File("n.pnm")) + " && "
                + Python() + " -c " + Quote(ToPpm) + " " + Quote(dir.File("n.pnm")) + " " + Quote(dir.File("n.ppm")));
            ASSERT_EQ(netpbm.ExitCode, 0) << netpbm.Output;
            EXPECT_EQ(CompareRgb(ReadPpm(dir.File("n.ppm")), expected), "") << "netpbm";
            const RunResult pillow
                = kvtest::Run(Python() + " -c " + Quote(ToPpm) + " " + Quote(file) + " " + Quote(dir.File("p.ppm")));
            ASSERT_EQ(pillow.ExitCode, 0) << pillow.Output;
            EXPECT_EQ(CompareRgb(ReadPpm(dir.File("p.ppm")), expected), "") << "Pillow";
        }
    }
}

} // namespace
