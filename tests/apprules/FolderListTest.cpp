#include "FolderList.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path) { kvtest::WriteFile(path, {0}); }

// The order in which the file system enumerates a folder, read independently of the code under test.
std::vector<std::string> EnumerationOrder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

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

TEST(FolderList, ScanKeepsEnumerationOrderAndListsPictureNamedFolders)
{
    kvtest::TempDir dir;
    for (const char* name : {"a.JPG", "b.txt", "c.kvskin", "d.Png", "noext", ".hidden.gif", "e.TIFF", "f.jpg.txt"})
        Touch(dir.File(name));
    fs::create_directory(dir.File("folder.png"));
    auto list = ScanFolder(dir.Path());
    std::vector<std::string> expected;
    for (const auto& name : EnumerationOrder(dir.Path()))
        if (name == "a.JPG" || name == "c.kvskin" || name == "d.Png" || name == ".hidden.gif" || name == "e.TIFF" ||
            name == "folder.png")
            expected.push_back(dir.File(name));
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(ScanFolder(dir.File("missing")).empty());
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
    std::vector<std::string> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{dir.File("pic.png/inner.pcx"), dir.File("top.swf"),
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
