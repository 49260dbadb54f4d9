/*
 * Reads font, static text and edit text tags from a reader, and lays edit field text out into
 * lines. Font readers turn each glyph's byte range into a path with BuildGlyph, then read the code
 * table and, when present, the layout tail. IndexCodes must run after Codes or Glyphs change,
 * because GlyphForCode searches only the sorted index. Edit text holds spans of styled text,
 * parsed from HTML by ParseHtmlText when the field says so. LayoutEditText splits spans into
 * paragraphs of word and space atoms, wraps them greedily and places visible pieces on baselines
 * through a TextMeasure, while budget charges bound the memory a file can claim.
 */
#include "SwfText.h"

#include "SwfBudget.h"
#include "SwfShape.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace swf {

namespace {

// A glyph's SHAPE: fill and line bit widths, then records.
Path ReadGlyphShape(std::span<const uint8_t> bytes, int version, ParseBudget* budget)
{
    Reader g(bytes, version, budget);
    // The high four bits give the fill index bit width, the low four the line index bit width.
    uint8_t bits = g.ReadU8();
    auto records = g.ReadShapeRecords(ShapeVersion { 1 }, bits >> 4, bits & 15);
    // The charge follows the edge count, so a glyph with many records is paid for before its path
    // is built.
    g.Charge(records.size() * kGeometryBytesPerEdge);
    Path glyph = BuildGlyph(records);
    // The records vector is freed on return and only the built path stays.
    if (budget)
        budget->Release(records.size() * sizeof(ShapeRecord));
    return glyph;
}

// Glyph shapes sit between consecutive offsets; the last one runs to the code table.
std::vector<Path> ReadGlyphTable(std::span<const uint8_t> table, const std::vector<uint32_t>& offsets, size_t end,
                                 const Reader& r)
{
    std::vector<Path> glyphs;
    for (size_t i = 0; i < offsets.size(); ++i) {
        size_t from = offsets[i];
        size_t to = i + 1 < offsets.size() ? offsets[i + 1] : end;
        // An empty, backwards or overlong range still yields an empty glyph, so glyph i keeps
        // pairing with code i. Example: offsets {8, 8, 20} with end 30 give an empty glyph 0,
        // glyph 1 from bytes 8 to 20 and glyph 2 from 20 to 30.
        if (from >= to || to > table.size()) {
            glyphs.emplace_back();
            continue;
        }
        try {
            glyphs.push_back(ReadGlyphShape(table.subspan(from, to - from), r.SwfVersion(), r.Budget()));
        } catch (const ESwfError&) {
            // A malformed glyph becomes empty, but an error from an exhausted budget ends the
            // whole parse.
            if (r.OverBudget())
                throw;
            glyphs.emplace_back();
        }
    }
    return glyphs;
}

std::string Lower(std::string s)
{
    // tolower takes the byte as unsigned, since a negative char is not a valid argument.
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

void AppendUtf8(std::string& out, uint32_t cp)
{
    // Code points from 0x110000 up append nothing. Example: U+00E9 gives 0xC3 then 0xA9.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// UTF-8 to code points; a byte that starts no valid sequence stands for U+FFFD.
std::u32string DecodeUtf8(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        // extra is the number of continuation bytes the lead byte announces. A lone continuation
        // byte (0x80 to 0xBF) gets 0 and so fails the validity test below.
        const size_t extra = b >= 0xF0 && b < 0xF8 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // The sequence must fit in the string. Example: a final 0xC3 has extra 1 but only one byte
        // left, so it becomes U+FFFD.
        bool valid = b < 0x80 || (extra > 0 && extra < s.size() - i);
        // 0x3F >> extra keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two
        // or three continuation bytes.
        char32_t cp = extra == 0 ? b : b & (0x3Fu >> extra);
        for (size_t k = 1; valid && k <= extra; ++k) {
            const uint8_t c = uint8_t(s[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        out += valid ? cp : U'\uFFFD';
        // A failed sequence skips only its lead byte, so the next byte is tried as a start of its
        // own.
        i += valid ? extra + 1 : 1;
    }
    return out;
}

} // namespace

std::unique_ptr<FontCharacter> ReadDefineFont(Reader& r)
{
    auto font = std::make_unique<FontCharacter>();
    font->Id = r.ReadU16();
    auto table = r.Rest();
    Reader offsets(table, r.SwfVersion());
    uint16_t first = offsets.ReadU16();
    // The first offset also marks where the offsets end, so it gives the glyph count. Example: a
    // first offset of 8 means four 16-bit offsets at bytes 0, 2, 4 and 6.
    size_t count = first / 2;
    // Charged before reading, so an oversized count fails before any vector grows.
    r.Charge(count * (sizeof(uint32_t) + sizeof(Path)));
    std::vector<uint32_t> offs { first };
    for (size_t i = 1; i < count; ++i)
        offs.push_back(offsets.ReadU16());
    // Offsets count from the table's start, and the last glyph runs to the end of the tag.
    font->Glyphs = ReadGlyphTable(table, offs, table.size(), r);
    return font;
}

std::unique_ptr<FontCharacter> ReadDefineFont2(Reader& r, bool version3)
{
    auto font = std::make_unique<FontCharacter>();
    font->Id = r.ReadU16();
    uint8_t flags = r.ReadU8();
    // Flag bits as this reader takes them: 0x80 layout tail, 0x08 32-bit offsets, 0x04 16-bit
    // codes, 0x02 italic, 0x01 bold.
    bool hasLayout = flags & 0x80, wideOffsets = flags & 0x08, wideCodes = flags & 0x04;
    font->Italic = flags & 0x02;
    font->Bold = flags & 0x01;
    // The version 3 em square is 20 times the other.
    font->EmSquare = version3 ? 20480 : 1024;
    r.ReadU8(); // language
    uint8_t nameLength = r.ReadU8();
    auto name = r.ReadBytes(nameLength);
    font->Name.assign(name.begin(), name.end());
    while (!font->Name.empty() && font->Name.back() == '\0')
        font->Name.pop_back();
    uint16_t count = r.ReadU16();
    auto table = r.Rest();
    size_t offsetBytes = wideOffsets ? 4 : 2;
    // The offsets must fit in the tag before anything is charged or read.
    if (size_t(count) * offsetBytes > table.size())
        throw ESwfError("SWF font offsets run past the end of their tag");
    r.Charge(count * (sizeof(uint32_t) + sizeof(Path) + sizeof(uint16_t) + sizeof(int16_t)));
    std::vector<uint32_t> offs;
    for (uint16_t i = 0; i < count; ++i)
        offs.push_back(wideOffsets ? r.ReadU32() : r.ReadU16());
    uint32_t codeTableOffset = table.size();
    // The code table offset follows the glyph offsets. With no glyphs, or with the tag ending
    // there, the code table is taken to start at the table's end.
    if (count > 0 && r.Remaining() >= offsetBytes)
        codeTableOffset = wideOffsets ? r.ReadU32() : r.ReadU16();
    // Clamping keeps both the glyph table's end and the subspan below inside the tag.
    codeTableOffset = uint32_t(std::min<size_t>(codeTableOffset, table.size()));
    font->Glyphs = ReadGlyphTable(table, offs, codeTableOffset, r);
    Reader rest(table.subspan(codeTableOffset), r.SwfVersion());
    try {
        for (uint16_t i = 0; i < count; ++i)
            font->Codes.push_back(wideCodes ? rest.ReadU16() : rest.ReadU8());
        if (hasLayout) {
            font->Ascent = rest.ReadU16();
            font->Descent = rest.ReadU16();
            rest.ReadS16(); // leading
            for (uint16_t i = 0; i < count; ++i)
                font->Advances.push_back(rest.ReadS16());
        }
    } catch (const ESwfError&) {
        // Old files end the tag before the layout tail: what was read stands.
    }
    // Codes are final here, so the lookup index is built now.
    font->IndexCodes();
    return font;
}

void ReadDefineFontInfo(Reader& r, FontCharacter& font, bool version2)
{
    uint8_t nameLength = r.ReadU8();
    auto name = r.ReadBytes(nameLength);
    font.Name.assign(name.begin(), name.end());
    while (!font.Name.empty() && font.Name.back() == '\0')
        font.Name.pop_back();
    // This tag's bits differ from the DefineFont2 ones: 0x01 wide codes, 0x02 bold, 0x04 italic.
    uint8_t flags = r.ReadU8();
    bool wide = flags & 0x01;
    font.Bold = flags & 0x02;
    font.Italic = flags & 0x04;
    // The extra version 2 byte is skipped.
    if (version2)
        r.ReadU8();
    font.Codes.clear();
    // Existing codes are replaced, one per glyph at most, stopping at the tag's end.
    for (size_t i = 0; i < font.Glyphs.size() && !r.AtEnd(); ++i)
        font.Codes.push_back(wide ? r.ReadU16() : r.ReadU8());
    font.IndexCodes();
}

void FontCharacter::IndexCodes()
{
    // Edit fields look a glyph up for every character they lay out and draw, in fonts of up to 65535 glyphs.
    const size_t n = std::min(Codes.size(), Glyphs.size());
    FCodeIndex.clear();
    FCodeIndex.reserve(n);
    for (size_t i = 0; i < n; ++i)
        FCodeIndex.emplace_back(Codes[i], uint16_t(i));
    // Pairs sort by code, then glyph index, so for a duplicated code the lowest glyph index comes
    // first and wins the lookup.
    std::sort(FCodeIndex.begin(), FCodeIndex.end());
}

int FontCharacter::GlyphForCode(uint16_t code) const
{
    // A binary search over the sorted pairs. It returns -1 when the code is absent.
    auto it = std::lower_bound(FCodeIndex.begin(), FCodeIndex.end(), std::pair<uint16_t, uint16_t>(code, 0));
    return it != FCodeIndex.end() && it->first == code ? int(it->second) : -1;
}

std::unique_ptr<TextCharacter> ReadDefineText(Reader& r, bool version2)
{
    auto text = std::make_unique<TextCharacter>();
    text->Id = r.ReadU16();
    text->Bounds = r.ReadRect();
    text->Transform = r.ReadMatrix();
    int glyphBits = r.ReadU8();
    int advanceBits = r.ReadU8();
    // Wider fields do not fit the 32-bit glyph index and advance.
    if (glyphBits > 32 || advanceBits > 32)
        throw ESwfError("SWF text has glyph fields over 32 bits");
    TextRun current;
    while (!r.AtEnd()) {
        uint8_t flags = r.ReadU8();
        if (flags == 0)
            break;
        r.Charge(sizeof(TextRun));
        // A run inherits font, color, position and height from the run before it and replaces only
        // what its flags give.
        TextRun run = current;
        run.Glyphs.clear();
        // Flag 0x08 brings both the font id and the height.
        if (flags & 0x08)
            run.FontId = r.ReadU16();
        if (flags & 0x04)
            run.Color = version2 ? r.ReadRgba() : r.ReadRgb();
        if (flags & 0x01)
            run.X = r.ReadS16();
        if (flags & 0x02)
            run.Y = r.ReadS16();
        if (flags & 0x08)
            run.Height = r.ReadU16();
        uint8_t count = r.ReadU8();
        r.Charge(count * (sizeof(TextGlyph) + kDrawBytesPerGlyph));
        for (int i = 0; i < count; ++i) {
            TextGlyph g;
            g.Index = r.ReadUB(glyphBits);
            g.Advance = r.ReadSB(advanceBits);
            run.Glyphs.push_back(g);
        }
        // Glyph entries are bit-packed; the next record starts on a byte boundary.
        r.Align();
        current = run;
        // The next run starts where this one's advances end. Example: X 100 with advances 50 and
        // 60 puts a following run without an X at 210.
        for (const TextGlyph& g : run.Glyphs)
            current.X += g.Advance;
        text->Runs.push_back(std::move(run));
    }
    return text;
}

std::unique_ptr<EditTextCharacter> ReadDefineEditText(Reader& r, const Movie& movie)
{
    auto t = std::make_unique<EditTextCharacter>();
    t->Id = r.ReadU16();
    t->Bounds = r.ReadRect();
    uint8_t f1 = r.ReadU8(), f2 = r.ReadU8();
    bool hasText = f1 & 0x80;
    t->WordWrap = f1 & 0x40;
    t->Multiline = f1 & 0x20;
    t->Password = f1 & 0x10;
    bool hasColor = f1 & 0x04, hasMaxLength = f1 & 0x02, hasFont = f1 & 0x01;
    bool hasFontClass = f2 & 0x80, hasLayout = f2 & 0x20;
    t->Border = f2 & 0x08;
    t->Html = f2 & 0x02;
    t->UseOutlines = f2 & 0x01;
    TextSpan base;
    // With no color flag, text is opaque black.
    base.Color = Rgba { 0, 0, 0, 255 };
    if (hasFont)
        t->FontId = r.ReadU16();
    if (hasFontClass)
        base.FontName = r.ReadString();
    // The height follows a font class too, whatever the format document says.
    if (hasFont || hasFontClass)
        base.Height = r.ReadU16();
    if (hasColor)
        base.Color = r.ReadRgba();
    if (hasMaxLength)
        r.ReadU16();
    if (hasLayout) {
        base.Align = r.ReadU8();
        t->LeftMargin = r.ReadU16();
        t->RightMargin = r.ReadU16();
        t->Indent = r.ReadU16();
        t->Leading = r.ReadS16();
    }
    r.ReadString(); // variable name
    // Without a font class, the font character's name names the font, if the id refers to a font.
    if (const Character* c = movie.Find(t->FontId); c && c->Kind == CharacterType::Font && base.FontName.empty())
        base.FontName = static_cast<const FontCharacter*>(c)->Name;
    std::string initial = hasText ? movie.Utf8(r.ReadString()) : std::string();
    if (t->Html)
        t->Spans = ParseHtmlText(initial, base, r.Budget());
    else {
        r.Charge(sizeof(TextSpan) + base.FontName.size());
        base.Text = initial;
        // Paragraphs split only on '\n', so a CR becomes one; a CR LF pair thus makes two newlines
        // and an empty paragraph.
        std::replace(base.Text.begin(), base.Text.end(), '\r', '\n');
        t->Spans.push_back(base);
    }
    return t;
}

// ---- edit field layout ----

double OutlineMeasure::Advance(const TextSpan& span, char32_t c) const
{
    // k turns font units into the span's height. Example: height 240 with em square 1024 makes a
    // 512-unit advance 120.
    const double k = span.Height / FFont.EmSquare;
    int g = c <= 0xFFFF ? FFont.GlyphForCode(uint16_t(c)) : -1;
    // Characters above U+FFFF, or without a glyph or an advance, are half the height wide.
    return g >= 0 && size_t(g) < FFont.Advances.size() ? FFont.Advances[size_t(g)] * k : span.Height / 2.0;
}

double OutlineMeasure::Width(const TextSpan& span, const std::u32string& text)
{
    double w = 0;
    for (char32_t c : text)
        w += Advance(span, c);
    return w;
}

// A font without layout gives no ascent or descent: a common share of the height stands in.
double OutlineMeasure::Ascent(const TextSpan& span)
{
    return FFont.Ascent > 0 ? FFont.Ascent * span.Height / FFont.EmSquare : span.Height * 0.8;
}

double OutlineMeasure::Descent(const TextSpan& span)
{
    // Without a descent, a fifth of the height stands in, matching the four fifths of the ascent.
    return FFont.Descent > 0 ? FFont.Descent * span.Height / FFont.EmSquare : span.Height * 0.2;
}

namespace {

// The gutter between an edit field's bounds and its text: 2 pixels.
constexpr double kTextGutter = 40;

// These values match what ParseHtmlText writes for the align attribute.
enum : uint8_t { AlignLeft = 0, AlignRight = 1, AlignCenter = 2, AlignJustify = 3 };

// A word or a run of spaces of one span: lines break between atoms.
struct TextAtom {
    // Points into the field's spans, so atoms stay valid only while the field does.
    const TextSpan* Span;
    std::u32string Text;
    bool Space;
    double Width = 0;
};

struct Paragraph {
    const TextSpan* Start; // gives an empty paragraph its height and alignment
    std::vector<TextAtom> Atoms;
};

// Atoms are runs of only spaces or only non-spaces within one span; a word split across spans
// gives two atoms. Characters past kMaxLaidOutCharacters, counted across all spans, are dropped.
std::vector<Paragraph> SplitParagraphs(const EditTextCharacter& field, TextMeasure& measure)
{
    std::vector<Paragraph> paragraphs;
    size_t budget = kMaxLaidOutCharacters;
    for (const TextSpan& span : field.Spans) {
        // Any field with a span has at least one paragraph, even with empty text; a field without
        // spans has none and lays out no lines.
        if (paragraphs.empty())
            paragraphs.push_back(Paragraph { &span, {} });
        std::u32string text = DecodeUtf8(span.Text);
        if (text.size() > budget)
            text.resize(budget);
        budget -= text.size();
        for (size_t i = 0; i < text.size();) {
            if (text[i] == U'\n') {
                // A newline starts a paragraph styled by the span it sits in.
                paragraphs.push_back(Paragraph { &span, {} });
                ++i;
                continue;
            }
            const bool space = text[i] == U' ';
            size_t end = i;
            while (end < text.size() && text[end] != U'\n' && (text[end] == U' ') == space)
                ++end;
            std::u32string piece = text.substr(i, end - i);
            // Spaces are masked too and count as words, so a password wraps as one unbroken run.
            if (field.Password)
                piece.assign(piece.size(), U'*');
            paragraphs.back().Atoms.push_back(TextAtom { &span, std::move(piece), space && !field.Password });
            i = end;
        }
    }
    // Widths are measured once, after all atoms exist.
    for (Paragraph& p : paragraphs)
        for (TextAtom& a : p.Atoms)
            a.Width = measure.Width(*a.Span, a.Text);
    return paragraphs;
}

// Greedy word wrap: a word that does not fit starts a new line unless it is the line's first; the spaces at a
// break belong to no line.
std::vector<std::vector<const TextAtom*>> WrapParagraph(const Paragraph& p, bool wrap, double firstWidth,
                                                        double width)
{
    // There is always at least one line, possibly empty.
    std::vector<std::vector<const TextAtom*>> lines(1);
    double x = 0;
    for (const TextAtom& a : p.Atoms) {
        auto& line = lines.back();
        // Only the first line loses the indent.
        const double room = lines.size() == 1 ? firstWidth : width;
        // Example: room 100, atoms "ab" 60, a space 10, "cd" 50. "cd" would end at 120, so the
        // trailing space is dropped and "cd" starts line two.
        if (wrap && !a.Space && x + a.Width > room
            && std::any_of(line.begin(), line.end(), [](const TextAtom* t) { return !t->Space; })) {
            while (!line.empty() && line.back()->Space)
                line.pop_back();
            lines.emplace_back();
            x = 0;
        }
        // Spaces at the start of a wrapped line are skipped while it is still empty; x is not
        // advanced for them.
        if (wrap && a.Space && lines.size() > 1 && lines.back().empty())
            continue;
        lines.back().push_back(&a);
        x += a.Width;
    }
    return lines;
}

} // namespace

std::vector<TextLine> LayoutEditText(const EditTextCharacter& field, TextMeasure& measure)
{
    const Rect& b = field.Bounds;
    const double left = b.XMin + kTextGutter + field.LeftMargin;
    const double right = b.XMax - kTextGutter - field.RightMargin;
    std::vector<TextLine> lines;
    // Line tops start below the gutter; margins move only the left and right edges.
    double y = b.YMin + kTextGutter; // the top of the next line
    for (const Paragraph& p : SplitParagraphs(field, measure)) {
        const double firstLeft = left + field.Indent;
        // With no room between the edges, wrapping is off and each paragraph stays one line.
        const auto wrapped = WrapParagraph(p, field.WordWrap && right > left, right - firstLeft, right - left);
        for (size_t n = 0; n < wrapped.size(); ++n) {
            const auto& atoms = wrapped[n];
            // A line's alignment comes from its first atom's span; an empty line takes the
            // paragraph's starting span.
            const TextSpan& start = atoms.empty() ? *p.Start : *atoms.front()->Span;
            double ascent = 0, descent = 0, width = 0;
            size_t spaces = 0;
            for (const TextAtom* a : atoms) {
                ascent = std::max(ascent, measure.Ascent(*a->Span));
                descent = std::max(descent, measure.Descent(*a->Span));
                width += a->Width;
                spaces += a->Space;
            }
            // An empty line still takes its start span's height, so blank paragraphs move y down.
            if (atoms.empty()) {
                ascent = measure.Ascent(start);
                descent = measure.Descent(start);
            }
            // The paragraph's first line starts at the indent; alignment works in what is left of the line.
            const double from = n == 0 ? firstLeft : left;
            double x = from, stretch = 0;
            // Right alignment ignores the indent. Center splits the slack between from and right.
            if (start.Align == AlignRight)
                x = right - width;
            else if (start.Align == AlignCenter)
                x = from + (right - from - width) / 2;
            else if (start.Align == AlignJustify && n + 1 < wrapped.size() && spaces > 0 && right - from > width)
                stretch = (right - from - width) / double(spaces);
            TextLine line;
            line.Baseline = y + ascent;
            // Text wholly left or right of the bounds is never seen and is not kept; what follows a word left out
            // starts a piece of its own.
            bool gap = false;
            for (const TextAtom* a : atoms) {
                if (x > b.XMax || x + a->Width < b.XMin) {
                    gap = true;
                } else {
                    // Adjacent visible atoms of one span merge into one piece, but under
                    // justification each word gets its own piece at its stretched x.
                    const bool joins
                        = !gap && !line.Pieces.empty() && line.Pieces.back().Span == a->Span && stretch == 0;
                    if (joins)
                        line.Pieces.back().Text += a->Text;
                    else if (!a->Space)
                        line.Pieces.push_back(TextPiece { a->Span, a->Text, x });
                    // A visible word clears the gap; a visible space keeps it, so the next word
                    // still starts a new piece.
                    gap = gap && a->Space;
                }
                x += a->Width + (a->Space ? stretch : 0);
            }
            for (TextPiece& piece : line.Pieces)
                piece.Text.shrink_to_fit();
            // A line whose top is below the bounds ends layout; a line starting inside is kept
            // even if it runs past the bottom.
            if (y > b.YMax)
                return lines;
            lines.push_back(std::move(line));
            // Leading may be negative and pull lines together.
            y += ascent + descent + field.Leading;
        }
    }
    return lines;
}

std::vector<TextSpan> ParseHtmlText(const std::string& html, const TextSpan& base, ParseBudget* budget)
{
    std::vector<TextSpan> spans;
    // The top of the stack is the style of the text being gathered; the base at its bottom is
    // never popped.
    std::vector<TextSpan> stack { base };
    std::string text;
    auto flush = [&] {
        // An empty flush adds nothing, so adjacent tags make no empty spans.
        if (text.empty())
            return;
        // Each span holds its own copy of the font name: a long name on many short spans adds up.
        if (budget)
            budget->Charge(sizeof(TextSpan) + stack.back().FontName.size() + text.size());
        TextSpan s = stack.back();
        s.Text = std::move(text);
        text.clear();
        spans.push_back(std::move(s));
    };
    auto attribute = [](const std::string& tag, const std::string& name) -> std::string {
        // The name is found case-insensitively, but the value is taken from the original tag so
        // its case survives. An unterminated quote runs to the tag's end.
        std::string lower = Lower(tag);
        size_t p = lower.find(name + "=");
        if (p == std::string::npos)
            return "";
        p += name.size() + 1;
        if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
            char q = tag[p];
            size_t e = tag.find(q, p + 1);
            return tag.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1);
        }
        size_t e = tag.find_first_of(" >", p);
        return tag.substr(p, e == std::string::npos ? std::string::npos : e - p);
    };
    size_t i = 0;
    bool paragraphOpen = false;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            size_t end = html.find('>', i);
            // An unterminated '<' ends parsing, dropping the rest.
            if (end == std::string::npos)
                break;
            std::string tag = html.substr(i + 1, end - i - 1);
            i = end + 1;
            bool closing = !tag.empty() && tag[0] == '/';
            // The name stops at a space or slash after an optional leading slash. Example: "br/"
            // gives "br" and "/p" gives "p".
            std::string name = Lower(tag.substr(closing ? 1 : 0, tag.find_first_of(" /", closing ? 1 : 0) - (closing ? 1 : 0)));
            if (name == "br") {
                // A break joins the current text without a flush, since the style is unchanged.
                text += '\n';
            } else if (name == "p") {
                // A closing tag pops whatever style is on top, without matching names.
                if (closing) {
                    flush();
                    text += '\n';
                    paragraphOpen = false;
                    if (stack.size() > 1)
                        stack.pop_back();
                } else {
                    flush();
                    // A paragraph opened while another is open starts on a new line, once some
                    // span exists.
                    if (paragraphOpen && !spans.empty())
                        text += '\n';
                    TextSpan s = stack.back();
                    std::string align = Lower(attribute(tag, "align"));
                    // An unknown or missing align keeps the inherited one.
                    s.Align = align == "right" ? 1 : align == "center" ? 2 : align == "justify" ? 3 : align == "left" ? 0 : s.Align;
                    stack.push_back(s);
                    paragraphOpen = true;
                }
            } else if (name == "font" || name == "b" || name == "i" || name == "u") {
                flush();
                if (closing) {
                    if (stack.size() > 1)
                        stack.pop_back();
                } else {
                    TextSpan s = stack.back();
                    if (name == "b")
                        s.Bold = true;
                    else if (name == "i")
                        s.Italic = true;
                    else if (name == "u")
                        s.Underline = true;
                    else {
                        std::string face = attribute(tag, "face");
                        if (!face.empty())
                            s.FontName = face;
                        std::string size = attribute(tag, "size");
                        if (!size.empty()) {
                            long px = std::strtol(size.c_str(), nullptr, 10);
                            // Sizes are pixels, 1 to 2999, stored as twips. Example: size="12"
                            // gives 240.
                            if (px > 0 && px < 3000)
                                s.Height = uint16_t(px * 20);
                        }
                        std::string color = attribute(tag, "color");
                        // Only the #RRGGBB form is read, and the current alpha is kept. Example:
                        // "#FF8000" gives 255, 128, 0.
                        if (color.size() == 7 && color[0] == '#') {
                            unsigned long rgb = std::strtoul(color.c_str() + 1, nullptr, 16);
                            s.Color = Rgba { uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), s.Color.A };
                        }
                    }
                    if (stack.size() < 256)
                        stack.push_back(s);
                }
            }
            continue;
        }
        if (c == '&') {
            size_t end = html.find(';', i);
            // An entity spans at most 10 bytes from '&' to ';'. An unknown entity, or one giving
            // 0, leaves the '&' as a plain character. Example: "&#x41;" appends 'A'.
            if (end != std::string::npos && end - i <= 10) {
                std::string entity = Lower(html.substr(i + 1, end - i - 1));
                uint32_t cp = 0;
                if (entity == "lt")
                    cp = '<';
                else if (entity == "gt")
                    cp = '>';
                else if (entity == "amp")
                    cp = '&';
                else if (entity == "quot")
                    cp = '"';
                else if (entity == "apos")
                    cp = '\'';
                else if (entity == "nbsp")
                    cp = 0xA0;
                else if (!entity.empty() && entity[0] == '#')
                    cp = uint32_t(entity.size() > 1 && entity[1] == 'x' ? std::strtoul(entity.c_str() + 2, nullptr, 16)
                                                                        : std::strtoul(entity.c_str() + 1, nullptr, 10));
                if (cp) {
                    AppendUtf8(text, cp);
                    i = end + 1;
                    continue;
                }
            }
        }
        // Bytes other than CR are copied as they are, so UTF-8 passes through unchanged.
        text += c == '\r' ? '\n' : c;
        ++i;
    }
    // The text after the last tag becomes the final span.
    flush();
    return spans;
}

} // namespace swf
