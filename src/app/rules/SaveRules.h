#pragma once

// The save command's rules without a window: which writer an extension goes to, the PNG level, the HTML page,
// the save-choice dialog's texts and choices, the literal "%s" substitution of language texts, and the quality
// edits' clamping.

#include "Graphics.h"

#include <string>

enum class TWriterKind { None, Bmp, Jpeg, Tiff, Emf, Png, Html, Wbmp };

// The writer for a file name by its upper-case extension; ".TIF" goes to the TIFF writer like ".TIFF".
TWriterKind WriterFor(const std::string& fileName);

// The PNG level byte as the writer uses it: 10 or more becomes 6.
int PngLevelFor(int level);

// "#RRGGBB" with upper-case hexadecimal digits; system colours resolve first.
std::string ColorToHtmlHex(TColor color);

// The largest picture the HTML writer accepts.
inline constexpr int kHtmlMaxWidth = 640;
inline constexpr int kHtmlMaxHeight = 480;
bool HtmlSizeAccepted(int width, int height);
// The page: a table of one-pixel cells, one CRLF after the table's opening tag and none at the end.
std::string HtmlPage(const TBitmap& bitmap);

// The save-choice dialog for a picture turned by angle and scaled or not.
enum class TSaveDialogKind { None, Scaled, Turned, TurnedScaled };
TSaveDialogKind SaveDialogKindFor(int rotateAngle, bool scaled);

struct TSaveMessages {
    std::string TurnedChoose, TurnedScaledChoose, ScaledChoose, SaveFromOriginal, SaveTurned, SaveTurnedScaled,
        SaveScaled;
};
struct TSaveDialogTexts {
    std::string Description, Radio1, Radio2, Radio3; // Radio3 empty: hidden
};
TSaveDialogTexts SaveDialogTextsFor(TSaveDialogKind kind, int rotateAngle, const TSaveMessages& messages);

// What to save: 0 the file as loaded, 1 the file turned like the view, 2 the view (turned and scaled), 3 the view
// (scaled). radio is the selected button, 1 to 3.
int SaveChoiceFor(TSaveDialogKind kind, int radio);

// The quality edits: an empty text becomes the lower bound, a number outside the bounds the nearest bound (with
// the text selected); a text that is not a number keeps the position and is put back to it.
struct TQualityEdit {
    int Position;
    std::string Text;
    bool Select;
};
TQualityEdit ClampQualityText(const std::string& text, int position, int low, int high);
