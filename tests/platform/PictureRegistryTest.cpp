/*
 * Tests the picture format registry. Extensions registered for a graphic class are found ignoring
 * case and a leading dot, and they appear in the graphic filter text. Unregistering the class
 * removes all of its extensions. Loading a file with an unknown extension, or a file that is
 * missing, raises an error. Assigning between unrelated graphic classes raises a conversion error
 * that names both classes.
 */
#include "AllFormats.h"
#include "Graphics.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// A graphic that does nothing, reports itself empty with size zero, and serves only to be
// registered and assigned from.
class TDummyGraphic : public TGraphic {
public:
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    void Draw(TCanvas&, const TRect&) override {}
    int Width() const override { return 0; }
    int Height() const override { return 0; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    bool Empty() const override { return true; }
};

} // namespace

TEST(PictureRegistry, LookupIgnoresCaseAndDotAndUnregisterRemovesAllExtensions)
{
    RegisterAllFormats();
    const TGraphicClass& dummy = GraphicClassOf<TDummyGraphic>();
    TPicture::RegisterFileFormat("DuM", "Dummy pictures", dummy);
    TPicture::RegisterFileFormat(".dm2", "Dummy pictures", dummy);
    EXPECT_EQ(TPicture::FindGraphicClass(".dum"), &dummy);
    EXPECT_EQ(TPicture::FindGraphicClass("DM2"), &dummy);
    EXPECT_EQ(dummy.Name, "TDummyGraphic");
    EXPECT_NE(TPicture::GraphicFilter().find("|Dummy pictures (*.dum)|*.dum"), std::string::npos);
    // Unregistering by class drops both extensions registered for it, while the built-in formats
    // from RegisterAllFormats stay.
    TPicture::UnregisterGraphicClass(dummy);
    EXPECT_EQ(TPicture::FindGraphicClass("dum"), nullptr);
    EXPECT_EQ(TPicture::FindGraphicClass("dm2"), nullptr);
    EXPECT_NE(TPicture::FindGraphicClass("BMP"), nullptr);
}

TEST(PictureRegistry, UnknownExtensionAndMissingFileRaise)
{
    RegisterAllFormats();
    TPicture picture;
    // The extension decides the error: an unregistered one raises EInvalidGraphic, while a known
    // one reaches the open and raises EFOpenError.
    EXPECT_THROW(picture.LoadFromFile("/nonexistent/file.zzz"), EInvalidGraphic);
    EXPECT_THROW(picture.LoadFromFile("/nonexistent/file.bmp"), EFOpenError);
}

TEST(PictureRegistry, AssignBetweenUnrelatedClassesRaisesConvertError)
{
    TDummyGraphic dummy;
    TBitmap bitmap;
    try {
        bitmap.Assign(&dummy);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TDummyGraphic to a TBitmap");
    }
}
