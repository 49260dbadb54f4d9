#pragma once

// Fonts, static text and the initial text of edit fields.

#include "SwfMovie.h"
#include "SwfReader.h"

#include <memory>
#include <string>
#include <vector>

namespace swf {

std::unique_ptr<FontCharacter> ReadDefineFont(Reader& r);
std::unique_ptr<FontCharacter> ReadDefineFont2(Reader& r, bool version3);
void ReadDefineFontInfo(Reader& r, FontCharacter& font, bool version2);
std::unique_ptr<TextCharacter> ReadDefineText(Reader& r, bool version2);
std::unique_ptr<EditTextCharacter> ReadDefineEditText(Reader& r, const Movie& movie);

// ---- edit field layout ----

// What the layout needs of the font a span is drawn with, in twips.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    virtual double Width(const TextSpan& span, const std::u32string& text) = 0;
    virtual double Ascent(const TextSpan& span) = 0;
    virtual double Descent(const TextSpan& span) = 0;
};

// Measures with a font's embedded glyphs and layout.
class OutlineMeasure : public TextMeasure {
public:
    explicit OutlineMeasure(const FontCharacter& font) : FFont(font) {}
    double Width(const TextSpan& span, const std::u32string& text) override;
    double Ascent(const TextSpan& span) override;
    double Descent(const TextSpan& span) override;
    // How far one character moves the pen.
    double Advance(const TextSpan& span, char32_t c) const;

private:
    const FontCharacter& FFont;
};

// Characters of a field laid out; nothing this long fits a field on screen.
inline constexpr size_t kMaxLaidOutCharacters = 65536;

// Text drawn from one point: its first character's pen position on the line's baseline.
struct TextPiece {
    const TextSpan* Span = nullptr;
    std::u32string Text;
    double X = 0;
};

struct TextLine {
    double Baseline = 0;
    std::vector<TextPiece> Pieces;
};

// Lays an edit field's initial text out in its bounds, in the field's twips: a 2-pixel gutter inside the bounds,
// the left and right margins, the indent of each paragraph's first line, the paragraph's alignment, word wrap, and
// lines stacked from the first line's ascent with the field's leading between them. A password field shows '*'
// for each character. Lines wholly below the bounds, and words wholly left or right of them, are left out: they
// are never seen.
std::vector<TextLine> LayoutEditText(const EditTextCharacter& field, TextMeasure& measure);

// Our own reader of the HTML an edit field may hold: p, br, font (face, size, color), b, i and u; every other
// tag is dropped and entities &lt; &gt; &amp; &quot; &apos; &nbsp; and numeric ones are decoded. The spans are
// charged to the budget when there is one.
std::vector<TextSpan> ParseHtmlText(const std::string& html, const TextSpan& base, ParseBudget* budget = nullptr);

} // namespace swf
