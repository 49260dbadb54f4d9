#include "MetafileBudget.h"

#include "CpuClock.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace metafile {

namespace {

    std::function<double()>& TestCpuClock()
    {
        static std::function<double()> clock;
        return clock;
    }

    double PlayCpuSeconds()
    {
        return TestCpuClock() ? TestCpuClock()() : ProcessCpuSeconds();
    }

    // Edges that a fill crosses row by row, each counted over the rows of the clip it spans.
    class TCrossings {
    public:
        explicit TCrossings(const QRect& clip)
            : FTop(clip.top())
            , FRows(std::max(clip.height(), 0))
        {
        }

        // count edges spanning y0 to y1, widened by pad on both sides
        void Add(double y0, double y1, double pad, double count)
        {
            double low = std::min(y0, y1) - pad, high = std::max(y0, y1) + pad;
            if (!(high > FTop && low < double(FTop) + FRows))
                return; // outside the clip's rows, or not a number
            int top = int(std::max(std::floor(low), double(FTop))) - FTop;
            int bottom = int(std::min(std::ceil(high), double(FTop) + FRows)) - FTop;
            if (bottom > top) {
                FSpans.push_back({ top, bottom, count });
                FEdges += count;
            }
        }

        // Steps of the row-by-row walk: one per edge and row, and per row at most one for each pair of edges on it.
        double Steps() const
        {
            double linear = 0;
            for (const TSpan& s : FSpans)
                linear += s.Count * (s.Bottom - s.Top);
            if (FEdges <= 32)
                return linear * (1 + std::max(FEdges - 1, 0.0) / 2);
            // Edges on a row are at most those crossing its band; only the bands the path reaches are counted.
            int bandRows = (FRows + kCostBands - 1) / kCostBands;
            int first = FRows, last = 0;
            for (const TSpan& s : FSpans) {
                first = std::min(first, s.Top / bandRows);
                last = std::max(last, (s.Bottom - 1) / bandRows);
            }
            std::vector<double> change(size_t(last - first) + 2, 0.0);
            for (const TSpan& s : FSpans) {
                change[size_t(s.Top / bandRows - first)] += s.Count;
                change[size_t((s.Bottom - 1) / bandRows - first) + 1] -= s.Count;
            }
            double pairs = 0, edges = 0;
            for (int b = first; b <= last; ++b) {
                edges += change[size_t(b - first)];
                int rows = std::min(bandRows, FRows - b * bandRows);
                pairs += rows * edges * std::max(edges - 1, 0.0) / 2;
            }
            return linear + pairs;
        }

    private:
        struct TSpan {
            int Top, Bottom;
            double Count;
        };
        int FTop, FRows;
        double FEdges = 0;
        std::vector<TSpan> FSpans;
    };

    // Calls segment(from, to) for each straight piece of the path; a curve counts as its control polygon, which
    // spans every row the curve does and crosses a row at least as often. With close each figure is closed, as a
    // fill closes it.
    template <class TSegment> void ForEachSegment(const QPainterPath& path, bool close, TSegment segment)
    {
        QPointF start, last;
        bool open = false;
        auto finish = [&] {
            if (open && close && last != start)
                segment(last, start);
        };
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element& e = path.elementAt(i);
            QPointF p(e.x, e.y);
            if (e.isMoveTo()) {
                finish();
                start = last = p;
                open = true;
            } else if (e.isLineTo()) {
                segment(last, p);
                last = p;
            } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
                QPointF end(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
                segment(last, p);
                segment(p, c2);
                segment(c2, end);
                last = end;
                i += 2;
            }
        }
        finish();
    }

    // The length of the segment's box within limit, along its diagonal: no less than the segment's part inside.
    double ClippedLength(QPointF a, QPointF b, const QRectF& limit)
    {
        double left = std::max(std::min(a.x(), b.x()), limit.left());
        double right = std::min(std::max(a.x(), b.x()), limit.right());
        double top = std::max(std::min(a.y(), b.y()), limit.top());
        double bottom = std::min(std::max(a.y(), b.y()), limit.bottom());
        return right >= left && bottom >= top ? std::hypot(right - left, bottom - top) : 0;
    }

} // namespace

double CoveredPixels(const QRectF& box, const QRect& clip)
{
    QRectF inside = box.normalized().intersected(QRectF(clip));
    return inside.isValid() ? (inside.width() + 1) * (inside.height() + 1) : 0;
}

TPlayBudget::TPlayBudget()
    : FStartSeconds(PlayCpuSeconds())
{
}

void TPlayBudget::SetCpuClockForTesting(std::function<double()> clock)
{
    TestCpuClock() = std::move(clock);
}

bool TPlayBudget::OverCeiling()
{
    if (!FOverCeiling)
        FOverCeiling = PlayCpuSeconds() - FStartSeconds >= kMaxPlayCpuSeconds;
    return FOverCeiling;
}

bool TPlayBudget::SpendPicture(double work)
{
    return Spend(work * FPictureScale / FScale);
}

bool TPlayBudget::Spend(double work)
{
    work *= FScale;
    if (OverCeiling() || !(work <= kMaxPlayWork - FUsed)) {
        ++FRefused;
        return false;
    }
    FUsed += work;
    return true;
}

double RegionWork(double rects, double largest)
{
    return rects * (largest > kLargeRegionRects ? kWorkPerLargeRegionRect : kWorkPerRegionRect);
}

double CombinedRects(const QRegion& a, const QRegion& b)
{
    // Each region's bands (rows of equal top and bottom, in order) as changes of a count of rectangles along y; the
    // sum of both counts, over each stretch between two changes, bounds the result's rectangles there.
    std::vector<std::pair<int, double>> changes;
    for (const QRegion* r : { &a, &b }) {
        int top = 0, bottom = 0;
        double count = 0;
        auto band = [&] {
            if (count > 0) {
                changes.push_back({ top, count });
                changes.push_back({ bottom, -count });
            }
        };
        for (const QRect& rect : *r) {
            if (count > 0 && rect.top() == top && rect.bottom() + 1 == bottom) {
                ++count;
                continue;
            }
            band();
            top = rect.top(), bottom = rect.bottom() + 1, count = 1;
        }
        band();
    }
    std::sort(changes.begin(), changes.end());
    double rects = 0, count = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        count += changes[i].second;
        if (i + 1 < changes.size() && changes[i + 1].first != changes[i].first)
            rects += count;
    }
    return rects;
}

double FillWork(const QPainterPath& device, const QRect& clip, double pixelWork)
{
    TCrossings crossings(clip);
    ForEachSegment(device, true, [&](QPointF a, QPointF b) { crossings.Add(a.y(), b.y(), 0, 1); });
    return kWorkPerDraw + crossings.Steps() * kWorkPerCrossingStep
        + CoveredPixels(device.controlPointRect(), clip) * pixelWork;
}

double OutlineWork(const QPainterPath& device, const QRect& clip, double width, double dashPeriod)
{
    double work = kWorkPerDraw;
    if (!(width > 0)) {
        // Lines of one pixel are walked pixel by pixel, only inside the clip.
        QRectF limit = QRectF(clip).adjusted(-1, -1, 1, 1);
        ForEachSegment(device, false, [&](QPointF a, QPointF b) {
            work += kWorkPerCrossingStep + ClippedLength(a, b, limit) * kWorkPerLinePixel;
        });
        return work;
    }
    // A wide outline is filled as the union of a band along each segment and a join at each end: two sides per
    // segment, and with dashes the sides of every dash that reaches the same rows.
    double half = width / 2;
    TCrossings crossings(clip);
    // The pixels covered are at most the box's, and at most a band of the pen's width along each segment within it.
    const QRectF reach = QRectF(clip).adjusted(-half, -half, half, half);
    double band = 0;
    ForEachSegment(device, false, [&](QPointF a, QPointF b) {
        band += (ClippedLength(a, b, reach) + width) * width;
        double sides = 2;
        if (dashPeriod > 0) {
            double length = QLineF(a, b).length();
            double dashes = std::ceil(length / std::max(dashPeriod, 1.0));
            double slope = length > 0 ? std::fabs(b.y() - a.y()) / length : 0;
            sides = 4 * std::min(dashes, slope > 0 ? width / (dashPeriod * slope) + 2 : dashes);
        }
        crossings.Add(a.y(), b.y(), half, sides);
        crossings.Add(b.y(), b.y(), half, 2);
    });
    QRectF box = device.controlPointRect().adjusted(-half, -half, half, half);
    return work + crossings.Steps() * kWorkPerCrossingStep + std::min(CoveredPixels(box, clip), band) * kWorkPerPixel;
}

} // namespace metafile
