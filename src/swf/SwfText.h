#pragma once

// Fonts, static text and the initial text of edit fields.

#include "SwfMovie.h"
#include "SwfReader.h"

#include <memory>

namespace swf {

std::unique_ptr<FontCharacter> ReadDefineFont(Reader& r);
std::unique_ptr<FontCharacter> ReadDefineFont2(Reader& r, bool version3);
void ReadDefineFontInfo(Reader& r, FontCharacter& font, bool version2);
std::unique_ptr<TextCharacter> ReadDefineText(Reader& r, bool version2);
std::unique_ptr<EditTextCharacter> ReadDefineEditText(Reader& r, const Movie& movie);

// Our own reader of the HTML an edit field may hold: p, br, font (face, size, color), b, i and u; every other
// tag is dropped and entities &lt; &gt; &amp; &quot; &apos; &nbsp; and numeric ones are decoded. The spans are
// charged to the budget when there is one.
std::vector<TextSpan> ParseHtmlText(const std::string& html, const TextSpan& base, ParseBudget* budget = nullptr);

} // namespace swf
