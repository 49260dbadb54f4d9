/*
 * Decides how the save command writes a picture: it picks the writer by extension, maps the PNG
 * level, renders a bitmap as an HTML table, sets up the save-choice dialog and clamps the quality
 * edits. SaveDialogKindFor picks the dialog kind from the view's angle and scaling.
 * SaveDialogTextsFor fills in that kind's texts, and SaveChoiceFor maps the button chosen in it to
 * what gets saved. HtmlPage writes one table cell per pixel, so its size grows with the picture's
 * area; HtmlSizeAccepted holds the bounds for it.
 */
#include "SaveRules.h"

#include "LangTables.h"

#include "SysUtils.h"

#include <cstdio>

TWriterKind WriterFor(const std::string& fileName)
{
    // Unlike the open rules' table, these keys keep their dot, because ExtractFileExt's result is
    // compared as it is. A name with no extension or an unlisted one gets None.
    static const std::pair<const char*, TWriterKind> table[] = {
        { ".BMP", TWriterKind::Bmp },
        { ".JPG", TWriterKind::Jpeg },
        { ".JPEG", TWriterKind::Jpeg },
        { ".JPE", TWriterKind::Jpeg },
        { ".TIFF", TWriterKind::Tiff },
        { ".TIF", TWriterKind::Tiff },
        { ".EMF", TWriterKind::Emf },
        { ".PNG", TWriterKind::Png },
        { ".HTML", TWriterKind::Html },
        { ".WBMP", TWriterKind::Wbmp },
    };
    const std::string ext = UpperCase(ExtractFileExt(fileName));
    for (const auto& [name, kind] : table)
        if (ext == name)
            return kind;
    return TWriterKind::None;
}

int PngLevelFor(int level)
{
    // Levels up to 9 pass through unchanged, negative ones included; 10 and above become 6.
    return level < 10 ? level : 6;
}

std::string ColorToHtmlHex(TColor color)
{
    // ColorToRGB resolves a system colour to its RGB value before printing. Red 255, green 128,
    // blue 0 gives "#FF8000"; the 8 bytes fit '#', six digits and the NUL.
    TColor rgb = ColorToRGB(color);
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    return text;
}

bool HtmlSizeAccepted(int width, int height)
{
    // Both bounds are inclusive: 640 x 480 is accepted, and 641 x 1 is not.
    return width <= kHtmlMaxWidth && height <= kHtmlMaxHeight;
}

std::string HtmlPage(const TBitmap& bitmap)
{
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    std::string page = "<html><head><title>Kestrom Viewer</title></head><body><center><table cellspacing=\"0\" "
                       "cellpadding=\"0\" width=\""
        + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\">\r\n";
    // One cell is 24 bytes; the whole page of the largest picture stays under 8 MB.
    page.reserve(page.size() + size_t(w) * size_t(h) * 24 + size_t(h) * 9 + 32);
    // Rows run top to bottom and cells left to right, and each cell reads its own pixel. A 2 x 1
    // picture gives one <tr> holding two <td> cells.
    for (int y = 0; y < h; ++y) {
        page += "<tr>";
        for (int x = 0; x < w; ++x) {
            page += "<td bgcolor=\"";
            page += ColorToHtmlHex(bitmap.GetPixel(x, y));
            page += "\"></td>";
        }
        page += "</tr>";
    }
    page += "</table></center></body></html>";
    return page;
}

TSaveDialogKind SaveDialogKindFor(int rotateAngle, bool scaled)
{
    // An angle of 0 without scaling needs no dialog. Any non-zero angle counts as turned,
    // including values other than 90, 180 and 270.
    if (rotateAngle == 0)
        return scaled ? TSaveDialogKind::Scaled : TSaveDialogKind::None;
    return scaled ? TSaveDialogKind::TurnedScaled : TSaveDialogKind::Turned;
}

TSaveDialogTexts SaveDialogTextsFor(TSaveDialogKind kind, int rotateAngle, const TSaveMessages& m)
{
    const std::string angle = std::to_string(rotateAngle);
    // Each kind puts the angle text in place of "%s". Only TurnedScaled fills Radio3; the other
    // kinds leave it empty, which hides that button. None gets all-empty texts.
    switch (kind) {
    case TSaveDialogKind::Scaled:
        return { SubstituteValue(m.ScaledChoose, angle), m.SaveFromOriginal, m.SaveScaled, "" };
    case TSaveDialogKind::Turned:
        return { SubstituteValue(m.TurnedChoose, angle), m.SaveFromOriginal, SubstituteValue(m.SaveTurned, angle), "" };
    case TSaveDialogKind::TurnedScaled:
        return { SubstituteValue(m.TurnedScaledChoose, angle), m.SaveFromOriginal,
            SubstituteValue(m.SaveTurned, angle), SubstituteValue(m.SaveTurnedScaled, angle) };
    case TSaveDialogKind::None:
        break;
    }
    return {};
}

int SaveChoiceFor(TSaveDialogKind kind, int radio)
{
    // Radio 1 always means the file as loaded (0). Radio 2 means the view (3) for Scaled and the
    // turned file (1) otherwise. Radio 3 means the turned, scaled view (2) only for TurnedScaled;
    // for any other kind, or any other radio value, the result is 0.
    if (kind == TSaveDialogKind::None || radio == 1)
        return 0;
    if (radio == 2)
        return kind == TSaveDialogKind::Scaled ? 3 : 1;
    return kind == TSaveDialogKind::TurnedScaled ? 2 : 0;
}

TQualityEdit ClampQualityText(const std::string& text, int position, int low, int high)
{
    // An emptied edit snaps to the lower bound.
    if (text.empty())
        return { low, std::to_string(low), true };
    // Digits only reach the edit by typing; a pasted text may hold anything and at most 3 characters.
    int value = 0;
    for (char c : text) {
        // A single non-digit, a minus sign included, puts back the previous position: "-5" with
        // position 75 gives 75 and the text "75".
        if (c < '0' || c > '9')
            return { position, std::to_string(position), true };
        // Capping at 100000 keeps a long string of digits from overflowing int: "9999999" with a
        // high bound of 100 clamps to 100.
        value = value * 10 + (c - '0');
        if (value > 100000)
            value = 100000;
    }
    if (value > high)
        return { high, std::to_string(high), true };
    if (value < low)
        return { low, std::to_string(low), true };
    // An in-range text is kept as typed, leading zeros included: "050" stays "050" with the value
    // 50, and it is not selected.
    return { value, text, false };
}
