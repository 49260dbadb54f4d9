// TIFF files written by libtiff's tools (pnmtotiff, tiffcp), ImageMagick and Pillow decode through kv-decode to
// what tifftopnm gives (16-bit samples within a level of it, JPEG strips within a tolerance), YCbCr JPEG strips,
// which tifftopnm does not read, to what Pillow gives, CIELab to what tiff2rgba and ImageMagick give, and CMYK below
// 8 bits to what ImageMagick gives; the variants the reader refuses raise their text.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace kvtest;

namespace {

// The sources, the base TIFF files and the ThunderScan file, which Python codes itself (tifftopnm decodes it).
const char* MakeSources = R"PY(
import random, struct, sys
from PIL import Image
random.seed(11)
d = sys.argv[1]
w, h = 37, 23
im = Image.new('RGB', (w, h))
im.putdata([(200, 30, 90) if (x // 5 + y) % 3 == 0 else
            (random.randrange(256), random.randrange(256), random.randrange(256))
            for y in range(h) for x in range(w)])
im.save(d + '/src.ppm')
im.convert('L').save(d + '/src.pgm')
im.convert('1').save(d + '/src.pbm')
for n in (2, 4, 16):
    im.quantize(n).convert('RGB').save(d + '/pal%d.ppm' % n)
im.quantize(200).convert('RGB').save(d + '/pal256.ppm')
a = im.convert('RGBA')
a.putalpha(Image.new('L', (w, h), 100))
a.save(d + '/srca.png')
gray = list(im.convert('L').getdata())
def pnm(name, magic, maxval, values):
    with open(d + '/' + name, 'wb') as f:
        f.write(b'%s\n%d %d\n%d\n' % (magic, w, h, maxval))
        fmt = '>%dH' % len(values) if maxval > 255 else '%dB' % len(values)
        f.write(struct.pack(fmt, *values))
pnm('gray2.pgm', b'P5', 3, [v * 3 // 255 for v in gray])
pnm('gray4.pgm', b'P5', 15, [v * 15 // 255 for v in gray])
pnm('gray16.pgm', b'P5', 65535, [v * 256 + random.randrange(256) for v in gray])
rgb = [c for p in im.getdata() for c in p]
pnm('rgb16.ppm', b'P6', 65535, [v * 256 + random.randrange(256) for v in rgb])

def tiff(name, width, height, entries, strips):
    # Little-endian, one directory after the strips; entries are (tag, type, values).
    out = bytearray(b'II*\0\0\0\0\0')
    offsets = []
    for s in strips:
        offsets.append(len(out))
        out += s
    entries = entries + [(273, 4, offsets), (279, 4, [len(s) for s in strips])]
    entries.sort()
    extra = bytearray()
    sizes = {3: 'H', 4: 'I'}
    base = len(out)
    values = []
    for tag, typ, vals in entries:
        data = struct.pack('<%d%s' % (len(vals), sizes[typ]), *vals)
        if len(data) > 4:
            values.append(struct.pack('<I', base + len(extra)))
            extra += data
        else:
            values.append(data.ljust(4, b'\0'))
    out += extra
    struct.pack_into('<I', out, 4, len(out))
    out += struct.pack('<H', len(entries))
    for (tag, typ, vals), v in zip(entries, values):
        out += struct.pack('<HHI', tag, typ, len(vals)) + v
    out += b'\0\0\0\0'
    open(d + '/' + name, 'wb').write(out)

# ThunderScan: raw pixels, runs and both kinds of delta, each row starting from pixel 0.
def thunder_row(pixels):
    out, last, i = bytearray(), 0, 0
    while i < len(pixels):
        p = pixels[i]
        run = 0
        while i + run < len(pixels) and pixels[i + run] == last and run < 63:
            run += 1
        if run:
            out.append(run); i += run; continue
        if i + 1 < len(pixels):
            d1, d2 = p - last, pixels[i + 1] - p
            if -3 <= d1 <= 3 and d1 and -3 <= d2 <= 3 and d2:
                f = lambda d: d if d > 0 else d + 8
                out.append(0x80 | f(d1) << 3 | f(d2)); last = pixels[i + 1]; i += 2; continue
        if p - last == 1:
            out.append(0x40 | 1 << 4 | 2 << 2 | 2); last = p; i += 1; continue
        out.append(0xC0 | p); last = p; i += 1
    return bytes(out)
# Colour patches for CIELab: all of them, and the light ones on which libtiff's approximation of the sRGB curve
# (a power of 2.4 over 1 % of black light) stays within 3 of the curve.
def patches(name, colours):
    im = Image.new('RGB', (4 * len(colours), 4))
    for i, c in enumerate(colours):
        im.paste(c, (4 * i, 0, 4 * i + 4, 4))
    im.save(d + '/' + name)
pastels = [(255, 255, 255), (230, 230, 230), (190, 190, 190), (255, 200, 200), (200, 255, 200), (200, 200, 255),
           (255, 190, 255), (0, 255, 255), (0, 200, 255)]
patches('pastels.png', pastels)
patches('patches.png', pastels + [(0, 0, 0), (128, 128, 128), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0),
                                  (255, 0, 255), (0, 160, 80), (255, 128, 0), (220, 0, 0)])

# A CMYK JPEG as Adobe's writers (and Pillow) store it, inverted under their marker, as the one strip of a TIFF.
import io
jpeg = io.BytesIO()
im.convert('CMYK').save(jpeg, 'JPEG', quality=95)
open(d + '/adobe.jpg', 'wb').write(jpeg.getvalue())

tw = 21
pix = [[(x // 4 + y) % 16 if y % 3 else random.randrange(16) for x in range(tw)] for y in range(h)]
tiff('adobe_cmyk.tif', w, h, [(256, 3, [w]), (257, 3, [h]), (258, 3, [8, 8, 8, 8]), (259, 3, [7]), (262, 3, [5]),
                              (277, 3, [4]), (278, 3, [h])], [jpeg.getvalue()])
tiff('thunder.tif', tw, h, [(256, 3, [tw]), (257, 3, [h]), (258, 3, [4]), (259, 3, [32809]), (262, 3, [1]),
                            (277, 3, [1]), (278, 3, [h])], [b''.join(thunder_row(r) for r in pix)])
)PY";

// Any PNM (any maxval, 16-bit samples truncated) or any picture Pillow opens, as an 8-bit binary RGB PPM.
const char* ToPpm = R"PY(
import sys
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()
if data[:1] == b'P' and data[1:2] in b'123456':
    tokens, i = [], 2
    while len(tokens) < (2 if data[1:2] in b'14' else 3):
        while data[i:i+1].isspace() or data[i:i+1] == b'#':
            if data[i:i+1] == b'#':
                while data[i:i+1] not in (b'\n', b''):
                    i += 1
            i += 1
        j = i
        while not data[j:j+1].isspace():
            j += 1
        tokens.append(int(data[i:j])); i = j
    i += 1
    w, h = tokens[0], tokens[1]
    kind = data[1:2]
    if kind in b'14':
        if kind == b'4':
            stride = (w + 7) // 8
            bits = [(data[i + y * stride + x // 8] >> (7 - x % 8)) & 1 for y in range(h) for x in range(w)]
        else:
            bits = [int(c) for c in data[i:].decode() if c in '01']
        vals = [0 if b else 255 for b in bits for _ in range(3)]
    else:
        m = tokens[2]
        n = w * h * (3 if kind in b'36' else 1)
        if kind in b'56':
            if m > 255:
                raw = [data[i + 2 * k] << 8 | data[i + 2 * k + 1] for k in range(n)]
            else:
                raw = list(data[i:i + n])
        else:
            raw = [int(t) for t in data[i:].split()][:n]
        raw = [v * 255 // m for v in raw]
        vals = raw if kind in b'36' else [v for v in raw for _ in range(3)]
    open(dst, 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + bytes(vals))
else:
    Image.open(src).convert('RGB').save(dst, 'PPM')
)PY";

// TiffToPnm: tifftopnm's output; TiffToRgba: tiff2rgba's; Magick: ImageMagick's, alpha dropped; Pillow: Pillow's
// decoding (JPEG through libtiff; RGBA with its alpha dropped, as the viewer draws it opaque, where tifftopnm blends
// it over black); Source: the picture the file was made from, or Pillow's decoding of that picture.
enum class Oracle { TiffToPnm, TiffToRgba, Magick, Pillow, Source, Refused };

// One variant of the conformance run. Make is a shell command, run inside the shared temp folder,
// that writes a.tif, usually from the base TIFFs that SetUpTestSuite makes. Check picks how the
// reference picture is produced, or Refused to expect an error instead. Error carries two
// meanings: for Refused it is the message kv-decode must print, and for Oracle::Source it is the
// name of the picture in the same folder to compare against.
struct Case {
    const char* Name;
    const char* Make; // shell command run in the folder; writes a.tif
    Oracle Check;
    // The largest difference CompareRgb allows between kv-decode's output and the reference. A
    // value of 0 requires an exact match; the cases use 1 where a level of rounding can differ, 3
    // for most CIELab cases and 6 for RGB and gray JPEG strips.
    int Tolerance = 0;
    const char* Error = ""; // the text kv-decode reports for a refused variant, or the source picture
};

// These messages are matched as substrings of kv-decode's output after a "kv-decode: " prefix, so
// any change to the reader's wording fails every case that names them.
const char* Compression = "Cannot load image. The compression scheme is not supported for TIF/TIFF files.";
const char* ColorFormat = "Invalid color format in TIF/TIFF file.";

// Every entry becomes its own test, so each name must stay unique even after the name generator
// turns non-alphanumeric characters into '_', because gtest requires distinct names. The commands
// read files already in the folder: bw.tif, gray2/4/8/16.tif, pal1/2/4/8.tif, rgb.tif, rgb16.tif,
// rgba.tif and cmyk.tif from SetUpTestSuite, and the src, pastels, patches, thunder and adobe
// files written by MakeSources.
const Case Cases[] = {
    { "bilevel none", "tiffcp -c none bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel packbits", "tiffcp -c packbits bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel lzw", "tiffcp -c lzw bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel zip", "tiffcp -c zip bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel g3", "tiffcp -c g3 bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel g3 fill", "tiffcp -c g3:fill bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel g3 lsb2msb", "tiffcp -f lsb2msb -c g3 bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel g3 odd strips", "tiffcp -c g3 -r 5 bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel lsb2msb none", "tiffcp -f lsb2msb -c none bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel lsb2msb lzw", "tiffcp -f lsb2msb -c lzw bw.tif a.tif", Oracle::TiffToPnm },
    { "bilevel g3 2d", "tiffcp -c g3:2d bw.tif a.tif", Oracle::Refused, 0, Compression },
    { "bilevel g4", "tiffcp -c g4 bw.tif a.tif", Oracle::Refused, 0, Compression },
    { "pnmtotiff g3 minisblack", "pnmtotiff -g3 -minisblack src.pbm > a.tif", Oracle::TiffToPnm },
    { "pnmtotiff g3 miniswhite", "pnmtotiff -g3 -miniswhite src.pbm > a.tif", Oracle::TiffToPnm },
    { "Pillow modified Huffman",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.pbm').save('a.tif', compression='tiff_ccitt')\"",
        Oracle::TiffToPnm },
    // libtiff 4.5's own decoder misreads these rows of its encoder from the fourth row on; the source is the oracle.
    { "modified Huffman on 16-bit boundaries",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.pbm').save('a.tif', compression='tiff_raw_16')\"",
        Oracle::Source, 0, "src.pbm" },
    { "ThunderScan", "cp thunder.tif a.tif", Oracle::TiffToPnm },
    { "gray 2-bit", "tiffcp -c lzw gray2.tif a.tif", Oracle::TiffToPnm },
    { "gray 4-bit", "tiffcp -c packbits gray4.tif a.tif", Oracle::TiffToPnm },
    { "gray 8-bit none", "tiffcp -c none gray8.tif a.tif", Oracle::TiffToPnm },
    { "gray 8-bit lzw predictor", "tiffcp -c lzw:2 gray8.tif a.tif", Oracle::TiffToPnm },
    { "gray 8-bit zip predictor", "tiffcp -c zip:2 gray8.tif a.tif", Oracle::TiffToPnm },
    // 16-bit samples take the nearest 8-bit level; tifftopnm keeps the high byte, at most 1 apart.
    { "gray 16-bit", "tiffcp -c none gray16.tif a.tif", Oracle::TiffToPnm, 1 },
    { "gray 16-bit big-endian lzw predictor", "tiffcp -B -c lzw:2 gray16.tif a.tif", Oracle::TiffToPnm, 1 },
    { "gray 16-bit zip predictor", "tiffcp -c zip:2 gray16.tif a.tif", Oracle::TiffToPnm, 1 },
    { "palette 1-bit", "tiffcp -c lzw pal1.tif a.tif", Oracle::TiffToPnm },
    { "palette 2-bit", "tiffcp -c none pal2.tif a.tif", Oracle::TiffToPnm },
    { "palette 4-bit", "tiffcp -c packbits pal4.tif a.tif", Oracle::TiffToPnm },
    { "palette 8-bit", "tiffcp -c lzw pal8.tif a.tif", Oracle::TiffToPnm },
    { "palette 8-bit big-endian", "tiffcp -B -c none pal8.tif a.tif", Oracle::TiffToPnm },
    // Pillow stores the colour map as value x 256, where libtiff's tools store value x 257.
    { "Pillow palette",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').quantize(200).save('a.tif')\"",
        Oracle::TiffToPnm },
    { "rgb none", "tiffcp -c none rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb packbits", "tiffcp -c packbits rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb lzw", "tiffcp -c lzw rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb lzw predictor", "tiffcp -c lzw:2 rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb zip", "tiffcp -c zip rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb zip predictor", "tiffcp -c zip:2 rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb zip odd strips", "tiffcp -r 5 -c zip rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb zip separate planes big-endian", "tiffcp -B -p separate -c zip:2 rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb separate planes", "tiffcp -p separate -c none rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb separate planes lzw predictor", "tiffcp -p separate -c lzw:2 rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb big-endian", "tiffcp -B -c lzw rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb little-endian", "tiffcp -L -c packbits rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb odd last strip", "tiffcp -r 7 -c lzw rgb.tif a.tif", Oracle::TiffToPnm },
    { "rgb jpeg", "tiffcp -c jpeg rgb.tif a.tif", Oracle::Pillow, 6 },
    { "rgb jpeg odd strips", "tiffcp -r 16 -c jpeg rgb.tif a.tif", Oracle::Pillow, 6 },
    // JPEG strips of RGB and grey pictures, as libtiff, ImageMagick and Pillow write them.
    { "rgb jpeg without YCbCr", "tiffcp -c jpeg:r rgb.tif a.tif", Oracle::TiffToPnm, 6 },
    { "gray jpeg", "tiffcp -c jpeg gray8.tif a.tif", Oracle::TiffToPnm, 6 },
    { "ImageMagick rgb jpeg", "/usr/bin/convert src.ppm -compress jpeg a.tif", Oracle::TiffToPnm, 6 },
    { "ImageMagick gray jpeg", "/usr/bin/convert src.pgm -compress jpeg a.tif", Oracle::TiffToPnm, 6 },
    { "Pillow rgb jpeg",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').save('a.tif', compression='jpeg')\"",
        Oracle::TiffToPnm, 6 },
    { "Pillow gray jpeg",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.pgm').save('a.tif', compression='jpeg')\"",
        Oracle::TiffToPnm, 6 },
    { "rgb tiled", "tiffcp -t -c none rgb.tif a.tif", Oracle::Refused, 0,
        "Cannot load image. Tiled images are not supported for TIF/TIFF files." },
    { "rgb BigTIFF", "tiffcp -8 -c none rgb.tif a.tif", Oracle::Refused, 0,
        "Cannot load image. Invalid or unexpected TIF/TIFF image format." },
    { "rgb 16-bit", "tiffcp -c none rgb16.tif a.tif", Oracle::TiffToPnm, 1 },
    { "rgb 16-bit big-endian lzw predictor", "tiffcp -B -c lzw:2 rgb16.tif a.tif", Oracle::TiffToPnm, 1 },
    { "rgba", "tiffcp -c none rgba.tif a.tif", Oracle::Pillow },
    { "rgba lzw predictor", "tiffcp -c lzw:2 rgba.tif a.tif", Oracle::Pillow },
    { "rgba separate planes", "tiffcp -p separate -c packbits rgba.tif a.tif", Oracle::Pillow },
    { "cmyk", "tiffcp -c none cmyk.tif a.tif", Oracle::TiffToPnm, 1 },
    { "cmyk lzw", "tiffcp -c lzw cmyk.tif a.tif", Oracle::TiffToPnm, 1 },
    // Samples of 1, 2 and 4 bits are scaled to 8 bits (tifftopnm misreads CMYK below 8 bits; ImageMagick does not).
    { "rgb 1-bit", "/usr/bin/convert src.ppm -depth 1 -type TrueColor a.tif", Oracle::TiffToPnm },
    { "rgb 2-bit", "/usr/bin/convert src.ppm -depth 2 -type TrueColor a.tif", Oracle::TiffToPnm },
    { "rgb 4-bit lzw", "/usr/bin/convert src.ppm -depth 4 -type TrueColor -compress lzw a.tif", Oracle::TiffToPnm },
    { "rgba 4-bit", "/usr/bin/convert srca.png -depth 4 -type TrueColorAlpha a.tif", Oracle::Magick },
    { "cmyk 1-bit", "/usr/bin/convert src.ppm -colorspace CMYK -depth 1 a.tif", Oracle::Magick },
    { "cmyk 2-bit", "/usr/bin/convert src.ppm -colorspace CMYK -depth 2 a.tif", Oracle::Magick, 1 },
    { "cmyk 4-bit", "/usr/bin/convert src.ppm -colorspace CMYK -depth 4 a.tif", Oracle::Magick, 1 },
    // CMYK JPEG strips, and one with Adobe's marker, whose inverted samples Pillow reads from the plain JPEG.
    { "cmyk jpeg", "tiffcp -c jpeg cmyk.tif a.tif", Oracle::TiffToPnm, 1 },
    { "Pillow cmyk jpeg",
        "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').convert('CMYK').save('a.tif', "
        "compression='jpeg')\"",
        Oracle::TiffToPnm, 1 },
    { "cmyk jpeg with Adobe's marker", "cp adobe_cmyk.tif a.tif", Oracle::Source, 1, "adobe.jpg" },
    // CIELab to sRGB with its curve: within 3 of tiff2rgba where libtiff's curve is close to it, and of ImageMagick
    // for every colour.
    { "lab 8-bit light colours", "/usr/bin/convert pastels.png -colorspace Lab -depth 8 a.tif", Oracle::TiffToRgba, 3 },
    { "lab 16-bit light colours", "/usr/bin/convert pastels.png -colorspace Lab -depth 16 a.tif", Oracle::TiffToRgba,
        3 },
    { "lab 8-bit", "/usr/bin/convert patches.png -colorspace Lab -depth 8 a.tif", Oracle::Magick, 3 },
    // What the reader refuses: samples it does not read as integers of 1 to 16 bits, alpha beside a palette or gray
    // below 8 bits, and subsampled chroma in separate planes.
    { "rgb 16-bit floating point",
        "/usr/bin/convert src.ppm -define quantum:format=floating-point -depth 16 -compress zip a.tif", Oracle::Refused,
        0, ColorFormat },
    { "rgb 32-bit floating point",
        "/usr/bin/convert src.ppm -define quantum:format=floating-point -depth 32 -compress zip a.tif", Oracle::Refused,
        0, ColorFormat },
    { "rgb 32-bit", "/usr/bin/convert src.ppm -depth 32 a.tif", Oracle::Refused, 0, ColorFormat },
    { "rgb 12-bit", "/usr/bin/convert src.ppm -depth 12 a.tif", Oracle::Refused, 0, ColorFormat },
    { "palette with alpha", "/usr/bin/convert srca.png -colors 16 -type PaletteAlpha a.tif", Oracle::Refused, 0,
        ColorFormat },
    { "gray 4-bit with alpha", "/usr/bin/convert srca.png -colorspace gray -depth 4 -type GrayscaleAlpha a.tif",
        Oracle::Refused, 0, ColorFormat },
    { "gray 1-bit with alpha", "/usr/bin/convert srca.png -colorspace gray -depth 1 -type GrayscaleAlpha a.tif",
        Oracle::Refused, 0, ColorFormat },
    { "YCbCr jpeg separate planes", "tiffcp -p separate -c jpeg rgb.tif a.tif", Oracle::Refused, 0, ColorFormat },
    { "lab 16-bit lzw", "/usr/bin/convert patches.png -colorspace Lab -depth 16 -compress lzw a.tif", Oracle::Magick,
        1 },
};

// gtest finds this through argument-dependent lookup and prints a Case by its name in failure
// messages instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.Name;
}

// The fixture does its expensive work once per suite. SetUpTestSuite checks for the tools, runs
// MakeSources into a fresh TempDir and converts the sources into base TIFFs, storing the outcome
// in the statics below. Every case reads ToolsMissing and Made before making its own a.tif in the
// same folder, so the cases overwrite a.tif, ours.ppm and the ref files one after another.
class TIFFConformance : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        Dir = new TempDir();
        // Only these tools are probed: tiffcp, tiff2rgba and pnmtotiff on the PATH, and
        // ImageMagick at the fixed path /usr/bin/convert, which the Cases also call by that path.
        const char* tools
            = "command -v tiffcp && command -v tiff2rgba && command -v pnmtotiff && test -x /usr/bin/convert";
        // If a tool is missing, the setup stops here and Made keeps its default; the test body
        // checks ToolsMissing first, so it never reads that empty result.
        ToolsMissing = kvtest::Run(tools).ExitCode != 0;
        if (ToolsMissing)
            return;
        // Prefixing each command with a cd into the folder lets the commands use bare file names
        // such as src.pbm.
        const std::string in = "cd " + Quote(Dir->Path()) + " && ";
        // MakeSources receives the folder as its first argument and writes every source file
        // there; its random seed is fixed, so each run makes the same pictures.
        Made = kvtest::Run(Python() + " -c " + Quote(MakeSources) + " " + Quote(Dir->Path()));
        // If Python failed, Made keeps that failure, and every case reports its output through the
        // assertion on Made.
        if (Made.ExitCode != 0)
            return;
        // The conversions are joined with &&, so the first failing step stops the chain and its
        // exit code and output end up in Made. The palette files are named by index width rather
        // than colour count: 2 colours go to pal1.tif, 4 to pal2.tif and 16 to pal4.tif, with
        // -indexbits allowing those narrow indices.
        Made = kvtest::Run(in
            + "pnmtotiff src.pbm > bw.tif && pnmtotiff src.pgm > gray8.tif && pnmtotiff gray2.pgm > gray2.tif"
              " && pnmtotiff gray4.pgm > gray4.tif && pnmtotiff gray16.pgm > gray16.tif"
              " && pnmtotiff -indexbits=1,2,4,8 pal2.ppm > pal1.tif && pnmtotiff -indexbits=1,2,4,8 pal4.ppm > pal2.tif"
              " && pnmtotiff -indexbits=1,2,4,8 pal16.ppm > pal4.tif && pnmtotiff pal256.ppm > pal8.tif"
              " && pnmtotiff -truecolor src.ppm > rgb.tif && pnmtotiff -truecolor rgb16.ppm > rgb16.tif"
              " && /usr/bin/convert srca.png -compress None rgba.tif"
              " && /usr/bin/convert src.ppm -colorspace CMYK -compress None cmyk.tif");
    }
    // Deletes the folder object after the last case and clears the pointer so that nothing is left
    // pointing at it.
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    static TempDir* Dir;
    static bool ToolsMissing;
    static RunResult Made;
};
TempDir* TIFFConformance::Dir = nullptr;
bool TIFFConformance::ToolsMissing = true;
RunResult TIFFConformance::Made;

// Each case skips if the tools are missing and fails if the base files could not be made. It then
// remakes a.tif and decodes it with kv-decode into ours.ppm. Finally it either checks the refusal
// or builds ref.ppm with the oracle and compares the two 8-bit RGB pictures.
TEST_P(TIFFConformance, DecodesLikeLibtiff)
{
    // Without the tools nothing was made, so the case is skipped with this reason before Made is
    // looked at.
    if (ToolsMissing)
        KV_SKIP_WITHOUT_TOOL("libtiff's tools, netpbm or ImageMagick are not installed");
    // A failure here means the shared setup failed, so every case shows the same setup output.
    ASSERT_EQ(Made.ExitCode, 0) << Made.Output;
    const Case& c = GetParam();
    const std::string in = "cd " + Quote(Dir->Path()) + " && ";
    // Removing a.tif first stops a failed command from leaving the previous case's file behind to
    // be decoded. The parentheses run each case's command, with any redirection such as "> a.tif",
    // as one unit after the removal.
    const RunResult made = kvtest::Run(in + "rm -f a.tif && (" + c.Make + ")");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string file = Dir->File("a.tif"), ours = Dir->File("ours.ppm"), reference = Dir->File("ref.ppm");
    // kv-decode is given only the file and the output path; its exit code and Output are what both
    // branches below inspect.
    const RunResult decoded = kvtest::Run(Quote(DecodeTool()) + " " + Quote(file) + " " + Quote(ours));
    if (c.Check == Oracle::Refused) {
        // A refusal must end with exit code 1 and print the case's message after "kv-decode: "; no
        // pictures are compared in that case.
        EXPECT_EQ(decoded.ExitCode, 1);
        EXPECT_NE(decoded.Output.find(std::string("kv-decode: ") + c.Error), std::string::npos) << decoded.Output;
        return;
    }
    // Past this point a refusal counts as a failure, because kv-decode must succeed on every
    // variant that is not Refused.
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Output;
    // For Oracle::Source, Error names the picture a.tif was made from, such as src.pbm or
    // adobe.jpg. For the other oracles the source is a.tif itself, which the default branch hands
    // to ToPpm and so to Pillow.
    const std::string source = c.Check == Oracle::Source ? Dir->File(c.Error) : file;
    // Each oracle writes ref.pnm or ref.tif, which becomes ref.ppm; ImageMagick at 16 bits, so that it keeps the
    // precision of what it converts.
    std::string command;
    // Every branch ends in ToPpm, so both pictures are 8-bit binary RGB PPMs before they are
    // compared; a Refused case never gets here, because it returned above.
    switch (c.Check) {
    case Oracle::TiffToPnm:
        // tifftopnm's warnings go to /dev/null, so its exit code alone decides whether the oracle
        // worked. Its output may be PBM, PGM or PPM at any maxval, which ToPpm scales down: for
        // example, a 16-bit value of 0x1234 (4660) with maxval 65535 becomes 4660 * 255 / 65535 =
        // 18.
        command = "tifftopnm a.tif > ref.pnm 2>/dev/null && " + Python() + " -c " + Quote(ToPpm) + " ref.pnm ref.ppm";
        break;
    case Oracle::TiffToRgba:
        // tiff2rgba writes a TIFF, which ToPpm opens through Pillow rather than through its own
        // PNM parser.
        command = "tiff2rgba a.tif ref.tif && " + Python() + " -c " + Quote(ToPpm) + " ref.tif ref.ppm";
        break;
    case Oracle::Magick:
        // Alpha is dropped, and the output is kept at 16 bits so that ImageMagick does not round
        // the values before ToPpm scales them to 8 bits.
        command = "/usr/bin/convert a.tif -alpha off -depth 16 ref.pnm && " + Python() + " -c " + Quote(ToPpm)
            + " ref.pnm ref.ppm";
        break;
    default:
        // The Pillow and Source oracles read the file directly. A PNM source such as src.pbm goes
        // through ToPpm's own parser, where a set bit becomes black and a clear bit white;
        // anything else, such as a.tif or adobe.jpg, goes through Pillow.
        command = Python() + " -c " + Quote(ToPpm) + " " + Quote(source) + " " + Quote(reference);
        break;
    }
    const RunResult oracle = kvtest::Run(in + command);
    ASSERT_EQ(oracle.ExitCode, 0) << oracle.Output;
    // CompareRgb returns empty text on a match and a description otherwise, which EXPECT_EQ then
    // prints on failure.
    EXPECT_EQ(CompareRgb(ReadPpm(ours), ReadPpm(reference), c.Tolerance), "");
}

// Test names allow only letters, digits and '_', so every other character becomes '_'; for
// example, "cmyk jpeg with Adobe's marker" becomes cmyk_jpeg_with_Adobe_s_marker. The cast keeps
// isalnum's argument in its accepted range for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Libtiff, TIFFConformance, ::testing::ValuesIn(Cases), [](const auto& info) {
    std::string name = info.param.Name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Pillow's decoding drawn over black, as the viewer draws a picture with alpha (associated alpha stores exactly that).
const char* OverBlack = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGBA')
Image.alpha_composite(Image.new('RGBA', im.size, (0, 0, 0, 255)), im).convert('RGB').save(sys.argv[2], 'PPM')
)PY";

// The TIFF pictures of the shared corpus decode as Pillow decodes them.
TEST(TIFFCorpus, ExifSamplesDecodeLikePillow)
{
    // An empty CorpusDir means the shared corpus is not available, and the test is skipped rather
    // than failed.
    if (CorpusDir().empty())
        GTEST_SKIP() << "the shared corpus is not there";
    // Only files ending in .tiff under exif/tiff are taken.
    const std::vector<std::string> files = ListFiles(CorpusDir() + "/exif/tiff", ".tiff");
    if (files.empty())
        GTEST_SKIP() << "no TIFF files in the corpus";
    // One folder serves every file, and ref.ppm and ours.ppm are overwritten on each pass.
    TempDir dir;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // Pillow draws each picture over opaque black, the way the viewer shows alpha, and writes
        // the result to ref.ppm.
        const RunResult reference
            = kvtest::Run(Python() + " -c " + Quote(OverBlack) + " " + Quote(file) + " " + Quote(dir.File("ref.ppm")));
        if (reference.ExitCode != 0)
            continue; // Pillow does not read it either
        const RunResult decoded
            = kvtest::Run(Quote(DecodeTool()) + " " + Quote(file) + " " + Quote(dir.File("ours.ppm")));
        // Any corpus file that Pillow reads but kv-decode refuses ends the test here.
        ASSERT_EQ(decoded.ExitCode, 0) << decoded.Output;
        // A tolerance of 2 allows small per-sample rounding differences against Pillow.
        EXPECT_EQ(CompareRgb(ReadPpm(dir.File("ours.ppm")), ReadPpm(dir.File("ref.ppm")), 2), "");
    }
}

} // namespace
