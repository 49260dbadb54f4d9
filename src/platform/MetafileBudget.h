#pragma once

// What a metafile may cost: every limit of the metafile unit, and the work budget of one play.
//
// Qt fills a path without antialiasing row by row; on each row it sorts the row's crossings by walking a tree of
// those already placed, and crossings placed in order (a comb, a star of many points) make that walk as long as the
// row's crossings: the cost follows the rows each edge spans and, per row, the square of the edges that cross it.
// Covered pixels cost about a unit each (a pattern four), lines of one pixel per pixel, pictures per pixel decoded
// and drawn. A unit is about a nanosecond. Each draw is estimated before it is done; one that would take the play
// past kMaxPlayWork is left out and the records after it still play.

#include <QPainterPath>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace metafile {

// A metafile is read whole into memory; larger files than this are refused rather than allocated.
inline constexpr int64_t kMaxMetafileBytes = int64_t(1) << 30;
// Pictures inside records larger than this are not drawn: enough for any real metafile, small enough that a
// hostile header cannot make us allocate gigabytes.
inline constexpr int64_t kMaxDibPixels = int64_t(1) << 25;
// Pixels of all the pattern brushes one play creates, deleted ones included (a selected or saved brush keeps its
// picture after the table lets it go); a pattern beyond them is drawn in its colour.
inline constexpr int64_t kMaxPatternPixels = int64_t(1) << 24;
// Saved states kept by SaveDC; deeper saves are ignored.
inline constexpr size_t kMaxSavedStates = 1024;
// The object table of a 16-bit metafile is indexed by a word.
inline constexpr size_t kMaxWmfObjects = 65535;
// Characters of one text record that are drawn; a longer text runs far past any picture anyway.
inline constexpr uint32_t kMaxTextChars = 16384;
// Rectangles of one region; a region of more is taken as its bounding box.
inline constexpr uint32_t kMaxRegionRects = 4096;
// Rectangles of a clip given to the painter; a clip of more draws within its bounds. Qt's raster engine crashes
// filling through clips of a few hundred thousand rectangles (from about 200,000 on an 8000-pixel target).
inline constexpr int kMaxClipRects = 1 << 16;
// Region coordinates are clamped to this, far outside any target, so that Qt's integer rectangles cannot overflow.
inline constexpr int kRegionCoordinateLimit = 1 << 24;
// Beyond this many target pixels from the origin a shape is clipped in device space first, because the raster
// engine works in fixed point and dash patterns along a huge outline take forever.
inline constexpr double kMaxDeviceCoordinate = double(1 << 20);

// Pixels of the 32-bit copy that a 24-bit target is drawn on (128 MB); a larger target is drawn in place, slower.
inline constexpr int64_t kMaxScratchPixels = int64_t(1) << 25;

// About two seconds of drawing: a thousand fills of a 1400 x 1400 picture, or rows of 40,000 crossings.
inline constexpr double kMaxPlayWork = double(int64_t(1) << 31);
// The measured ceiling behind the estimates: CPU seconds of the whole process (Qt's raster engine fills on worker
// threads) that one play may take, about three times the nominal budget. Only work the estimates got wrong can
// reach it; what would come after it is left out. A build with AddressSanitizer draws about four times slower and
// allows as much more, so that its tests see what the estimates decide.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kMaxPlayCpuSeconds = 6 * 4;
#else
inline constexpr double kMaxPlayCpuSeconds = 6;
#endif
inline constexpr double kWorkPerDraw = 512;
inline constexpr double kWorkPerPixel = 1.5;
inline constexpr double kWorkPerPatternPixel = 5;
inline constexpr double kWorkPerCrossingStep = 2;
inline constexpr double kWorkPerLinePixel = 2;
inline constexpr double kWorkPerDibPixel = 4;
inline constexpr double kWorkPerPicturePixel = 4;
inline constexpr double kWorkPerGlyph = 2048;
inline constexpr double kWorkPerTextPixel = 10;
// Glyphs taller than this are not kept by Qt's glyph cache: each is filled as a path, at about a millisecond.
inline constexpr double kMaxCachedGlyphPixels = 64;
inline constexpr double kWorkPerLargeGlyph = 1 << 20;
// Rows of the target are grouped into at most this many bands to count the edges that cross them.
inline constexpr int kCostBands = 1024;
// Each union into a region walks the rectangles it holds and copies them into fresh memory: about this much work
// per rectangle (a region's data already in bands is taken as it is, at this much per rectangle once).
inline constexpr double kWorkPerRegionRect = 64;
// Combining a clip with a region walks the rectangles of both, and giving the clip to the painter walks the
// result's again, each time into fresh memory: about this much work per rectangle each time.
inline constexpr double kWorkPerClipRect = 256;

class TPlayBudget {
public:
    TPlayBudget();
    // Whether work of this size fits what is left of the play; counted when it does. Nothing fits once the play
    // has spent its ceiling.
    bool Spend(double work);
    // Whether the play has spent kMaxPlayCpuSeconds since the budget was made; for the player between records
    // and between the parts of a long one.
    bool OverCeiling();
    double Used() const { return FUsed; }
    // Charges refused, by the estimates or the ceiling.
    int64_t Refused() const { return FRefused; }

    // Test hook: while set, gives the process's CPU seconds in place of the system's clock, read at every check.
    static void SetCpuClockForTesting(std::function<double()> clock);

private:
    double FUsed = 0;
    int64_t FRefused = 0;
    double FStartSeconds = 0;
    bool FOverCeiling = false;
};

// Pixels of clip that a box in target pixels may cover.
double CoveredPixels(const QRectF& box, const QRect& clip);
// Work of filling a path of target pixels without antialiasing, clipped to clip, at pixelWork per covered pixel.
double FillWork(const QPainterPath& device, const QRect& clip, double pixelWork);
// Work of outlining a path of target pixels with a pen this many pixels wide (0: lines of one pixel), whose dash
// pattern repeats every dashPeriod pixels (0: solid).
double OutlineWork(const QPainterPath& device, const QRect& clip, double width, double dashPeriod);

} // namespace metafile
