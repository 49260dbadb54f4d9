// kv-decode IN OUT.ppm [--bg RRGGBB]
// Opens IN through the picture-format registry by its extension, draws it onto a 24-bit bitmap of its size
// filled with the background colour, and writes a binary PPM. The shared harness of format tests and benchmarks.

#include "AllFormats.h"
#include "GifCodec.h"
#include "Graphics.h"
#include "Jpeg.h"
#include "RasterFormats.h"
#include "SysUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

static int Usage()
{
    std::fprintf(stderr, "usage: kv-decode IN OUT.ppm [--bg RRGGBB]\n");
    return 2;
}

// Writes a binary PPM of width x height whose rows rowAt gives (B, G, R each).
static void WritePpm(
    int width, int height, const std::function<const uint8_t*(int)>& rowAt, const std::string& fileName)
{
    SaveFileAtomically(fileName, [&](TStream& out) {
        std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        out.WriteBuffer(header.data(), int64_t(header.size()));
        std::vector<uint8_t> row(size_t(width) * 3);
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = rowAt(y);
            for (int x = 0; x < width; ++x) {
                row[3 * x] = src[3 * x + 2];
                row[3 * x + 1] = src[3 * x + 1];
                row[3 * x + 2] = src[3 * x];
            }
            out.WriteBuffer(row.data(), int64_t(row.size()));
        }
    });
}

int main(int argc, char** argv)
{
    std::string in, out;
    TColor background = clBlack;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bg") == 0 && i + 1 < argc) {
            int rgb = StrToIntDef(std::string("$") + argv[++i], -1);
            if (rgb < 0 || std::strlen(argv[i]) != 6)
                return Usage();
            background = RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
        } else if (in.empty()) {
            in = argv[i];
        } else if (out.empty()) {
            out = argv[i];
        } else {
            return Usage();
        }
    }
    if (in.empty() || out.empty())
        return Usage();

    RegisterAllFormats();
    try {
        TPicture picture;
        picture.LoadFromFile(in);
        if (auto* tiff = dynamic_cast<TTIFFGraphic*>(picture.Graphic()))
            for (const std::string& text : tiff->Warnings)
                std::fprintf(stderr, "kv-decode: warning: %s\n", text.c_str());
        // An animation is drawn as its first frame straight onto the canvas, as the viewer draws a frame onto its
        // view: composing it would make bitmaps of the screen's size besides the canvas, three more when a frame is
        // disposed to the background, however small its frames.
        if (auto* gif = dynamic_cast<TGifPicture*>(picture.Graphic()))
            gif->PaintOptions &= TGifPaintOptions(~gpAnimate);
        // The picture is drawn over the background onto a canvas that is written row by row. A bitmap, or a JPEG
        // picture once decoded, is drawn in bands of rows, each as cheap as copying its rows, so that a huge one has
        // no second copy in the canvas; any other picture whole, as drawing it again for each band may cost what
        // drawing it once does.
        const int width = picture.Width(), height = picture.Height();
        const bool banded = dynamic_cast<TBitmap*>(picture.Graphic()) != nullptr
            || dynamic_cast<TJPEGImage*>(picture.Graphic()) != nullptr;
        const int bandRows = banded ? std::clamp((1 << 22) / std::max(width, 1), 1, std::max(height, 1)) : height;
        TBitmap canvasBitmap;
        canvasBitmap.SetPixelFormat(pf24bit);
        canvasBitmap.SetSizeUninitialised(width, bandRows); // the fill covers it
        canvasBitmap.Canvas().Brush.Color = background;
        int bandTop = -1;
        WritePpm(
            width, height,
            [&](int y) {
                if (bandTop < 0 || y >= bandTop + bandRows) {
                    bandTop = y;
                    canvasBitmap.Canvas().FillRect(canvasBitmap.Canvas().ClipRect());
                    canvasBitmap.Canvas().Draw(0, -bandTop, picture.Graphic());
                }
                return canvasBitmap.ScanLine(y - bandTop);
            },
            out);
    } catch (const Exception& e) {
        std::fprintf(stderr, "kv-decode: %s\n", e.Message().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kv-decode: %s\n", e.what());
        return 1;
    }
    return 0;
}
