/*
 * Turns edit fields into laid-out lines and keeps those layouts between frames. Find charges the
 * frame's drawing budget, then returns a kept layout marked as drawn this frame. Otherwise it lays
 * the field out with its embedded font's outlines when the field asks for them and the font has
 * glyphs, and with DeviceMeasure over system fonts when not. A new layout is kept when MakeRoom
 * can drop layouts of earlier frames; otherwise it sits in FUnkept. DrawFieldBorder draws a
 * field's border straight in device pixels.
 */
#include "SwfEditText.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <optional>

namespace swf {

namespace {

// The device fonts' names stand for these Windows fonts; the font system finds a face of the same measure where
// that font is missing.
QString DeviceFontFamily(const std::string& name)
{
    if (name == "_sans")
        return QStringLiteral("Arial");
    if (name == "_serif" || name.empty())
        return QStringLiteral("Times New Roman");
    if (name == "_typewriter")
        return QStringLiteral("Courier New");
    return QString::fromStdString(name);
}

size_t LayoutBytes(const FieldLayout& layout)
{
    // Counts allocated capacity rather than size, with one extra char32_t per piece.
    size_t bytes = sizeof(FieldLayout) + layout.Lines.capacity() * sizeof(TextLine);
    for (const TextLine& line : layout.Lines) {
        bytes += line.Pieces.capacity() * sizeof(TextPiece);
        for (const TextPiece& piece : line.Pieces)
            bytes += (piece.Text.capacity() + 1) * sizeof(char32_t);
    }
    return bytes;
}

} // namespace

QFont DeviceFont(const TextSpan& s)
{
    QFont f(DeviceFontFamily(s.FontName));
    // The height is cut to whole pixels and never goes below 1: 11.7 gives 11, and 0.4 gives 1.
    f.setPixelSize(std::max(1, int(s.Height)));
    f.setBold(s.Bold);
    f.setItalic(s.Italic);
    f.setUnderline(s.Underline);
    return f;
}

double DeviceMeasure::Width(const TextSpan& span, const std::u32string& text)
{
    SpanMetrics& m = Metrics(span);
    // One lookup both finds and reserves the entry, so only a string not seen before in this span
    // is shaped and measured.
    auto [it, added] = m.Widths.try_emplace(text, 0.0);
    if (added)
        it->second = m.Metrics.horizontalAdvance(QString::fromUcs4(text.data(), qsizetype(text.size())));
    return it->second;
}

double DeviceMeasure::Ascent(const TextSpan& span)
{
    return Metrics(span).Metrics.ascent();
}

double DeviceMeasure::Descent(const TextSpan& span)
{
    return Metrics(span).Metrics.descent();
}

DeviceMeasure::SpanMetrics& DeviceMeasure::Metrics(const TextSpan& span)
{
    // Metrics are keyed by the span's address; a DeviceMeasure lives for one layout inside Find.
    auto it = FMetrics.find(&span);
    if (it == FMetrics.end())
        it = FMetrics.emplace(&span, SpanMetrics { QFontMetricsF(DeviceFont(span)), {} }).first;
    return it->second;
}

const FieldLayout* FieldLayouts::Find(const EditTextCharacter& field, const Movie& movie, FrameBudget& budget)
{
    const auto kept = FEntries.find(&field);
    size_t characters = 0;
    // The running min holds the count at kMaxLaidOutCharacters however many spans follow. A new
    // layout of 300 characters costs the budget 100 edges.
    for (const TextSpan& span : field.Spans)
        characters = std::min(characters + span.Text.size(), kMaxLaidOutCharacters);
    // A kept layout costs nothing, but the budget is asked all the same: laying out is a step of a frame drawn over
    // several passes, whether an earlier pass kept the layout or not.
    if (!budget.Draw(kept != FEntries.end() ? 0.0 : double(characters) / kFieldCharactersPerEdge, 0))
        return nullptr;
    // Marking the layout with the current frame keeps MakeRoom from dropping it while this frame
    // draws.
    if (kept != FEntries.end()) {
        kept->second.LastFrame = FFrame;
        return &kept->second.Layout;
    }
    FieldLayout layout;
    const Character* c = movie.Find(field.FontId);
    // A missing id, another kind of character, or a font without glyphs falls back to system
    // fonts.
    if (field.UseOutlines && c && c->Kind == CharacterType::Font
        && !static_cast<const FontCharacter*>(c)->Glyphs.empty())
        layout.Outlines = static_cast<const FontCharacter*>(c);
    if (layout.Outlines) {
        OutlineMeasure measure(*layout.Outlines);
        layout.Lines = LayoutEditText(field, measure);
    } else {
        DeviceMeasure measure;
        layout.Lines = LayoutEditText(field, measure);
    }
    const size_t bytes = LayoutBytes(layout);
    // A layout that cannot be kept still serves this draw from FUnkept, until the next layout that
    // is not kept overwrites it.
    if (!MakeRoom(bytes)) {
        FUnkept = std::move(layout);
        return &FUnkept;
    }
    Entry& e = FEntries[&field];
    e.Layout = std::move(layout);
    e.Bytes = bytes;
    e.LastFrame = FFrame;
    FHeld += bytes;
    return &e.Layout;
}

bool FieldLayouts::MakeRoom(size_t bytes)
{
    // A layout larger than the whole cap is refused at once, without dropping anything for it.
    if (bytes > kMaxFieldLayoutBytes)
        return false;
    while (FHeld + bytes > kMaxFieldLayoutBytes) {
        auto oldest = FEntries.end();
        for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
            if (it->second.LastFrame < FFrame
                && (oldest == FEntries.end() || it->second.LastFrame < oldest->second.LastFrame))
                oldest = it;
        // Every remaining layout belongs to the current frame, and those are never dropped.
        if (oldest == FEntries.end())
            return false;
        FHeld -= oldest->second.Bytes;
        FEntries.erase(oldest);
    }
    return true;
}

bool DrawFieldBorder(QPainter& painter, const QTransform& device, const Rect& box, bool mask)
{
    // Rotation or shear would turn the box off the pixel grid.
    if (device.m12() != 0 || device.m21() != 0)
        return false;
    const QPointF a = device.map(QPointF(box.XMin, box.YMin)), b = device.map(QPointF(box.XMax, box.YMax));
    // Corners are rounded to whole pixels; min and max keep them ordered under a flipping scale.
    const int x0 = int(std::lround(std::min(a.x(), b.x()))), x1 = int(std::lround(std::max(a.x(), b.x())));
    const int y0 = int(std::lround(std::min(a.y(), b.y()))), y1 = int(std::lround(std::max(a.y(), b.y())));
    const QColor line = mask ? Qt::white : Qt::black;
    // Resetting the transform makes the rectangles plain device pixels, and restore gives the
    // caller back its transform.
    painter.save();
    painter.resetTransform();
    // For a box from (10, 5) to (20, 15): white fills columns 11–19 on rows 6–14, the top row
    // covers 10–20 on row 5, the left column rows 6–15, the right column rows 6–14, and the bottom
    // row 11–19 on row 15.
    if (x1 - x0 > 1 && y1 - y0 > 1)
        painter.fillRect(QRect(x0 + 1, y0 + 1, x1 - x0 - 1, y1 - y0 - 1), Qt::white);
    painter.fillRect(QRect(x0, y0, x1 - x0 + 1, 1), line); // the top row, both corners
    painter.fillRect(QRect(x0, y0 + 1, 1, y1 - y0), line); // the left column down to the bottom row
    if (y1 - y0 > 1)
        painter.fillRect(QRect(x1, y0 + 1, 1, y1 - y0 - 1), line); // the right column above the bottom row
    if (x1 - x0 > 1)
        painter.fillRect(QRect(x0 + 1, y1, x1 - x0 - 1, 1), line); // the bottom row short of the right column
    painter.restore();
    return true;
}

} // namespace swf
