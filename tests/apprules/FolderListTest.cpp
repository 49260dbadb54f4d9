#include "FolderList.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path) { kvtest::WriteFile(path, {0}); }

} // namespace

TEST(FolderList, SupportedFilesAreThoseWithAShowRoutine)
{
    for (const char* name : {"a.bmp", "a.DIB", "a.rle", "a.jpe", "a.Swf", "a.wmf", "a.EMF", "a.ico", "a.psd",
             "a.vst", "a.icb", "a.vda", "a.win", "a.tif", "a.pdd", "a.PspImage", "a.pcc", "a.bw", "a.rgba", "a.sgi",
             "a.cut", "a.ppm", "a.pgm", "a.pbm", "a.wbmp", "dir.x/b.kvskin"})
        EXPECT_TRUE(IsSupportedFile(name)) << name;
    for (const char* name : {"a.txt", "noext", "dot.", "a.jpg.txt", "a.png/b", "a.j", "a.tiffs"})
        EXPECT_FALSE(IsSupportedFile(name)) << name;
}

TEST(FolderList, ScanListsSupportedNamesInFolderOrderWithPictureNamedFolders)
{
    kvtest::TempDir dir;
    for (const char* name : {"e.TIFF", "b.txt", "d.Png", "c.kvskin", "noext", ".hidden.gif", "a.JPG", "f.jpg.txt"})
        Touch(dir.File(name));
    fs::create_directory(dir.File("folder.png"));
    EXPECT_EQ(ScanFolder(dir.Path()),
        (std::vector<std::string>{dir.File(".hidden.gif"), dir.File("a.JPG"), dir.File("c.kvskin"), dir.File("d.Png"),
            dir.File("e.TIFF"), dir.File("folder.png")}));
    EXPECT_TRUE(ScanFolder(dir.File("missing")).empty());
}

TEST(FolderList, FolderOrderComparesUpperCaseFormsOrdinallyNotNaturally)
{
    kvtest::TempDir dir;
    // Created in an order of their own, so that neither creation nor the file system's hash order shows through.
    for (const char* name : {"z.jpg", "a2.JPG", "B.png", "a10.jpg", "b.bmp", "a1.jpg", "\xD0\xB1" "2.png", "\xD0\x91.png"})
        Touch(dir.File(name));
    EXPECT_EQ(ScanFolder(dir.Path()),
        (std::vector<std::string>{dir.File("a1.jpg"), dir.File("a10.jpg"), dir.File("a2.JPG"), dir.File("b.bmp"),
            dir.File("B.png"), dir.File("z.jpg"), dir.File("\xD0\x91.png"), dir.File("\xD0\xB1" "2.png")}));
}

TEST(FolderList, FolderOrderTable)
{
    struct Case {
        const char* A;
        const char* B;
    };
    // A sorts before B.
    const Case cases[] = {
        {"A.jpg", "a.jpg"},              // equal upper-case forms: raw bytes decide
        {"a.jpg", "B.jpg"},              // case does not count
        {"ab.jpg", "a_.jpg"},            // upper-cased 'B' (0x42) before '_' (0x5F), lower-cased it would be after
        {"\xC3\xA9.png", "\xC3\x89x.png"}, // e acute upper-cases to E acute, and '.' sorts before 'X'
        {"\xD1\x8F.gif", "\xEF\xBC\xA1.gif"}, // Cyrillic ya (U+042F upper) before fullwidth A (U+FF21)
        {"\xF0\x9F\x98\x80.png", "\xEF\xBC\xA1.png"}, // a supplementary character is two surrogates, below U+FF21
        {"z.png", "\xFF.png"},          // a byte that is not UTF-8 sorts after every character
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(FolderOrderLess(c.A, c.B)) << c.A << " < " << c.B;
        EXPECT_FALSE(FolderOrderLess(c.B, c.A)) << c.B << " < " << c.A;
    }
}

TEST(FolderList, RecursiveScanDescendsFoldersButNotSymlinkLoops)
{
    kvtest::TempDir dir;
    fs::create_directories(dir.File("x/y"));
    Touch(dir.File("x/one.bmp"));
    Touch(dir.File("x/y/two.gif"));
    Touch(dir.File("top.swf"));
    fs::create_directory_symlink(dir.Path(), dir.File("x/y/loop"));
    fs::create_directory(dir.File("pic.png")); // a folder: descended into, not listed
    Touch(dir.File("pic.png/inner.pcx"));
    std::vector<std::string> list;
    ScanFolderRecursive(dir.Path(), list);
    // Folder order at every level, each sub-folder entered where it is met.
    EXPECT_EQ(list, (std::vector<std::string>{dir.File("pic.png/inner.pcx"), dir.File("top.swf"),
                                               dir.File("x/one.bmp"), dir.File("x/y/two.gif")}));
}

TEST(FolderList, NavigationTable)
{
    using N = TNavigation;
    struct Case { N Step; int Count, Index; bool Empty; std::optional<int> Target; };
    const Case cases[] = {
        {N::Next, 3, 1, false, 2},   {N::Next, 3, 3, false, std::nullopt}, {N::Next, 3, 0, false, 1},
        {N::Next, 0, 0, false, std::nullopt}, {N::Next, 3, 1, true, std::nullopt},
        {N::Previous, 3, 2, false, 1}, {N::Previous, 3, 1, false, std::nullopt},
        {N::Previous, 3, 0, false, std::nullopt}, {N::Previous, 3, 3, true, std::nullopt},
        {N::First, 3, 2, false, 1},  {N::First, 3, 1, false, std::nullopt}, {N::First, 3, 0, true, 1},
        {N::Last, 3, 1, false, 3},   {N::Last, 3, 3, false, std::nullopt}, {N::Last, 0, 0, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NavigationTarget(c.Step, c.Count, c.Index, c.Empty), c.Target)
            << int(c.Step) << " count " << c.Count << " index " << c.Index;
}

TEST(FolderList, IndexIsExactAndOneBased)
{
    std::vector<std::string> list = {"/a/x.png", "/a/Y.png", "/a/y.png"};
    EXPECT_EQ(IndexOfFile(list, "/a/y.png"), 3);
    EXPECT_EQ(IndexOfFile(list, "/a/X.png"), 0);
}

TEST(FolderList, CacheFolderComesFromTheEnvironment)
{
    setenv("KV_CACHE_DIR", "/tmp/kv-cache-test", 1);
    EXPECT_EQ(InternetCacheContentDir(), "/tmp/kv-cache-test/Content.IE5/");
    unsetenv("KV_CACHE_DIR");
    setenv("XDG_CACHE_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(GetInternetCacheDir(), "/tmp/xdg");
    unsetenv("XDG_CACHE_HOME");
}
