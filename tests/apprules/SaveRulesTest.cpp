/*
 * Tests the saving rules. These cover the writer chosen by extension, the PNG compression level,
 * HTML colours and pages, the save-choice dialog's kind, texts and choices, and the clamping of
 * quality edits.
 */
#include "SaveRules.h"

#include <gtest/gtest.h>

namespace {

TEST(SaveRules, WriterByExtension)
{
    using W = TWriterKind;
    struct Case {
        const char* Name;
        W Writer;
    };
    // Extensions match in any case, and only the file's last extension counts: "dir.png/a" and
    // "a.png.txt" get no writer. gif and htm have no writer either.
    const Case cases[] = { { "a.bmp", W::Bmp }, { "a.JPG", W::Jpeg }, { "a.jpeg", W::Jpeg }, { "/x/a.jpe", W::Jpeg },
        { "a.Png", W::Png }, { "a.tiff", W::Tiff }, { "a.TIF", W::Tiff }, { "a.emf", W::Emf }, { "a.html", W::Html },
        { "a.wbmp", W::Wbmp }, { "a.gif", W::None }, { "a.htm", W::None }, { "a", W::None },
        { "dir.png/a", W::None }, { "a.png.txt", W::None } };
    for (const auto& c : cases)
        EXPECT_EQ(int(WriterFor(c.Name)), int(c.Writer)) << c.Name;
    // Levels 0 to 9 pass through unchanged, and anything above 9 falls back to 6.
    EXPECT_EQ(PngLevelFor(0), 0);
    EXPECT_EQ(PngLevelFor(9), 9);
    EXPECT_EQ(PngLevelFor(10), 6);
    EXPECT_EQ(PngLevelFor(12), 6);
}

TEST(SaveRules, HtmlColoursAndGoldenPages)
{
    // TColor holds 0x00BBGGRR while HTML wants #RRGGBB, so the bytes reverse: 0xABCDEF gives
    // #EFCDAB.
    EXPECT_EQ(ColorToHtmlHex(0x0000FF), "#FF0000");
    EXPECT_EQ(ColorToHtmlHex(0xABCDEF), "#EFCDAB");
    EXPECT_EQ(ColorToHtmlHex(clBlack), "#000000");
    const std::string head = "<html><head><title>Kestrom Viewer</title></head><body><center><table cellspacing=\"0\" "
                             "cellpadding=\"0\" width=\"";
    TBitmap two(2, 1, pf24bit);
    two.SetPixel(0, 0, RGB(255, 0, 0));
    two.SetPixel(1, 0, RGB(255, 255, 255));
    // The page has one table row per picture row and one empty cell per pixel, coloured by that
    // pixel. An empty bitmap gives a table with no rows.
    EXPECT_EQ(HtmlPage(two),
        head + "2\" height=\"1\">\r\n<tr><td bgcolor=\"#FF0000\"></td><td bgcolor=\"#FFFFFF\"></td></tr>"
               "</table></center></body></html>");
    TBitmap empty;
    EXPECT_EQ(HtmlPage(empty), head + "0\" height=\"0\">\r\n</table></center></body></html>");
    // A page is accepted up to 640 pixels wide and 480 high, and one pixel more on either side is
    // refused.
    EXPECT_TRUE(HtmlSizeAccepted(640, 480));
    EXPECT_FALSE(HtmlSizeAccepted(641, 1));
    EXPECT_FALSE(HtmlSizeAccepted(1, 481));
}

TEST(SaveRules, SaveChoiceDialogByAngleScaleAndRadio)
{
    // The %s in the description and turned texts takes the angle, as the expected "T90" and
    // "turned 180 scaled" show.
    const TSaveMessages m { "T%s", "TS%s", "S%s", "orig", "turned %s", "turned %s scaled", "scaled" };
    using K = TSaveDialogKind;
    struct Case {
        int Angle;
        bool Scaled;
        K Kind;
        TSaveDialogTexts Texts;
        int Choices[3]; // by radio 1, 2, 3
    };
    // Radio 1 always gives 0. For Turned, radio 2 gives 1, and for TurnedScaled, radios 2 and 3
    // give 1 and 2. For Scaled, radio 2 gives 3. A radio with no text gives 0, as does every radio
    // for None.
    const Case cases[] = {
        { 0, false, K::None, {}, { 0, 0, 0 } },
        { 0, true, K::Scaled, { "S0", "orig", "scaled", "" }, { 0, 3, 0 } },
        { 90, false, K::Turned, { "T90", "orig", "turned 90", "" }, { 0, 1, 0 } },
        { 270, false, K::Turned, { "T270", "orig", "turned 270", "" }, { 0, 1, 0 } },
        { 180, true, K::TurnedScaled, { "TS180", "orig", "turned 180", "turned 180 scaled" }, { 0, 1, 2 } },
    };
    for (const auto& c : cases) {
        const K kind = SaveDialogKindFor(c.Angle, c.Scaled);
        EXPECT_EQ(int(kind), int(c.Kind)) << c.Angle << c.Scaled;
        TSaveDialogTexts t = SaveDialogTextsFor(kind, c.Angle, m);
        EXPECT_EQ(t.Description, c.Texts.Description) << c.Angle;
        EXPECT_EQ(t.Radio1, c.Texts.Radio1) << c.Angle;
        EXPECT_EQ(t.Radio2, c.Texts.Radio2) << c.Angle;
        EXPECT_EQ(t.Radio3, c.Texts.Radio3) << c.Angle;
        for (int radio = 1; radio <= 3; ++radio)
            EXPECT_EQ(SaveChoiceFor(kind, radio), c.Choices[radio - 1]) << c.Angle << " radio " << radio;
    }
}

TEST(SaveRules, QualityEditsClampAndRefuseNonDigits)
{
    struct Case {
        const char* Text;
        int Position, Low, High;
        int NewPosition;
        const char* NewText;
        bool Select;
    };
    // The text is clamped into Low..High, so "250" gives 100 and both "" and "0" give Low. Select
    // is true whenever the shown text had to change.
    const Case cases[] = {
        { "250", 90, 1, 100, 100, "100", true }, { "", 90, 1, 100, 1, "1", true }, { "0", 90, 1, 100, 1, "1", true },
        { "55", 90, 1, 100, 55, "55", false }, { "7", 9, 0, 9, 7, "7", false }, { "12", 9, 0, 9, 9, "9", true },
        // A pasted text that is not a number keeps the position.
        { "4x", 42, 1, 100, 42, "42", true }, { "-5", 42, 1, 100, 42, "42", true },
    };
    for (const auto& c : cases) {
        TQualityEdit r = ClampQualityText(c.Text, c.Position, c.Low, c.High);
        EXPECT_EQ(r.Position, c.NewPosition) << c.Text;
        EXPECT_EQ(r.Text, c.NewText) << c.Text;
        EXPECT_EQ(r.Select, c.Select) << c.Text;
    }
}

} // namespace
