// Playing metafiles into a view-sized bitmap, and recording a photo-sized bitmap as EMF (the save path).

#include "Metafile.h"
#include "MetafileWriter.h"

#include <benchmark/benchmark.h>

using namespace mftest;

namespace {

// A drawing of many filled shapes with outlines and some text, as a chart or a clip-art file holds.
std::vector<uint8_t> ShapesEmf()
{
    EmfWriter e;
    std::vector<uint8_t> font;
    // Font record payload: six 32-bit fields, then the face name as 16-bit code units, then zeros
    // up to 92 bytes.
    for (int v : { -18, 0, 0, 0, 400, 0 })
        Put32(font, uint32_t(v));
    for (char ch : std::string("DejaVu Sans"))
        Put16(font, uint8_t(ch));
    font.resize(92, 0);
    e.Rec(82, { 3 }, font).Rec(37, { 3 }).Rec(18, { 1 });
    // Multipliers 37 and 91 scatter the 2000 shapes; i = 30 gives x = 110, y = 510.
    for (int i = 0; i < 2000; ++i) {
        int x = (i * 37) % 1000, y = (i * 91) % 740;
        // Pen width cycles from 1 to 3; colours change with i and wrap through uint8_t.
        e.Pen(1, 0, 1 + i % 3, Rgb(uint8_t(i), 0, 0)).Brush(2, 0, Rgb(0, uint8_t(i * 7), 200));
        if (i % 3 == 0)
            e.Rectangle(x, y, x + 40, y + 25);
        else if (i % 3 == 1)
            e.Rec(42, { x, y, x + 40, y + 30 });
        else
            e.Polygon({ x, y + 30, x + 20, y, x + 40, y + 30 });
        // Every 20th shape also gets a label at its x, y, 100 in all.
        if (i % 20 == 0) {
            std::vector<uint8_t> text;
            for (int64_t v : std::initializer_list<int64_t> { 0, 0, 0, 0, 1, 0, 0, x, y, 5, 76, 0, 0, 0, 0, 0, 0 })
                Put32(text, uint32_t(v));
            for (char ch : std::string("Label"))
                Put16(text, uint8_t(ch));
            e.Rec(84, {}, text);
        }
    }
    return e.Build(0, 0, 27093, 20320); // 1024 x 768 pixels
}

// The metafile is parsed once outside the loop, so only playback is timed, and each pass draws
// over the same bitmap.
void PlayInto(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    TMetafile mf;
    TMemoryStream stream(bytes.data(), bytes.size());
    mf.LoadFromStream(stream);
    TBitmap target(1024, 768, pf24bit);
    for (auto _ : state) {
        target.Canvas().StretchDraw(Rect(0, 0, 1024, 768), &mf);
        benchmark::DoNotOptimize(target.ScanLine(0));
    }
}

void BM_PlayShapesEmf(benchmark::State& state)
{
    PlayInto(state, ShapesEmf());
}
BENCHMARK(BM_PlayShapesEmf)->Unit(benchmark::kMillisecond);

void BM_PlayStretchedPicture(benchmark::State& state)
{
    // one 1024 x 768 picture record drawn at 1:1, as the EMF writer produces
    TBitmap picture(1024, 768, pf24bit);
    // Bytes of x ^ y give picture content that varies along each row.
    for (int y = 0; y < 768; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < 1024 * 3; ++x)
            row[x] = uint8_t(x ^ y);
    }
    TMetafile mf;
    mf.SetHeight(768);
    mf.SetWidth(1024);
    {
        TMetafileCanvas canvas(mf);
        canvas.Draw(0, 0, &picture);
    }
    PlayInto(state, mf.Data());
}
BENCHMARK(BM_PlayStretchedPicture)->Unit(benchmark::kMillisecond);

void BM_RecordPhotoAsEmf(benchmark::State& state)
{
    // The picture is made once and its pixels are never set; only recording is timed.
    TBitmap picture(4000, 3000, pf24bit);
    for (auto _ : state) {
        // A fresh metafile on each pass, sized before its canvas is made.
        TMetafile mf;
        mf.SetHeight(picture.Height());
        mf.SetWidth(picture.Width());
        {
            TMetafileCanvas canvas(mf);
            canvas.Draw(0, 0, &picture);
        }
        benchmark::DoNotOptimize(mf.Data().data());
    }
}
BENCHMARK(BM_RecordPhotoAsEmf)->Unit(benchmark::kMillisecond);

} // namespace
