#include "AssociationRules.h"

#include <gtest/gtest.h>

namespace {

TEST(AssociationRules, TheUsersGlobsNameAnExtensionsTypeOnlyByAWholeLine)
{
    const std::string globs = "# comment\n50:image/x-kestrom-viewer-cut:*.cut\n50:image/x-kestrom-viewer-psp:*.psp:cs\n"
                              "50:text/x-other:*.cut.bak\n";
    EXPECT_TRUE(GlobsGiveType(globs, "image/x-kestrom-viewer-cut", ".cut"));
    EXPECT_TRUE(GlobsGiveType(globs, "image/x-kestrom-viewer-psp", ".psp"));
    EXPECT_FALSE(GlobsGiveType(globs, "image/x-kestrom-viewer-psp", ".ps"));
    EXPECT_FALSE(GlobsGiveType(globs, "image/x-kestrom-viewer-cut", ".cu"));
    EXPECT_FALSE(GlobsGiveType(globs, "x-kestrom-viewer-cut", ".cut"));
    EXPECT_FALSE(GlobsGiveType("", "image/x-kestrom-viewer-cut", ".cut"));
    EXPECT_EQ(UnassociatedTypesMessage({ ".cut", ".pspimage" }),
        "The desktop cannot open these file types with Kestrom Viewer: CUT, PSPIMAGE.");
}

} // namespace
