#pragma once

// What a metafile may cost: every limit of the metafile unit, and the work budget of one play.
//
// Qt fills a path without antialiasing row by row; on each row it sorts the row's crossings by walking a tree of
// those already placed, and crossings placed in order (a comb, a star of many points) make that walk as long as the
// row's crossings: the cost follows the rows each edge spans and, per row, the square of the edges that cross it.
// Covered pixels, lines of one pixel, dashes, the segments of wide outlines and pictures cost by what they cover or
// walk. A unit is about a nanosecond. Each draw is estimated before it is done; one that would take the play
// past kMaxPlayWork is left out and the records after it still play.

#include <QPainterPath>
#include <QRect>
#include <QRegion>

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

// About two seconds of drawing: nearly nine thousand fills of a 1400 x 1400 picture, or rows of 40,000 crossings.
inline constexpr double kMaxPlayWork = double(int64_t(1) << 31);
// The measured ceiling behind the estimates: CPU seconds of the whole process (Qt's raster engine fills on worker
// threads) that one play may take, about three times the nominal budget. Only work the estimates got wrong can
// reach it; what would come after it is left out. A build with AddressSanitizer draws about four times slower, and
// far slower still where Qt's region code makes many large allocations, each a fresh mapping there (a region of
// crossing stripes: 1.4 s in Release, 25 s of CPU under the sanitizer), so it allows eight times as much, that its
// tests see what the estimates decide.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kMaxPlayCpuSeconds = 6 * 8;
#else
inline constexpr double kMaxPlayCpuSeconds = 6;
#endif
// What each kind of work costs, in units of about a nanosecond of Qt's drawing on the 32-bit copy the player draws
// on, each set from bench_metafile_costs (build-rel/bench/bench_metafile_costs), which prints the time per unit
// beside the constant: a fill call, a covered pixel (a solid fill; a pattern's), a crossing step, a pixel of a
// one-pixel line, a picture's pixel decoded, a glyph.
inline constexpr double kWorkPerDraw = 512;
inline constexpr double kWorkPerPixel = 0.125;
inline constexpr double kWorkPerPatternPixel = 5;
inline constexpr double kWorkPerCrossingStep = 2;
inline constexpr double kWorkPerLinePixel = 12;
inline constexpr double kWorkPerDibPixel = 1;
inline constexpr double kWorkPerGlyph = 512;
inline constexpr double kWorkPerTextPixel = 10;
// Glyphs taller than this are not kept by Qt's glyph cache: each is filled as a path, at 40 to 60 microseconds.
inline constexpr double kMaxCachedGlyphPixels = 64;
inline constexpr double kWorkPerLargeGlyph = 1 << 16;
// Outlines: a dash of a wide pen (Qt's stroker makes each a figure with its own caps), a segment of a wide outline per
// pixel of the pen's width (its sides and its join, with the fill of what they make), and a step of a one-pixel
// pen's pattern along its line, inside the clip or not.
inline constexpr double kWorkPerDash = 128;
inline constexpr double kWorkPerStrokeSegment = 768;
inline constexpr double kWorkPerDashStep = 3;
// A picture's pixels copied, drawn by a raster operation, and blended (alpha, constant alpha, a transparent colour,
// smoothing), per pixel of the target they cover. Stretched more than kMaxFastStretch times in either direction (a
// picture of a few pixels over a large target), Qt draws every pixel at about kWorkPerStretchedPixel, whatever the way,
// in place too.
inline constexpr double kWorkPerPicturePixel = 1;
inline constexpr double kWorkPerRopPixel = 2;
inline constexpr double kWorkPerBlendPixel = 2;
inline constexpr double kMaxFastStretch = 512;
inline constexpr double kWorkPerStretchedPixel = 8;
// Qt hands a picture drawn by a raster operation, or in place, to its worker threads from about a hundred rows on,
// which costs about a quarter of a millisecond of CPU a call whatever its size (a 100 x 100 picture: 200 to 300 us).
inline constexpr int kMaxUnsharedPictureRows = 64;
inline constexpr double kWorkPerSharedPicture = 1 << 18;
// A 24-bit target too large for a 32-bit copy is drawn in place, where Qt's solid fills take six to eighteen times as
// long as on the copy (they no longer go at the speed of memory) and its pictures about twice: what is drawn there is
// charged kInPlaceFactor times its estimate, a picture kInPlacePictureFactor times.
inline constexpr double kInPlaceFactor = 4;
inline constexpr double kInPlacePictureFactor = 2;
// An outline whose one call would cost more than this is handed to the painter in pieces of at most this many
// target pixels, segments and dashes, and only where it can reach the target; a picture in bands of at most this many
// target pixels. The CPU ceiling is read between them.
inline constexpr double kMaxPieceWork = 1 << 23;
inline constexpr double kMaxPieceLength = 4096;
inline constexpr int kMaxPieceSegments = 1024;
inline constexpr double kMaxPieceDashes = 1024;
inline constexpr double kMaxBandPixels = 1 << 20;
// Qt's stroker draws a path along which its pattern would repeat more than about ten thousand times solid: an outline
// of more dashes than this is drawn in pieces too, so that it keeps its dashes.
inline constexpr double kMaxWholeDashes = 8192;
// Curves are flattened to within this many target pixels, into at most kMaxCurveSegments segments each.
inline constexpr double kCurveFlatness = 0.25;
inline constexpr int kMaxCurveSegments = 1 << 12;
// Rows of the target are grouped into at most this many bands to count the edges that cross them.
inline constexpr int kCostBands = 1024;
// Qt's region operations (union, intersection, difference, exclusive or, moving a region) walk the rectangles of
// what they combine and write those of the result: about kWorkPerRegionRect per rectangle read or written. A region
// grown past kLargeRegionRects rectangles (8 MB) takes fresh memory as it grows, which costs about
// kWorkPerLargeRegionRect per rectangle of the whole operation on a machine where mapping memory is dear (a virtual
// one).
// AddressSanitizer's allocator maps every block of more than a few pages afresh and poisons it, so that there the
// region of a few thousand rectangles already costs as much (150 to 450 ns a rectangle).
inline constexpr double kWorkPerRegionRect = 3;
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kLargeRegionRects = 1 << 12;
#else
inline constexpr double kLargeRegionRects = 1 << 19;
#endif
inline constexpr double kWorkPerLargeRegionRect = 128;
// A fill through a clip of several rectangles is cut to the clip's spans, each row of a rectangle being one: this much
// per span on the rows the fill covers (Qt walks a row's spans from its left end: counted whole, as for a fill
// reaching the clip's right side).
inline constexpr double kWorkPerClipSpan = 8;

class TPlayBudget {
public:
    TPlayBudget();
    // Whether work of this size fits what is left of the play; counted when it does. Nothing fits once the play
    // has spent its ceiling. The work is scaled by the target's factor (a picture's by its picture factor).
    bool Spend(double work);
    bool SpendPicture(double work);
    // Whether the play has spent kMaxPlayCpuSeconds since the budget was made; for the player between records
    // and between the parts of a long one.
    bool OverCeiling();
    double Used() const { return FUsed; }
    // Every charge from now on counts this many times, a picture's pictureScale times (a target slower to draw on).
    void SetWorkScale(double scale, double pictureScale)
    {
        FScale = scale;
        FPictureScale = pictureScale;
    }
    double WorkScale() const { return FScale; }
    // Charges refused, by the estimates or the ceiling.
    int64_t Refused() const { return FRefused; }

    // Test hook: while set, gives the process's CPU seconds in place of the system's clock, read at every check.
    static void SetCpuClockForTesting(std::function<double()> clock);

private:
    double FUsed = 0;
    double FScale = 1, FPictureScale = 1;
    int64_t FRefused = 0;
    double FStartSeconds = 0;
    bool FOverCeiling = false;
};

// Pixels of clip that a box in target pixels may cover.
double CoveredPixels(const QRectF& box, const QRect& clip);
// Work of filling a path of target pixels without antialiasing, clipped to clip, at pixelWork per covered pixel.
double FillWork(const QPainterPath& device, const QRect& clip, double pixelWork);
// Work of a region operation reading and writing this many rectangles, the largest region it makes or reads holding
// largest.
double RegionWork(double rects, double largest);
// At most how many rectangles combining two regions gives, by any operation: on each band where neither changes, the
// rectangles of both there.
double CombinedRects(const QRegion& a, const QRegion& b);
// Work of outlining a path of target pixels with a pen this many pixels wide (0: lines of one pixel), whose dash
// pattern repeats every dashPeriod pixels (0: solid).
double OutlineWork(const QPainterPath& device, const QRect& clip, double width, double dashPeriod);

} // namespace metafile
