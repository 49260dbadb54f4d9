#pragma once

// Edit fields on screen: the device fonts their text is drawn in, their layouts kept between frames, and their
// border.
// - A field's text and look never change while a movie plays, so it is laid out once and the layout is kept.
//   Laying out costs a frame's drawing budget by its characters; a field whose layout does not fit the frame is
//   left out of it, and laid out in a later frame.
// - The layouts kept hold at most kMaxFieldLayoutBytes: a new one makes room by dropping those of fields not drawn
//   in the current frame, or is used for its draw only.

#include "SwfFrameBudget.h"
#include "SwfText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTransform>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

class QPainter;

namespace swf {

// Laying out or drawing this many characters of a field costs about what drawing one edge does.
inline constexpr double kFieldCharactersPerEdge = 3;
inline constexpr size_t kMaxFieldLayoutBytes = 64u << 20;

// The system font a span of a field without embedded outlines is drawn in; its pixel size is the span's height
// in twips.
QFont DeviceFont(const TextSpan& span);

// Measures with the fonts of the system, in twips. The text engine shapes what it measures, at a microsecond or
// two a word: a word measured once in a span is not measured again.
class DeviceMeasure : public TextMeasure {
public:
    double Width(const TextSpan& span, const std::u32string& text) override;
    double Ascent(const TextSpan& span) override;
    double Descent(const TextSpan& span) override;

private:
    struct SpanMetrics {
        QFontMetricsF Metrics;
        std::unordered_map<std::u32string, double> Widths;
    };
    SpanMetrics& Metrics(const TextSpan& span);
    std::map<const TextSpan*, SpanMetrics> FMetrics;
};

struct FieldLayout {
    const FontCharacter* Outlines = nullptr; // the embedded font the field is drawn with, or null for system fonts
    std::vector<TextLine> Lines;
};

class FieldLayouts {
public:
    // Starts a frame: the layouts asked for from now on are the frame's and are kept for it.
    void NewFrame() { ++FFrame; }
    // The field's layout, laid out now when it is not kept; null when laying it out does not fit the frame's
    // budget. Valid until the next call.
    const FieldLayout* Find(const EditTextCharacter& field, const Movie& movie, FrameBudget& budget);
    size_t BytesHeld() const { return FHeld; }

private:
    struct Entry {
        FieldLayout Layout;
        size_t Bytes = 0;
        uint64_t LastFrame = 0;
    };
    bool MakeRoom(size_t bytes);

    std::unordered_map<const EditTextCharacter*, Entry> FEntries;
    FieldLayout FUnkept; // a layout that did not fit among those kept
    size_t FHeld = 0;
    uint64_t FFrame = 1;
};

// The border of a field whose box device maps onto whole pixels without turning it: a hard one-pixel line on the
// box's first row and column and on the pixels just past its last ones (the corner past both is left out), and
// white inside. In a mask everything is white. False, drawing nothing, for a turned or slanted box.
bool DrawFieldBorder(QPainter& painter, const QTransform& device, const Rect& box, bool mask);

} // namespace swf
