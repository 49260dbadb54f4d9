/*
 * Checks the rules behind desktop file associations: finding a type-to-extension line in a
 * shared-MIME globs text, building the message that lists unassociated extensions, deciding
 * whether a desktop's type for an offered extension is acceptable, and the fallback MIME types
 * with their package XML.
 */
#include "AssociationRules.h"

#include <gtest/gtest.h>
#include <tuple>

namespace {

TEST(AssociationRules, TheUsersGlobsNameAnExtensionsTypeOnlyByAWholeLine)
{
    const std::string globs = "# comment\n50:image/x-kestrom-viewer-cut:*.cut\n50:image/x-kestrom-viewer-psp:*.psp:cs\n"
                              "50:text/x-other:*.cut.bak\n";
    // A line matches only on the whole type and the exact pattern: ".ps" and ".cu" do not match
    // longer patterns, a type missing its "image/" part fails, an empty text gives false, and a
    // trailing ":cs" field still counts.
    EXPECT_TRUE(GlobsGiveType(globs, "image/x-kestrom-viewer-cut", ".cut"));
    EXPECT_TRUE(GlobsGiveType(globs, "image/x-kestrom-viewer-psp", ".psp"));
    EXPECT_FALSE(GlobsGiveType(globs, "image/x-kestrom-viewer-psp", ".ps"));
    EXPECT_FALSE(GlobsGiveType(globs, "image/x-kestrom-viewer-cut", ".cu"));
    EXPECT_FALSE(GlobsGiveType(globs, "x-kestrom-viewer-cut", ".cut"));
    EXPECT_FALSE(GlobsGiveType("", "image/x-kestrom-viewer-cut", ".cut"));
    EXPECT_EQ(UnassociatedTypesMessage({ ".cut", ".pspimage" }),
        "The desktop cannot open these file types with Kestrom Viewer: CUT, PSPIMAGE.");
}

TEST(AssociationRules, OnlyAPictureTypeOrTheMovieTypeServesAnOfferedExtension)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { ".png", "image/png", true },
        { ".rle", "image/rle", true },
        { ".vst", "application/vnd.visio", false },
        { ".vst", "image/x-tga", true },
        { ".pcc", "text/plain", false },
        { ".swf", "application/vnd.adobe.flash.movie", true },
        { ".swf", "application/x-shockwave-flash", true },
    };
    for (const auto& [ext, type, fits] : cases)
        EXPECT_EQ(DesktopTypeFits(ext, type), fits) << ext << " " << type;
    // Every offered extension that a desktop may type otherwise has a type of ours to fall back on.
    EXPECT_STREQ(OwnMimeTypeOf(".vst")->Type, "image/x-kestrom-viewer-vst");
    EXPECT_NE(
        MimePackageXml({ OwnMimeTypeOf(".vst") }).find("<glob pattern=\"*.vst\" weight=\"60\"/>"), std::string::npos);
}

} // namespace
