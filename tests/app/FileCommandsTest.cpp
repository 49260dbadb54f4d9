/*
 * Drives the main form's rename, delete and copy commands, and the refusals of F4 and the
 * wallpaper command, against files made in the ViewerTest fixture's temporary folder. Modal
 * dialogs never wait: the fixture's Modal hook runs each dialog and returns its result,
 * confirmations are recorded in Questions and answered by Answer, and messages are collected for
 * kvtest::Messages. Each check then compares the folder's contents, CurrentFile, FileIndex and
 * what the form shows. Table cases clear the folder first, so they do not depend on each other.
 */
#include "ViewerFixture.h"

#include "FileRules.h"
#include "LangModule.h"
#include "LangTables.h"
#include "Wallpaper.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

class FileCommandsTest : public kvtest::ViewerTest {
protected:
    // Answers the rename dialog with a name and an extension (nothing: cancel).
    void AnswerRename(std::optional<std::pair<std::string, std::string>> answer)
    {
        // The answer is captured by value so the hook stays valid after the caller returns. The
        // hook checks that the dialog is the form's rename dialog and records the name and
        // extension it opened with before overwriting them.
        Modal = [this, answer](QDialog& dialog) -> int {
            EXPECT_EQ(&dialog, FRename.get());
            SeenName = FRename->NewNameEdit->text().toStdString();
            SeenExt = FRename->NewExtEdit->text().toStdString();
            if (!answer)
                return QDialog::Rejected;
            FRename->NewNameEdit->setText(QString::fromStdString(answer->first));
            FRename->NewExtEdit->setText(QString::fromStdString(answer->second));
            return QDialog::Accepted;
        };
    }
    // Sorted so that a comparison does not depend on the order in which the directory lists its
    // entries.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string SeenName, SeenExt;
};

TEST_F(FileCommandsTest, RenameTable)
{
    struct Case {
        const char* Name;
        const char* Ext;
        const char* Result; // the file's name afterwards
        bool Error;
    };
    // 251 name bytes plus ".bmp" make 255; tooLong adds one name byte, for 256.
    const std::string longest(251, 'n'), longestFile = longest + ".bmp", tooLong = longest + "n";
    const Case cases[] = {
        { "b", "bmp", "a.bmp", true },      // an existing name is never replaced
        { "../x", "bmp", "a.bmp", true },   // the file stays in its folder
        { "a/b", "", "a.bmp", true },
        { "", "", "a.bmp", true },
        { ".", "", "a.bmp", true },
        { "..", "", "a.bmp", true },
        { "a", "bmp", "a.bmp", false },     // unchanged: only opened again
        { "c", "", "c", false },            // no extension, no trailing dot
        { "d", "BMP", "d.BMP", false },
        // 255 bytes, the longest name a file can have; one more is refused.
        { longest.c_str(), "bmp", longestFile.c_str(), false },
        { tooLong.c_str(), "bmp", "a.bmp", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + "." + c.Ext);
        // Each case starts from just a.bmp and b.bmp, whatever the last case left.
        for (const auto& name : Names())
            std::filesystem::remove(Dir.File(name));
        Fixture("a.bmp", kvtest::MakeBmp(6, 5));
        Fixture("b.bmp", kvtest::MakeBmp(3, 3));
        OpenShown(Dir.File("a.bmp"));
        kvtest::ClearMessages();
        AnswerRename(std::pair { std::string(c.Name), std::string(c.Ext) });
        FForm->RenameFile();
        // The dialog always opens with the shown file split into "a" and "bmp", whatever is typed
        // afterwards.
        EXPECT_EQ(SeenName, "a");
        EXPECT_EQ(SeenExt, "bmp");
        EXPECT_EQ(CurrentFile, Dir.File(c.Result));
        EXPECT_TRUE(std::filesystem::exists(Dir.File(c.Result)));
        EXPECT_TRUE(std::filesystem::exists(Dir.File("b.bmp")));
        // b.bmp keeps its bytes in every case, so a refused rename onto it never overwrote it.
        EXPECT_EQ(kvtest::ReadFile(Dir.File("b.bmp")), kvtest::MakeBmp(3, 3));
        EXPECT_EQ(Names().size(), 2u);
        ASSERT_EQ(kvtest::Messages().size(), c.Error ? 1u : 0u);
        if (c.Error) {
            EXPECT_EQ(kvtest::Messages()[0].Kind, TMessageKind::Error);
            // An error names the file that stayed, a.bmp.
            EXPECT_NE(kvtest::Messages()[0].Text.find("a.bmp"), std::string::npos);
        } else {
            // The renamed file is opened from the new folder list.
            EXPECT_EQ(FForm->FileNameLabel->Caption().find(c.Result) != std::string::npos
                    || FForm->FileNameLabel->Caption().find("Unknown file extension") != std::string::npos,
                true);
            // "c" has no extension, and the list is expected to hold only b.bmp then; every other
            // result is listed beside it.
            EXPECT_EQ(FForm->ListBox->count(), std::string(c.Result) == "c" ? 1 : 2);
        }
    }
}

TEST_F(FileCommandsTest, RenameFailuresKeepTheFileListAndView)
{
    Fixture("a.bmp", kvtest::MakeBmp(6, 5));
    std::filesystem::create_directory(Dir.File("locked"));
    const std::string path = Fixture("locked/p.bmp", kvtest::MakeBmp(7, 4));
    OpenShown(path);
    // With the folder at mode 0555 and the rename run inside the ScopedFilePermissions scope, the
    // file system refuses the rename and its error text reaches the message.
    ASSERT_EQ(::chmod(Dir.File("locked").c_str(), 0555), 0);
    AnswerRename(std::pair { std::string("q"), std::string("bmp") });
    {
        kvtest::ScopedFilePermissions asUser;
        FForm->RenameFile();
    }
    ::chmod(Dir.File("locked").c_str(), 0755);
    ASSERT_EQ(kvtest::Messages().size(), 1u);
    EXPECT_NE(kvtest::Messages()[0].Text.find("Permission denied"), std::string::npos) << kvtest::Messages()[0].Text;
    EXPECT_EQ(CurrentFile, path);
    EXPECT_TRUE(FForm->FileIsShown());
    // The picture of p.bmp, 7 pixels wide, is still the one shown.
    EXPECT_EQ(ImageView->FInternalBMP->Width(), 7);
    // Cancelled: nothing happens.
    kvtest::ClearMessages();
    AnswerRename(std::nullopt);
    FForm->RenameFile();
    EXPECT_TRUE(kvtest::Messages().empty());
    EXPECT_EQ(CurrentFile, path);
}

TEST_F(FileCommandsTest, EscapeInTheRenameDialogClosesOnlyTheDialog)
{
    OpenShown(Fixture("a.bmp", kvtest::MakeBmp(6, 5)));
    // The hook shows the dialog and sends real keys, so the dialog's own key handling decides its
    // result.
    Modal = [](QDialog& dialog) {
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    };
    FForm->RenameFile();
    // Pending events run first, so a close of the main form caused by the key would show in the
    // next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(CurrentFile, Dir.File("a.bmp"));
    // Enter in an edit is the OK button.
    Modal = [this](QDialog& dialog) {
        dialog.show();
        FRename->NewNameEdit->setText("z");
        QTest::keyClick(FRename->NewNameEdit, Qt::Key_Return);
        return dialog.result();
    };
    FForm->RenameFile();
    // Only the name was changed, so the extension stays "bmp".
    EXPECT_EQ(CurrentFile, Dir.File("z.bmp"));
}

TEST_F(FileCommandsTest, RenameKeepsTheBytesOfANameThatIsNotUtf8)
{
    // Latin-1 names: what the user leaves alone keeps its bytes; F2 and Enter rename nothing.
    struct Case {
        std::string File;
        std::function<void()> Edit; // what the user does in the dialog before Enter
        std::string Result; // the file's name afterwards
        bool Refused;
    };
    // The edits are looked up through FRename when a case's Edit runs inside the dialog, not when
    // the table is built.
    auto nameEdit = [this] { return FRename->NewNameEdit; };
    auto extEdit = [this] { return FRename->NewExtEdit; };
    const std::string latin100(100, '\xE9'), latin251(251, '\xE9');
    const Case cases[] = {
        { "caf\xE9.bmp", [] {}, "caf\xE9.bmp", false },
        { "caf\xE9.bmp", [&] { extEdit()->setText("BMP"); }, "caf\xE9.BMP", false },
        { "caf\xE9.bmp", [&] { nameEdit()->setText(nameEdit()->text().replace("caf", "th")); }, "th\xE9.bmp", false },
        { "caf\xE9.bmp", [&] { nameEdit()->setText(nameEdit()->text() + "s"); }, "caf\xE9s.bmp", false },
        { "caf\xE9.bmp", [&] { nameEdit()->setText(QString::fromUtf8("caf\xC3\xA9")); }, "caf\xC3\xA9.bmp", false },
        { "\xE9t\xE9 \xE0 caf\xE9.bmp", [&] { nameEdit()->setText(nameEdit()->text().replace(" ", "_")); },
            "\xE9t\xE9_\xE0_caf\xE9.bmp", false },
        // Taking the x out would join the two bytes into "\u00e9": the name would not read as typed.
        { "\xC3x\xA9.bmp", [&] { nameEdit()->setText(nameEdit()->text().remove('x')); }, "\xC3x\xA9.bmp", true },
        // 104 bytes on disk that show as 304: left alone nothing is renamed; edited, the old bytes stay.
        { latin100 + ".bmp", [] {}, latin100 + ".bmp", false },
        { latin100 + ".bmp", [&] { nameEdit()->setText(nameEdit()->text() + "s"); }, latin100 + "s.bmp", false },
        { latin100 + ".bmp", [&] { extEdit()->setText("BMP"); }, latin100 + ".BMP", false },
        // 255 bytes on disk, the longest name a file can have: one more is refused.
        { latin251 + ".bmp", [] {}, latin251 + ".bmp", false },
        { latin251 + ".bmp", [&] { nameEdit()->setText(nameEdit()->text() + "s"); }, latin251 + ".bmp", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ShownFileName(c.Result));
        for (const auto& name : Names())
            std::filesystem::remove(Dir.File(name));
        Fixture("b.bmp", kvtest::MakeBmp(3, 3));
        OpenShown(Fixture(c.File, kvtest::MakeBmp(6, 5)));
        kvtest::ClearMessages();
        // The hook records the name field as shown before the case's edit, then presses Enter in
        // it.
        Modal = [&](QDialog& dialog) {
            dialog.show();
            SeenName = FRename->NewNameEdit->text().toStdString();
            c.Edit();
            QTest::keyClick(FRename->NewNameEdit, Qt::Key_Return);
            return dialog.result();
        };
        // F2 starts the rename as the user would, rather than calling RenameFile.
        QTest::keyClick(FForm.get(), Qt::Key_F2);
        // The folder always holds exactly b.bmp and the result; a refused case keeps the old name.
        EXPECT_EQ(Names(), (std::vector<std::string> { "b.bmp", c.Result }));
        EXPECT_EQ(CurrentFile, Dir.File(c.Result));
        EXPECT_EQ(kvtest::Messages().size(), c.Refused ? 1u : 0u);
        EXPECT_TRUE(FForm->FileIsShown());
        // The dialog showed the bytes that are not UTF-8 as the window does.
        EXPECT_EQ(SeenName, ShownFileName(c.File.substr(0, c.File.rfind('.'))));
    }
}

// The refusals of the file commands and F4 speak the window's language: each takes its text from the language file
// and puts the names in its places.
TEST_F(FileCommandsTest, RefusalsSpeakTheLanguageInUse)
{
    // A desktop service that has no tools and fails every run, so setting the wallpaper must
    // refuse.
    class TNoDesktop : public IDesktopService {
    public:
        int Run(const std::string&, const std::vector<std::string>&, std::string*) override { return -1; }
        bool Installed(const std::string&) override { return false; }
        bool EvaluatePlasmaScript(const std::string&) override { return false; }
        std::string CurrentDesktop() override { return ""; }
        bool X11Session() override { return false; }
    } noDesktop;
    const std::string russian = std::string(KV_SOURCE_DIR) + "/Data/Languages/Russian.lng";
    ApplyMainLanguage(russian);
    kvtest::TempDir cache;
    // KV_CACHE_DIR points the browser cache look-up of F4 at an empty temporary folder;
    // Content.IE5 under it is made only by the case that needs it.
    setenv("KV_CACHE_DIR", cache.Path().c_str(), 1);
    const std::string content = cache.Path() + "/Content.IE5/";
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* What;
        int Key;
        std::vector<std::string> Values;
        std::function<void()> Act;
    };
    auto rename = [this](const std::string& name, const std::string& ext) {
        AnswerRename(std::pair { name, ext });
        FForm->RenameFile();
    };
    // Key is the entry of the Messages section that the refusal uses, and Values fill its places
    // in order.
    const Case cases[] = {
        { "not a file name", 35, { "a.bmp", "x/y.bmp" }, [&] { rename("x/y", "bmp"); } },
        { "bytes that would join", 34, { "\xC3x\xA9.bmp", fffd + fffd + ".bmp" },
            [&] {
                OpenShown(Fixture("\xC3x\xA9.bmp", kvtest::MakeBmp(2, 2)));
                // The typed name is fffd twice, which the rename refuses with message 34, naming
                // both the file and the typed name.
                rename(fffd + fffd, "bmp");
            } },
        // Past the longest name a file can have the rename refuses before the file system does.
        { "a name too long", 50, { "a.bmp", std::string(300, 'n') + ".bmp", "304" },
            [&] { rename(std::string(300, 'n'), "bmp"); } },
        { "refused by the file system", 36, { "p.bmp", "q.bmp", std::strerror(EACCES) },
            [&] {
                std::filesystem::create_directory(Dir.File("locked"));
                OpenShown(Fixture("locked/p.bmp", kvtest::MakeBmp(2, 2)));
                ::chmod(Dir.File("locked").c_str(), 0555);
                {
                    kvtest::ScopedFilePermissions asUser;
                    // Same locked-folder setup as the test above; the third place takes the text
                    // of EACCES.
                    rename("q", "bmp");
                }
                ::chmod(Dir.File("locked").c_str(), 0755);
            } },
        { "no browser cache folder", 33, { content }, [&] { QTest::keyClick(FForm.get(), Qt::Key_F4); } },
        { "a cache without pictures", 32, { content },
            [&] {
                std::filesystem::create_directories(content);
                QTest::keyClick(FForm.get(), Qt::Key_F4);
            } },
        { "no desktop tool", 31, {},
            [&] {
                // The service is set back at once, so no later case or test sees the stub.
                SetDesktopService(&noDesktop);
                SetDesktopWallpaper(WallpaperFileName(), 2);
                SetDesktopService(nullptr);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts with a.bmp shown and no messages.
        OpenShown(Fixture("a.bmp", kvtest::MakeBmp(6, 5)));
        kvtest::ClearMessages();
        c.Act();
        std::string text;
        // The expected text is read from the Russian file itself, so the test holds whatever
        // wording that file has.
        ReadLangString(russian, "Messages", std::to_string(c.Key), text, "");
        ASSERT_FALSE(text.empty());
        // Places with no value get an empty string, so each case fills all three.
        auto value = [&](size_t i) { return i < c.Values.size() ? c.Values[i] : std::string(); };
        ASSERT_EQ(kvtest::Messages().size(), 1u);
        EXPECT_EQ(kvtest::Messages()[0].Text, SubstituteValues(text, { value(0), value(1), value(2) }));
    }
    // The environment and the English language are restored so that later tests see the defaults.
    unsetenv("KV_CACHE_DIR");
    ApplyMainLanguage(std::string(KV_SOURCE_DIR) + "/Data/Languages/English.lng");
}

TEST_F(FileCommandsTest, DeleteTable)
{
    struct Case {
        std::vector<std::string> Files;
        std::string Deleted;
        std::string Opened; // "" for the notice of an empty folder
    };
    // Deleting the last file opens the one before it, deleting any other file opens the next, and
    // deleting the only file leaves the empty-folder notice.
    const Case cases[] = {
        { { "a.bmp", "b.bmp", "c.bmp" }, "c.bmp", "b.bmp" },
        { { "a.bmp", "b.bmp", "c.bmp" }, "b.bmp", "c.bmp" },
        { { "a.bmp" }, "a.bmp", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Deleted + " of " + std::to_string(c.Files.size()));
        for (const auto& name : Names())
            std::filesystem::remove(Dir.File(name));
        for (const auto& name : c.Files)
            Fixture(name, kvtest::MakeBmp(4, 4));
        OpenShown(Dir.File(c.Deleted));
        Questions.clear();
        FForm->DeleteFile();
        ASSERT_EQ(Questions.size(), 1u);
        // The question names the full path and is asked once, with OK and Cancel buttons.
        EXPECT_EQ(Questions[0].Text, "Delete file: \n" + Dir.File(c.Deleted) + " ?");
        EXPECT_EQ(Questions[0].Buttons, TConfirmButtons::OkCancel);
        EXPECT_FALSE(std::filesystem::exists(Dir.File(c.Deleted)));
        // The list has one entry fewer each time, down to none for the only file.
        EXPECT_EQ(FForm->ListBox->count(), int(c.Files.size()) - 1);
        if (c.Opened.empty()) {
            EXPECT_EQ(FForm->FileNameLabel->Caption(), "You ERASER for real! =)\nAll images in this folder deleted!");
            EXPECT_FALSE(FForm->FileIsShown());
        } else {
            EXPECT_EQ(CurrentFile, Dir.File(c.Opened));
            EXPECT_TRUE(FForm->FileIsShown());
            // The number label shows the 1-based FileIndex over the count left after the delete.
            EXPECT_EQ(FForm->FileNumberLabel->Caption(),
                "[" + std::to_string(FileIndex) + "/" + std::to_string(c.Files.size() - 1) + "]");
        }
    }
}

TEST_F(FileCommandsTest, DeleteGoesByTheFolderAloneAndNeverFollowsALink)
{
    Fixture("keep.bmp", kvtest::MakeBmp(4, 4));
    // A read-only file in a writable folder goes.
    const std::string readOnly = Fixture("ro.bmp", kvtest::MakeBmp(4, 4));
    // Mode 0444 on the file alone does not stop the delete: removal goes by the folder's write
    // permission.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    OpenShown(readOnly);
    {
        kvtest::ScopedFilePermissions asUser;
        FForm->DeleteFile();
    }
    EXPECT_FALSE(std::filesystem::exists(readOnly));
    // A link goes, what it points to stays.
    ASSERT_EQ(::symlink(Dir.File("keep.bmp").c_str(), Dir.File("link.bmp").c_str()), 0);
    OpenShown(Dir.File("link.bmp"));
    FForm->DeleteFile();
    // is_symlink looks at the link itself, whereas exists would follow it to keep.bmp.
    EXPECT_FALSE(std::filesystem::is_symlink(Dir.File("link.bmp")));
    EXPECT_EQ(kvtest::ReadFile(Dir.File("keep.bmp")), kvtest::MakeBmp(4, 4));
    // A file of a read-only folder stays, with message 2 and its mode as it was.
    std::filesystem::create_directory(Dir.File("locked"));
    const std::string locked = Fixture("locked/p.bmp", kvtest::MakeBmp(4, 4));
    // The file's mode is set to 0640 to check that a failed delete leaves it as it was.
    ASSERT_EQ(::chmod(locked.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(Dir.File("locked").c_str(), 0555), 0);
    OpenShown(locked);
    kvtest::ClearMessages();
    {
        kvtest::ScopedFilePermissions asUser;
        FForm->DeleteFile();
    }
    ::chmod(Dir.File("locked").c_str(), 0755);
    EXPECT_TRUE(std::filesystem::exists(locked));
    struct stat st {};
    ASSERT_EQ(::stat(locked.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(kvtest::Messages().size(), 1u);
    EXPECT_EQ(kvtest::Messages()[0].Text, "Cannot delete file =(");
    EXPECT_EQ(CurrentFile, locked);
    // Cancelled: nothing goes.
    Answer = false;
    FForm->DeleteFile();
    EXPECT_TRUE(std::filesystem::exists(locked));
}

TEST_F(FileCommandsTest, DeletingAFileOutsideTheListOpensTheListsFirstEntry)
{
    Fixture("a.bmp", kvtest::MakeBmp(4, 4));
    Fixture("b.bmp", kvtest::MakeBmp(4, 4));
    OpenShown(Dir.File("b.bmp"));
    // FileIndex 0 and taking b.bmp out of the list leave the shown file outside the list; the
    // delete then opens the list's first entry, a.bmp, at index 1.
    FileIndex = 0;
    FForm->ListBox->takeItem(1);
    FForm->DeleteFile();
    EXPECT_FALSE(std::filesystem::exists(Dir.File("b.bmp")));
    EXPECT_EQ(FForm->ListBox->count(), 1);
    EXPECT_EQ(CurrentFile, Dir.File("a.bmp"));
    EXPECT_EQ(FileIndex, 1);
}

// The path a file manager reads back from the clipboard's URI list.
std::string ClipboardPath()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasFormat("text/uri-list"))
        return "<nothing>";
    const QByteArray list = data->data("text/uri-list");
    EXPECT_TRUE(list.endsWith("\r\n"));
    const QByteArray gnome = data->data("x-special/gnome-copied-files");
    // The GNOME format must carry the same URI after "copy" and a newline, without the list's
    // final CR LF.
    EXPECT_EQ(gnome, "copy\n" + list.left(list.size() - 2));
    // Drops the seven characters before the path and the trailing CR LF, 7 + 2 = 9 of the list's
    // bytes, leaving the percent-encoded path to decode.
    return QByteArray::fromPercentEncoding(list.mid(7, list.size() - 9)).toStdString();
}

TEST_F(FileCommandsTest, CtrlCPutsTheFileOnTheClipboardWithEveryByteOfItsName)
{
    // Names with a space, '#', '%' and bytes above 127 must all survive percent-encoding and come
    // back byte for byte.
    for (std::string name : { std::string("plain.bmp"), std::string("with space.bmp"), std::string("hash#1.bmp"),
             std::string("100%.bmp"), std::string("\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.bmp"),
             std::string("latin1-\xE9.bmp") }) {
        const std::string path = Fixture(name, kvtest::MakeBmp(3, 3));
        CurrentFile = path;
        // Clearing first means that a copy which does nothing reads as "<nothing>".
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(FForm.get(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(ClipboardPath(), path) << name;
    }
    // A notice does not matter; a missing file copies nothing.
    FForm->ShowNotice("Cannot open file: x");
    CurrentFile = Dir.File("plain.bmp");
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(FForm.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ClipboardPath(), CurrentFile);
    CurrentFile = Dir.File("gone.bmp");
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(FForm.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ClipboardPath(), "<nothing>");
}

} // namespace
