/*
 * Exercises the shared raster-graphic layer beneath the format readers: resetting and copying the
 * TImageProperties record, the plane upsampler, the predictor and byte-swap helpers, format-error
 * text, progress events during a load, and the global format registry. Each test builds its
 * buffers or graphics locally and checks exact bytes or strings, so every expected value can be
 * traced by hand from its inputs. Only the registry test touches global state; it registers every
 * format and ends by unregistering them all.
 */
#include "AllFormats.h"
#include "RasterFixtures.h"

#include "SysUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace rasterfix;

namespace {

TEST(RasterGraphic, BaseRecordResetAndAssign)
{
    TTargaGraphic t;
    t.ImageProperties.Width = 9;
    t.ImageProperties.RowsPerStrip = { 1, 2 };
    t.ImageProperties.Predictor = 2;
    TMemoryStream empty;
    // The base ReadImageProperties, called on an empty stream, returns false but still resets the
    // record: the Width, RowsPerStrip and Predictor set above come back as 0, empty and 0, and
    // FileGamma as 1.0.
    EXPECT_FALSE(t.TRasterGraphic::ReadImageProperties(empty, 0));
    const TImageProperties& p = t.ImageProperties;
    EXPECT_EQ(p.Width, 0u);
    EXPECT_TRUE(p.RowsPerStrip.empty());
    EXPECT_EQ(p.Predictor, 0u);
    EXPECT_FLOAT_EQ(p.FileGamma, 1.0f);

    // Assign from a plain bitmap copies only the bitmap; from a raster picture the record too.
    t.ImageProperties.Width = 42;
    TBitmap plain(3, 2, pf24bit);
    // From a plain TBitmap only the pixels come over: Width() becomes 3 while
    // ImageProperties.Width keeps 42.
    t.Assign(&plain);
    EXPECT_EQ(t.Width(), 3);
    EXPECT_EQ(t.ImageProperties.Width, 42u);
    TPCXGraphic other;
    other.ImageProperties.Width = 7;
    other.ImageProperties.JPEGTables = { 1, 2, 3 };
    other.SetSize(1, 1);
    // From another raster graphic, even one of another format, the record comes over too,
    // JPEGTables bytes included, along with the 1 x 1 bitmap.
    t.Assign(&other);
    EXPECT_EQ(t.ImageProperties.Width, 7u);
    EXPECT_EQ(t.ImageProperties.JPEGTables, (Bytes { 1, 2, 3 }));
    EXPECT_EQ(t.Width(), 1);
}

TEST(RasterGraphic, UpsamplePlane)
{
    // 2 x 2 plane at a stride of 4, room for 4 rows.
    Bytes plane = { 10, 20, 0, 0, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    // Worked trace: row 0 becomes 10, 15, 20, 20, where each new column is the mean of its
    // neighbours and the last one is repeated; row 2 becomes 30, 35, 40, 40; row 1 is the mean of
    // those two, 20, 25, 30, 30; row 3 has no row below it and repeats row 2.
    UpsamplePlane(2, 2, 4, plane);
    EXPECT_EQ(plane, (Bytes { 10, 15, 20, 20, 20, 25, 30, 30, 30, 35, 40, 40, 30, 35, 40, 40 }));

    Bytes room = { 8, 0, 0, 0 };
    // A single sample fills the whole 2 x 2 area at stride 2.
    UpsamplePlane(1, 1, 2, room);
    EXPECT_EQ(room, (Bytes { 8, 8, 8, 8 }));
    Bytes small(15, 1);
    // Fifteen bytes cannot hold 4 rows at a stride of 4, which needs 16.
    EXPECT_THROW(UpsamplePlane(2, 2, 4, small), EInvalidGraphicOperation);
    // A width of 3 doubles to 6 columns, which is wider than the stride of 4.
    EXPECT_THROW(UpsamplePlane(3, 2, 4, plane), EInvalidGraphicOperation);
}

TEST(RasterGraphic, PredictorsAndByteSwaps)
{
    Bytes row = { 10, 5, 250, 10 };
    // Each of the 3 bytes after the first adds its left neighbour modulo 256: 5 + 10 = 15, 250 +
    // 15 = 265 wraps to 9, and 10 + 9 = 19.
    AddPredictor1(row, 3);
    EXPECT_EQ(row, (Bytes { 10, 15, 9, 19 }));
    Bytes rgb = { 1, 2, 3, 1, 1, 1, 1, 1, 1 };
    // The same rule is applied per channel across 3-byte pixels: the second pixel adds 1, 2, 3 to
    // give 2, 3, 4, and the third adds those to give 3, 4, 5.
    AddPredictor3(rgb, 2);
    EXPECT_EQ(rgb, (Bytes { 1, 2, 3, 2, 3, 4, 3, 4, 5 }));
    Bytes rgba = { 1, 2, 3, 4, 1, 1, 1, 1 };
    AddPredictor4(rgba, 1);
    EXPECT_EQ(rgba, (Bytes { 1, 2, 3, 4, 2, 3, 4, 5 }));
    Bytes unchanged = { 1, 2 };
    AddPredictor1(unchanged, 0);
    AddPredictor4(unchanged, 3);
    EXPECT_EQ(unchanged, (Bytes { 1, 2 })) << "a count of 0 or a row too short changes nothing past the row";

    Bytes longs = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // The count is in 4-byte units, and each group's bytes are reversed in place.
    SwapLongArray(longs.data(), 2);
    EXPECT_EQ(longs, (Bytes { 4, 3, 2, 1, 8, 7, 6, 5 }));
    // One 16-bit word is swapped, so the leading 4, 3 becomes 3, 4 and the rest stays.
    SwapWordArray(longs.data(), 1);
    EXPECT_EQ(longs, (Bytes { 3, 4, 2, 1, 8, 7, 6, 5 }));
    SwapWordArray(longs.data(), 0);
    SwapLongArray(longs.data(), 0);
    EXPECT_EQ(longs, (Bytes { 3, 4, 2, 1, 8, 7, 6, 5 }));
    uint32_t value;
    const uint8_t bytes[4] = { 1, 2, 3, 4 };
    // Going through memcpy fixes the byte layout in memory, so this check holds on hosts of either
    // byte order.
    std::memcpy(&value, bytes, 4);
    const uint32_t swapped = SwapLongValue(value);
    uint8_t out[4];
    std::memcpy(out, &swapped, 4);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes { 4, 3, 2, 1 }));
}

TEST(RasterGraphic, FormatErrorInsertsArgumentsLiterally)
{
    try {
        // The arguments are placed into the gesUnknownCompression message as plain text, so the
        // "%s" inside the second one reaches the message unexpanded.
        RasterFormatError(gesUnknownCompression, { "The compression scheme is", "%s PCX" });
        // This line is reached only if RasterFormatError returns instead of throwing.
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "Cannot load image. The compression scheme is not supported for %s PCX files.");
    }
}

TEST(RasterGraphic, LoadReportsProgressRowByRow)
{
    TTargaGraphic t;
    std::vector<std::string> events;
    // Each event is recorded as "stage percent r-or-dash top-bottom/right message", so the whole
    // sequence can be compared as one list of strings.
    t.OnProgress = [&](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect& r,
                       const std::string& msg) {
        EXPECT_EQ(sender, &t);
        events.push_back(std::to_string(int(stage)) + " " + std::to_string(percent) + (redraw ? " r " : " - ")
            + std::to_string(r.Top) + "-" + std::to_string(r.Bottom) + "/" + std::to_string(r.Right) + " " + msg);
    };
    // The picture is 3 pixels wide and 2 rows high, as the rectangles' right edge of 3 and their
    // rows 0 to 2 show.
    const Bytes file = TargaFile({ 2, 8, 3, 2, 0x20, 0, 0, 0, {}, {}, Bytes(6, 1) });
    TMemoryStream stream(file.data(), file.size());
    t.LoadFromStream(stream);
    // A "Preparing..." phase opens and closes over the first row. Then "Transfering..." reports
    // each row with redraw set, giving percent 0 with row 0's rectangle and 50 with row 1's, and
    // closes with the rectangle just past the last row.
    const std::vector<std::string> expected = {
        "0 0 - 0-1/3 Preparing...",
        "2 0 - 0-1/3 ",
        "0 0 - 0-1/3 Transfering...",
        "1 0 r 0-1/3 ",
        "1 50 r 1-2/3 ",
        "2 0 - 2-3/3 ",
    };
    EXPECT_EQ(events, expected);
}

TEST(RasterGraphic, ReadersAreRegisteredWithTheirDescriptions)
{
    // Fills the registry that FindGraphicClass and FileFormats both read.
    RegisterAllFormats();
    struct Case {
        const char* Extension;
        const std::type_info& Type;
        const char* Description;
    };
    // Several extensions map to one class, each with its own description; the upper-case "TGA"
    // shows that lookups ignore case, and the entries here are matched with SameText to agree with
    // that.
    const Case cases[] = {
        { "vst", typeid(TTargaGraphic), "Truevision images" },
        { "TGA", typeid(TTargaGraphic), "Truevision images" },
        { "pcc", typeid(TPCXGraphic), "ZSoft Paintbrush images" },
        { "scr", typeid(TPCXGraphic), "Word 5.x screen capture images" },
        { "rgba", typeid(TSGIGraphic), "SGI true color images with alpha" },
        { "bw", typeid(TSGIGraphic), "SGI black/white images" },
        { "pgm", typeid(TPPMGraphic), "Portable gray map images" },
        { "cel", typeid(TAutodeskGraphic), "Autodesk images" },
    };
    const std::vector<TFileFormatEntry> formats = TPicture::FileFormats();
    for (const Case& c : cases) {
        const TGraphicClass* cls = TPicture::FindGraphicClass(c.Extension);
        ASSERT_NE(cls, nullptr) << c.Extension;
        EXPECT_EQ(*cls->Type, c.Type) << c.Extension;
        const auto entry = std::find_if(formats.begin(), formats.end(),
            [&](const TFileFormatEntry& f) { return SameText(f.Extension, c.Extension); });
        ASSERT_NE(entry, formats.end());
        EXPECT_EQ(entry->Description, c.Description);
    }
    // After this, raster extensions such as "tga" and "pbm" no longer resolve;
    // UnregisterAllFormats then removes whatever else RegisterAllFormats added.
    UnregisterRasterFormats();
    EXPECT_EQ(TPicture::FindGraphicClass("tga"), nullptr);
    EXPECT_EQ(TPicture::FindGraphicClass("pbm"), nullptr);
    UnregisterAllFormats();
}

} // namespace
