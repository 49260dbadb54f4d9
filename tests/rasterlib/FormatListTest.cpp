// The format list: its rows in table order, what the picture-format registry receives, and the rules for
// registering and unregistering.

#include "AllFormats.h"
#include "RasterFixtures.h"

#include "Icon.h"
#include "Jpeg.h"

#include <gtest/gtest.h>

using namespace rasterfix;

namespace {

// A bitmap class that no registration call names, so unregistering it shows what happens for a
// class the list does not hold.
class TNeverRegistered : public TBitmap { };

// Every test starts from a freshly registered list and unregisters everything afterwards, so
// removals made by one test, such as dropping the Targa class or the whole library, do not carry
// into the next.
class FormatList : public ::testing::Test {
protected:
    void SetUp() override { RegisterAllFormats(); }
    void TearDown() override { UnregisterAllFormats(); }
    // Searches the registry's own table by exact extension and returns the description stored
    // there; "(none)" turns an absent extension into a readable mismatch instead of a failed
    // lookup.
    static std::string Received(const std::string& Extension)
    {
        for (const TFileFormatEntry& f : TPicture::FileFormats())
            if (f.Extension == Extension)
                return f.Description;
        return "(none)";
    }
};

TEST_F(FormatList, RowsInTableOrderWithTheDescriptionsTheRegistryReceives)
{
    // One expected entry: the extension, the description the registry should hold, the class type
    // it maps to and its format-kind flags.
    struct Row {
        const char* Extension;
        const char* Received;
        const std::type_info& Type;
        TFormatKinds Kinds;
    };
    // Row i is compared with the i-th listed extension, so this order must match the list's
    // Extensions order exactly; descriptions are compared character for character with what the
    // registry stores.
    const Row rows[] = {
        { "bmp", "Windows bitmaps", typeid(TBitmap), fkRaster },
        { "ico", "Windows icons", typeid(TIcon), fkRaster },
        { "jfif", "JFIF images", typeid(TJPEGImage), fkRaster },
        { "jpg", "JPG images", typeid(TJPEGImage), fkRaster },
        { "jpe", "JPE images", typeid(TJPEGImage), fkRaster },
        { "jpeg", "JPEG images", typeid(TJPEGImage), fkRaster },
        { "rle", "Run length encoded Windows bitmaps", typeid(TBitmap), fkRaster },
        { "dib", "Device independant Windows bitmaps", typeid(TBitmap), fkRaster },
        { "win", "Truevision images", typeid(TTargaGraphic), fkRaster },
        { "vst", "Truevision images", typeid(TTargaGraphic), fkRaster },
        { "vda", "Truevision images", typeid(TTargaGraphic), fkRaster },
        { "tga", "Truevision images", typeid(TTargaGraphic), fkRaster },
        { "icb", "Truevision images", typeid(TTargaGraphic), fkRaster },
        { "tiff", "Macintosh TIFF images", typeid(TTIFFGraphic), fkRaster | fkMultiImage },
        { "tif", "PC TIF images", typeid(TTIFFGraphic), fkRaster | fkMultiImage },
        { "fax", "GFI fax images", typeid(TTIFFGraphic), fkRaster | fkMultiImage },
        { "eps", "Encapsulated Postscript images", typeid(TEPSGraphic), fkRaster },
        { "pcx", "ZSoft Paintbrush images", typeid(TPCXGraphic), fkRaster },
        { "pcc", "ZSoft Paintbrush images", typeid(TPCXGraphic), fkRaster },
        { "scr", "Word 5.x screen capture images", typeid(TPCXGraphic), fkRaster },
        { "rpf", "Alias/Wavefront images", typeid(TRLAGraphic), fkRaster },
        { "rla", "Alias/Wavefront images", typeid(TRLAGraphic), fkRaster },
        { "sgi", "SGI true color images", typeid(TSGIGraphic), fkRaster },
        { "rgba", "SGI true color images with alpha", typeid(TSGIGraphic), fkRaster },
        { "rgb", "SGI true color images", typeid(TSGIGraphic), fkRaster },
        { "bw", "SGI black/white images", typeid(TSGIGraphic), fkRaster },
        { "psd", "Photoshop images", typeid(TPSDGraphic), fkRaster | fkLayered },
        { "pdd", "Photoshop images", typeid(TPSDGraphic), fkRaster | fkLayered },
        { "ppm", "Portable pixel map images", typeid(TPPMGraphic), fkRaster },
        { "pgm", "Portable gray map images", typeid(TPPMGraphic), fkRaster },
        { "pbm", "Portable bitmap images", typeid(TPPMGraphic), fkRaster },
        { "cel", "Autodesk images", typeid(TAutodeskGraphic), fkRaster },
        { "pic", "Autodesk images", typeid(TAutodeskGraphic), fkRaster },
        { "pcd", "Kodak Photo-CD images", typeid(TPCDGraphic), fkRaster },
        { "cut", "Dr. Halo images", typeid(TCUTGraphic), fkRaster },
        { "psp", "Paintshop Pro images", typeid(TPSPGraphic), fkRaster | fkVector },
    };
    // Asserting here stops the test before the list is dereferenced if registration left no list.
    ASSERT_NE(FileFormatList(), nullptr);
    std::vector<std::string> listed;
    for (const auto& e : FileFormatList()->Extensions())
        if (e->Extension != "wmf" && e->Extension != "emf") // present only where metafiles can be played
            listed.push_back(e->Extension);
    // The count is asserted first so that listed[i] below never indexes past the end.
    ASSERT_EQ(listed.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.Extension);
        EXPECT_EQ(listed[i], r.Extension);
        EXPECT_EQ(Received(r.Extension), r.Received);
        // The registry's lookup by extension must give the class whose Type equals the row's
        // type_info.
        const TGraphicClass* cls = TPicture::FindGraphicClass(r.Extension);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(*cls->Type, r.Type);
        // FindExtension returns an index into Extensions, or a negative value when absent, which
        // the assertion rules out before the index is used.
        const int index = FileFormatList()->FindExtension(r.Extension);
        ASSERT_GE(index, 0);
        EXPECT_EQ(FileFormatList()->Extensions()[size_t(index)]->FormatKinds, r.Kinds);
    }
    // FindGraphicClass gives the class's index in Classes, and UseCount counts the extensions
    // mapped to that class: five for Targa (win, vst, vda, tga, icb) and three for TIFF (tiff,
    // tif, fax).
    auto useCount = [](const TGraphicClass& c) {
        return FileFormatList()->Classes()[size_t(FileFormatList()->FindGraphicClass(c))]->UseCount;
    };
    EXPECT_EQ(useCount(GraphicClassOf<TTargaGraphic>()), 5u);
    EXPECT_EQ(useCount(GraphicClassOf<TTIFFGraphic>()), 3u);
    // The individual description reaches the registry; the class keeps the common one.
    EXPECT_EQ(FileFormatList()
                  ->Classes()[size_t(FileFormatList()->FindGraphicClass(GraphicClassOf<TTIFFGraphic>()))]
                  ->Description,
        "Tagged image file format images");
}

TEST_F(FormatList, RegisteringAnExtensionTwiceInAnyCaseRaises)
{
    // TGA collides with the registered tga because extensions are matched without regard to case;
    // the expected text is the message of the error the call raises.
    EXPECT_EQ(ErrorOf([] {
        FileFormatList()->RegisterFileFormat("TGA", "x", "", fkRaster, GraphicClassOf<TTargaGraphic>());
    }),
        "Attempt to register TGA twice.");
    // An empty extension is never found, and upper and lower case find the same entry.
    EXPECT_EQ(FileFormatList()->FindExtension(""), -1);
    EXPECT_EQ(FileFormatList()->FindExtension("TGA"), FileFormatList()->FindExtension("tga"));
    // An empty extension registers nothing.
    const size_t count = FileFormatList()->Extensions().size();
    FileFormatList()->RegisterFileFormat("", "x", "", fkRaster, GraphicClassOf<TTargaGraphic>());
    EXPECT_EQ(FileFormatList()->Extensions().size(), count);
}

TEST_F(FormatList, UnregisteringKeepsAClassWhileAnExtensionStillUsesIt)
{
    TFileFormatList& list = *FileFormatList();
    // Removing rle drops only that extension; bmp still maps to the bitmap class because bmp and
    // dib still use it.
    list.UnregisterFileFormat("rle", GraphicClassOf<TBitmap>());
    EXPECT_EQ(list.FindExtension("rle"), -1);
    EXPECT_EQ(TPicture::FindGraphicClass("bmp"), &GraphicClassOf<TBitmap>());
    // An extension that was never registered must pass without raising.
    list.UnregisterFileFormat("unknown", GraphicClassOf<TBitmap>());
    // A class never registered, with an empty extension, changes nothing.
    const size_t count = list.Extensions().size();
    list.UnregisterFileFormat("", GraphicClassOf<TNeverRegistered>());
    EXPECT_EQ(list.Extensions().size(), count);
    // All extensions of a class at once: the class leaves the registry.
    list.UnregisterFileFormat("", GraphicClassOf<TTargaGraphic>());
    for (const char* ext : { "win", "vst", "vda", "tga", "icb" }) {
        EXPECT_EQ(list.FindExtension(ext), -1) << ext;
        EXPECT_EQ(TPicture::FindGraphicClass(ext), nullptr) << ext;
    }
    // Once no extension uses the class, its own index lookup also returns -1.
    EXPECT_EQ(list.FindGraphicClass(GraphicClassOf<TTargaGraphic>()), -1);
}

TEST_F(FormatList, UnregisteringTheLibraryRemovesEveryClassFromTheRegistry)
{
    // After this call FileFormatList returns null, so the lookups below go through TPicture alone;
    // the sampled extensions include at least one of each raster class, along with the alternate
    // bitmap names dib and rle.
    UnregisterRasterFormats();
    EXPECT_EQ(FileFormatList(), nullptr);
    for (const char* ext :
        { "bmp", "dib", "rle", "ico", "jpg", "tga", "tif", "fax", "eps", "psd", "pcd", "cut", "psp", "rla" })
        EXPECT_EQ(TPicture::FindGraphicClass(ext), nullptr) << ext;
    // The program's other formats stay.
    EXPECT_NE(TPicture::FindGraphicClass("png"), nullptr);
}

} // namespace
