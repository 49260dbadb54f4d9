// The information window: the command's checks, the pages each kind of file shows and their exact texts.
#include "Info.h"
#include "Main_Form.h"
#include "QtTestApp.h"

#include "SysUtils.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Fixture: each test gets a fresh main form and info window, with the global InfoForm pointing at
// the window. A Python script writes sample files such as thumbnail.jpg and mm_offset.tif into a
// temporary directory. Fill sets the window's contents directly, while RunCommand goes through the
// main form's button and its modal window.
class InfoFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The viewer's state and the command-line arguments are globals shared by every test in
        // the process, so they are cleared before the forms are built.
        ResetViewerState();
        CommandLineArgs.clear();
        // The program directory is a fresh temporary one for each test, and TearDown sets it back
        // to "".
        SetProgramDir(FProgramDir.Path());
        // Messages() then holds only the reports made during this test, which the D-Bus test
        // counts.
        kvtest::ClearMessages();
        FForm = std::make_unique<TMainForm>();
        FInfo = std::make_unique<TInfoForm>();
        // The global must point at this window before the command runs, and TearDown nulls it
        // before the window is destroyed, so it never points at a freed window.
        InfoForm = FInfo.get();
        // The script takes the directory as its only argument. A non-zero exit stops the test and
        // prints the script's output.
        auto made = kvtest::Run(kvtest::Python() + " "
            + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/metadata/make_exif.py") + " "
            + kvtest::Quote(FDir.Path()));
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
    }
    void TearDown() override
    {
        // Steps run in reverse order of SetUp: the global is cleared first, then the info window
        // and the main form are destroyed, and then the program directory is reset.
        InfoForm = nullptr;
        FInfo.reset();
        FForm.reset();
        SetProgramDir("");
    }

    // Writes the bytes as they are, embedded NULs included, to a file in the temporary directory
    // and returns its full path.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        kvtest::WriteFile(FDir.File(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
        return FDir.File(name);
    }
    // Fills the window for a file the way the command does, with the state set directly.
    void Fill(const std::string& path, int gifFrames = 0, int gifVersion = -1)
    {
        // The view and original sizes are fixed here, so every Fill of a picture must show "320 x
        // 200" and "640 x 400", whatever the file holds. A gifFrames of 0 and a gifVersion of -1
        // are the values used for files that are not GIFs.
        TInfoRequest r;
        r.FileName = path;
        r.ViewWidth = 320;
        r.ViewHeight = 200;
        r.OriginalWidth = 640;
        r.OriginalHeight = 400;
        r.GifFrames = gifFrames;
        r.GifVersion = gifVersion;
        FInfo->FillFor(r);
    }
    // Runs the command; while the modal window is up, check runs and the window is closed if it is still open.
    bool RunCommand(const std::function<void()>& check = {})
    {
        bool shown = false;
        // btnInfoClick blocks in the modal window's event loop. A zero timer fires inside that
        // loop, so check runs while the window is up. Closing the window then ends the loop and
        // lets btnInfoClick return.
        QTimer::singleShot(0, [&] {
            shown = FInfo->isVisible();
            if (check)
                check();
            if (FInfo->isVisible())
                FInfo->close();
        });
        FForm->btnInfoClick();
        QCoreApplication::processEvents(); // a timer that found no window fires here
        return shown;
    }
    // Gives the object names of the visible pages in a fixed order (All, SWF, GIF, EXIF, IPTC,
    // Thumb), joined by spaces, for example "TabSheetAll TabSheetEXIF". With no page visible it
    // gives "".
    std::string Pages() const
    {
        std::string out;
        for (QWidget* page : { FInfo->TabSheetAll, FInfo->TabSheetSWF, FInfo->TabSheetGIF, FInfo->TabSheetEXIF,
                 FInfo->TabSheetIPTC, FInfo->TabSheetThumb })
            if (FInfo->PageVisible(page))
                out += (out.empty() ? "" : " ") + page->objectName().toStdString();
        return out;
    }

    // Declared first, this member is destroyed last, after the forms and both directories.
    kvtest::ScopedSettingsStore FStore;
    kvtest::TempDir FProgramDir;
    kvtest::TempDir FDir;
    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<TInfoForm> FInfo;
};

// These two overloads read single-line edits and memos as std::string, so the texts compare
// directly with literals.
std::string Text(QLineEdit* edit)
{
    return edit->text().toStdString();
}

std::string Text(QPlainTextEdit* memo)
{
    return memo->toPlainText().toStdString();
}

// A SWF header with a 15-bit stage rectangle (0, xmax, 0, ymax) in twips; compressed after 8 bytes for "CWS".
std::string Swf(const char* signature, int xmax, int ymax, int rateInt, int rateFraction)
{
    // "01111" is the 5-bit field width, 15. Each of the four values then adds its low 15 bits,
    // most significant first, so values from 32768 up lose their high bits. This gives 5 + 60 = 65
    // bits.
    std::string bits = "01111";
    for (int v : { 0, xmax, 0, ymax })
        for (int b = 14; b >= 0; --b)
            bits += char('0' + ((v >> b) & 1));
    std::string body;
    // Each step turns eight bits into one byte. The last step has one bit left, and the appended
    // zeros pad it on the right, so 65 bits make 9 bytes.
    for (size_t i = 0; i < bits.size(); i += 8)
        body += char(std::stoi((bits.substr(i, 8) + "0000000").substr(0, 8), nullptr, 2));
    // The frame rate is 8.8 fixed point, fraction byte first. For example, 24 and 128 give 24 +
    // 128/256 = 24.5 fps.
    body += char(rateFraction);
    body += char(rateInt);
    // A frame count of 12 follows, stored low byte first, then zero padding. The movie test
    // expects the count shown to be "0", not this one.
    body += std::string("\x0C\x00", 2) + std::string(32, '\0');
    // After the signature come a version byte of 9 and a four-byte length field. These eight bytes
    // are never compressed.
    std::string head = std::string(signature) + char(9) + std::string("\x40\0\0\0", 4);
    if (signature[0] == 'F')
        return head + body;
    // compress writes into a buffer of compressBound's size and updates size to the bytes it
    // actually used, so only that many bytes are appended.
    uLongf size = compressBound(uLong(body.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
        uLong(body.size()));
    return head + packed.substr(0, size);
}

} // namespace

TEST_F(InfoFormTest, NothingOpenGivesTheNoticeAndNoWindow)
{
    EXPECT_FALSE(RunCommand());
    EXPECT_EQ(FForm->FileNameLabel->Caption(), "Nothing is open");
    EXPECT_EQ(FForm->FileNameLabel->FontColor(), NoticeColor);
    EXPECT_EQ(FForm->MatrixStringTimer, nullptr) << "the title typewriter is ended for good";
    // A file whose opening left a notice counts as nothing open.
    CurrentFile = FDir.File("thumbnail.jpg");
    FForm->ShowNotice("Cannot open file: thumbnail.jpg");
    EXPECT_FALSE(RunCommand());
    EXPECT_EQ(FForm->FileNameLabel->Caption(), "Nothing is open");
}

TEST_F(InfoFormTest, TheWindowOpensModallyAndEscClosesIt)
{
    CurrentFile = FDir.File("mm_offset.tif"); // a TIFF, as if its reader had shown it
    bool stillOpenAfterEsc = true;
    std::string pages;
    EXPECT_TRUE(RunCommand([&] {
        pages = Pages();
        FInfo->PageControl2->setCurrentWidget(FInfo->TabSheetEXIF);
        // Esc goes to the EXIF memo, which has the focus within the window, and still closes the
        // whole window.
        QTest::keyClick(FInfo->EXIFMemo, Qt::Key_Escape);
        stillOpenAfterEsc = FInfo->isVisible();
    }));
    EXPECT_FALSE(stillOpenAfterEsc);
    EXPECT_EQ(pages, "TabSheetAll TabSheetEXIF");
    EXPECT_EQ(Text(FInfo->EXIFMemo),
        " -- EXIF-Data --\n\nErrStr = <none>\nMotorola Byte Order\n\nImage Width = 64\nImage Length = 48\nMake = Cam");
    EXPECT_EQ(Text(FInfo->FileNameEdit), "mm_offset.tif");
    // The path edit keeps the trailing separator.
    EXPECT_EQ(Text(FInfo->FilePathEdit), FDir.Path() + "/");
    EXPECT_EQ(Text(FInfo->FullPathEdit), FDir.File("mm_offset.tif"));
}

TEST_F(InfoFormTest, ATiffTheViewerOpenedShowsItsSizeAndExifPage)
{
    const std::string path = FDir.File("camera.tif");
    auto made = kvtest::Run(kvtest::Python() + " -c "
        + kvtest::Quote("from PIL import Image\nImage.new('RGB', (40, 30), (10, 20, 30)).save('" + path
            + "', tiffinfo={271: 'Cam', 272: 'X1'})"));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    CurrentFile = path;
    FForm->OpenFile(CurrentFile);
    ASSERT_TRUE(FForm->FileIsShown()) << "the TIFF reader shows the file";
    std::string pages, exif, original;
    EXPECT_TRUE(RunCommand([&] {
        pages = Pages();
        exif = Text(FInfo->EXIFMemo);
        original = Text(FInfo->OriginalSizeEdit);
    }));
    EXPECT_EQ(pages, "TabSheetAll TabSheetEXIF");
    EXPECT_EQ(original, "40 x 30");
    // rfind with start position 0 can only match at the start, so a result of 0 means the memo
    // begins with this header.
    EXPECT_EQ(exif.rfind(" -- EXIF-Data --\n\nErrStr = <none>\nIntel Byte Order\n", 0), 0u) << exif;
    EXPECT_NE(exif.find("\nMake = Cam"), std::string::npos) << exif;
    EXPECT_NE(exif.find("\nModel = X1"), std::string::npos) << exif;
}

TEST_F(InfoFormTest, TheAdvancedButtonAsksForThePropertiesWhileTheWindowStays)
{
    std::vector<std::string> asked;
    // The setter returns the handler it replaces, which is put back after the command. The test
    // then expects exactly one request, for the open file.
    TFilePropertiesHandler previous = SetFilePropertiesHandler([&](const std::string& f) { asked.push_back(f); });
    CurrentFile = FDir.File("thumbnail.jpg");
    bool openAfterClick = false;
    RunCommand([&] {
        QTest::mouseClick(FInfo->ButtonWinProperties, Qt::LeftButton);
        openAfterClick = FInfo->isVisible();
        QTest::mouseClick(FInfo->ButtonOK, Qt::LeftButton);
    });
    SetFilePropertiesHandler(previous);
    EXPECT_EQ(asked, std::vector<std::string> { FDir.File("thumbnail.jpg") });
    EXPECT_TRUE(openAfterClick);
    EXPECT_FALSE(FInfo->isVisible()) << "OK closes the window";
}

// A file manager on a private session bus: it records the files it is asked about and answers as it is told.
class TestFileManager : public QDBusVirtualObject {
public:
    bool Fail = false;
    std::vector<QStringList> Asked;
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        Asked.push_back(message.arguments().value(0).toStringList());
        connection.send(
            Fail ? message.createErrorReply(QDBusError::AccessDenied, "not allowed") : message.createReply());
        return true;
    }
};

TEST_F(InfoFormTest, TheAdvancedButtonSaysWhenNoFileManagerAnswersOrItFails)
{
    if (kvtest::Run("command -v dbus-daemon").ExitCode != 0)
        KV_SKIP_WITHOUT_TOOL("dbus-daemon is not installed (package dbus-daemon)");
    // The program's session bus is this one, with no file manager on it at first.
    auto daemon = kvtest::Run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    ASSERT_EQ(daemon.ExitCode, 0) << daemon.Output;
    const std::string address = daemon.Output.substr(0, daemon.Output.find('\n'));
    // The destructor kills the daemon when the test leaves scope, even when an ASSERT returns
    // early.
    struct Stop {
        std::string Pid;
        ~Stop() { kvtest::Run("kill " + Pid); }
    } stop { daemon.Output.substr(address.size() + 1) };
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    const std::string file = FDir.File("thumbnail.jpg");
    // Waits up to 200 × 25 ms, about five seconds, for at least count reports. It returns whatever
    // has arrived by then, so the size checks that follow catch both too few and too many.
    auto reports = [](int count) {
        for (int i = 0; i < 200 && int(kvtest::Messages().size()) < count; ++i)
            QTest::qWait(25);
        return kvtest::Messages();
    };

    // With no service of that name on the new bus, the call must report that no file manager
    // answered.
    ShowFileProperties(file);
    auto shown = reports(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, "The file's properties cannot be shown: no file manager answered.");

    TestFileManager manager;
    // The fake manager gets its own named connection, so the service it owns is separate from the
    // program's session connection.
    QDBusConnection own = QDBusConnection::connectToBus(QString::fromStdString(address), "file-manager");
    ASSERT_TRUE(own.registerVirtualObject("/org/freedesktop/FileManager1", &manager));
    ASSERT_TRUE(own.registerService("org.freedesktop.FileManager1"));
    kvtest::ClearMessages();
    ShowFileProperties(file);
    for (int i = 0; i < 200 && manager.Asked.empty(); ++i)
        QTest::qWait(25);
    QTest::qWait(100); // a report would come with the answer
    ASSERT_EQ(manager.Asked.size(), 1u);
    // The file is sent as a single file URL built from the local path.
    EXPECT_EQ(manager.Asked[0], QStringList { QUrl::fromLocalFile(QString::fromStdString(file)).toString() });
    EXPECT_TRUE(kvtest::Messages().empty());

    manager.Fail = true;
    // The report text is this global, and the check compares the report with it, whatever language
    // it holds.
    MsgFileManagerFailed = "Свойства файла показать нельзя: файловый менеджер сообщил об ошибке.";
    ShowFileProperties(file);
    shown = reports(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, MsgFileManagerFailed) << "in the language of the texts";

    // Unregistering and disconnecting come before manager goes out of scope, since the connection
    // keeps a pointer to it.
    own.unregisterService("org.freedesktop.FileManager1");
    QDBusConnection::disconnectFromBus("file-manager");
}

TEST_F(InfoFormTest, PagesAndMemosByKindOfFile)
{
    // nullptr in Exif, Iptc or Thumb means that memo is not checked for the file.
    struct Case {
        const char* File;
        const char* Pages;
        const char* Exif;
        const char* Iptc;
        const char* Thumb;
    };
    const char* exifCam = " -- EXIF-Data --\n\nErrStr = <none>\nIntel Byte Order\n\nMake = Cam";
    const Case cases[] = {
        { "thumbnail.jpg", "TabSheetAll TabSheetEXIF TabSheetThumb", exifCam, nullptr,
            " -- Thumbnail Data --\n\nThumbnail Start = 26\nThumbnail Length = 353\nCompression = Jpeg\n"
            "JPEGInterchange Format = 0\nJPEGInterchange Format Length = 300" },
        { "iptc_plain.jpg", "TabSheetAll TabSheetEXIF TabSheetIPTC", exifCam,
            " -- IPTC Segment --\n\nCustom_0 = \nKeywords = alpha\nKeywords = beta\nKeywords = Alpha\n"
            "Custom_200 = extra\nCity = Town",
            nullptr },
        // IPTC without EXIF data shows no metadata page at all.
        { "iptc_no_exif.jpg", "TabSheetAll", nullptr, nullptr, nullptr },
        { "xmp_first.jpg", "TabSheetAll TabSheetEXIF", " -- EXIF-Data --\n\nErrStr = <none>\nIntel Byte Order\n",
            nullptr, nullptr },
        { "app1_fifth.jpg", "TabSheetAll", nullptr, nullptr, nullptr },
        { "len_below_two.jpg", "TabSheetAll", nullptr, nullptr, nullptr },
        { "UPPER.JPG", "TabSheetAll TabSheetEXIF", exifCam, nullptr, nullptr },
        { "mm_offset.tif", "TabSheetAll TabSheetEXIF",
            " -- EXIF-Data --\n\nErrStr = <none>\nMotorola Byte Order\n\nImage Width = 64\nImage Length = 48\n"
            "Make = Cam",
            nullptr, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        // Every case goes through the same Fill, so the size checks below expect the fixed request
        // sizes for every kind of file.
        Fill(FDir.File(c.File));
        EXPECT_EQ(Pages(), c.Pages);
        if (c.Exif)
            EXPECT_EQ(Text(FInfo->EXIFMemo), c.Exif);
        if (c.Iptc)
            EXPECT_EQ(Text(FInfo->IPTCMemo), c.Iptc);
        if (c.Thumb)
            EXPECT_EQ(Text(FInfo->ThumbMemo), c.Thumb);
        EXPECT_EQ(Text(FInfo->CurrentSizeEdit), "320 x 200");
        EXPECT_EQ(Text(FInfo->OriginalSizeEdit), "640 x 400");
    }
}

TEST_F(InfoFormTest, HiddenPagesKeepTheirOldTextsAndTheActivePageStays)
{
    Fill(FDir.File("iptc_plain.jpg"));
    const std::string iptc = Text(FInfo->IPTCMemo);
    FInfo->PageControl2->setCurrentWidget(FInfo->TabSheetEXIF);
    // thumbnail.jpg has no IPTC data. Its page is hidden, but the memo keeps the previous file's
    // text, and the EXIF page chosen before stays current.
    Fill(FDir.File("thumbnail.jpg"));
    EXPECT_FALSE(FInfo->PageVisible(FInfo->TabSheetIPTC));
    EXPECT_EQ(Text(FInfo->IPTCMemo), iptc);
    EXPECT_EQ(FInfo->PageControl2->currentWidget(), FInfo->TabSheetEXIF);
    // A file that is not a picture shows only the general page. The thumbnail memo still holds
    // thumbnail.jpg's text from the fill before.
    Write("other.png", "not read");
    Fill(FDir.File("other.png"));
    EXPECT_EQ(Pages(), "TabSheetAll");
    EXPECT_EQ(Text(FInfo->ThumbMemo).substr(0, 21), " -- Thumbnail Data --");
}

TEST_F(InfoFormTest, FileSizes)
{
    struct Case {
        int64_t Size;
        const char* Text;
    };
    // 1152 bytes are 1.125 Kb: the tie goes away from zero.
    for (auto c : { Case { 0, "0 bytes" }, Case { 1023, "1023 bytes" }, Case { 1024, "1.00 Kb (1024 bytes)" },
             Case { 1152, "1.13 Kb (1152 bytes)" }, Case { 1536, "1.50 Kb (1536 bytes)" },
             Case { int64_t(3) << 30, "3145728.00 Kb (3221225472 bytes)" } }) {
        // The file is removed after each case, so the sparse 3 GB file does not stay in the
        // directory.
        std::string path = FDir.File("size" + std::to_string(c.Size) + ".bmp");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fclose(f);
        ASSERT_EQ(::truncate(path.c_str(), off_t(c.Size)), 0); // sparse: no disk space for the large one
        Fill(path);
        EXPECT_EQ(Text(FInfo->FileSizeEdit), c.Text);
        std::filesystem::remove(path);
    }
}

TEST_F(InfoFormTest, MoviesShowTheirHeaderAndNoPictureSizes)
{
    struct Case {
        std::string Bytes;
        const char* Scene;
        const char* Rate;
    };
    for (const Case& c : { Case { Swf("FWS", 11000, 8000, 24, 128), "550 x 400", "24.5 fps" },
             Case { Swf("CWS", 550, 8000, 27, 128), "27.5 x 400", "27.5 fps" },
             Case { "FWS", "0 x 0", "0 fps" } }) {
        Fill(Write("movie.swf", c.Bytes));
        EXPECT_EQ(Pages(), "TabSheetAll TabSheetSWF");
        EXPECT_EQ(Text(FInfo->FlashSceneSizeEdit), c.Scene);
        EXPECT_EQ(Text(FInfo->FlashFrameRateEdit), c.Rate);
        EXPECT_EQ(Text(FInfo->FramesCountFlashEdit), "0") << "the frame count is the one the command gathered";
        // For a movie, both picture-size edits are emptied and disabled.
        for (TLabeledEdit* e : { FInfo->CurrentSizeEdit, FInfo->OriginalSizeEdit }) {
            EXPECT_EQ(Text(e), "");
            EXPECT_FALSE(e->isEnabled());
        }
    }
    // This checks the version of the last case, the three-byte file.
    EXPECT_EQ(Text(FInfo->FlashVersionEdit), "0");
    Fill(FDir.File("thumbnail.jpg"));
    EXPECT_TRUE(FInfo->OriginalSizeEdit->isEnabled()) << "a picture after a movie has its sizes again";
}

TEST_F(InfoFormTest, AOneFrameGifShowsItsFramesAndVersion)
{
    // The length is given explicitly because the bytes contain NULs.
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                          "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
        35);
    CurrentFile = Write("one.gif", gif);
    FForm->OpenFile(CurrentFile);
    ASSERT_TRUE(FForm->FileIsShown());
    std::string frames, version, pages;
    RunCommand([&] {
        frames = Text(FInfo->FramesCountGIFEdit);
        version = Text(FInfo->GIFVersionEdit);
        pages = Pages();
    });
    EXPECT_EQ(pages, "TabSheetAll TabSheetGIF");
    EXPECT_EQ(frames, "1");
    EXPECT_EQ(version, "87a") << "a GIF that needs nothing of 89a is 87a to the codec";
    // Fill passes the GIF values directly. Version value 2 gives "89a", and the unknown 7 keeps
    // the text the previous fill left.
    Fill(CurrentFile, 3, 2);
    EXPECT_EQ(Text(FInfo->GIFVersionEdit), "89a");
    Fill(CurrentFile, 3, 7);
    EXPECT_EQ(Text(FInfo->GIFVersionEdit), "89a") << "an unknown version value leaves the text";
    EXPECT_EQ(Text(FInfo->FramesCountGIFEdit), "3");
}

// The picture's sizes and a GIF's frames are those of the picture the viewer shows: the command does not read the
// picture again, so after the file is replaced by a smaller picture of its kind it still describes the one shown.
TEST_F(InfoFormTest, ThePictureFactsAreThoseOfThePictureShown)
{
    // The script writes, for each kind, a picture to open and a 7 × 5 picture of the same kind.
    // The GIF to open has two frames of 24 × 16, and the BMP is 40 × 30.
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "d = sys.argv[1]\n"
                               "f = [Image.new('P', (24, 16), i) for i in (1, 2)]\n"
                               "f[0].save(d + '/shown.gif', save_all=True, append_images=f[1:], duration=50)\n"
                               "Image.new('P', (7, 5), 3).save(d + '/other.gif')\n"
                               "Image.new('RGB', (40, 30), (9, 9, 9)).save(d + '/shown.bmp')\n"
                               "Image.new('RGB', (7, 5)).save(d + '/other.bmp')\n";
    auto made = kvtest::Run(kvtest::Python() + " -c " + kvtest::Quote(script) + " " + kvtest::Quote(FDir.Path()));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    struct Case {
        const char* Shown;
        const char* Other;
        const char* Original;
        const char* Frames; // nullptr: no GIF page
    };
    const Case cases[] = {
        { "shown.gif", "other.gif", "24 x 16", "2" },
        { "shown.bmp", "other.bmp", "40 x 30", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Shown);
        CurrentFile = FDir.File(c.Shown);
        FForm->OpenFile(CurrentFile);
        ASSERT_TRUE(FForm->FileIsShown());
        // The replacement comes after the file is opened, so a command that read the file again
        // would show 7 × 5.
        std::filesystem::copy_file(FDir.File(c.Other), CurrentFile, std::filesystem::copy_options::overwrite_existing);
        std::string original, frames, pages;
        EXPECT_TRUE(RunCommand([&] {
            original = Text(FInfo->OriginalSizeEdit);
            frames = Text(FInfo->FramesCountGIFEdit);
            pages = Pages();
        }));
        EXPECT_EQ(original, c.Original);
        if (c.Frames) {
            EXPECT_EQ(pages, "TabSheetAll TabSheetGIF");
            EXPECT_EQ(frames, c.Frames);
        } else {
            EXPECT_EQ(pages, "TabSheetAll");
        }
    }
}

TEST_F(InfoFormTest, TextsFromFilesAreShownAsTheyStand)
{
    std::string path = Write("<b>x&amp;<i>.jpg", "not a picture");
    Fill(path);
    EXPECT_EQ(Text(FInfo->FileNameEdit), "<b>x&amp;<i>.jpg");
    // With plain text, the markup in the name is shown as characters and not as formatting.
    EXPECT_EQ(FInfo->FileNameEdit->EditLabel()->textFormat(), Qt::PlainText);
    // Bytes that are not UTF-8 read as Windows-1252; a NUL ends what a line shows.
    SetMemoLines(FInfo->IPTCMemo, { "City = M\xfcnchen", std::string("Caption = ab\0cd", 16), "Name = Zo\xc3\xab" });
    EXPECT_EQ(Text(FInfo->IPTCMemo), "City = M\xc3\xbcnchen\nCaption = ab\nName = Zo\xc3\xab");
}

TEST_F(InfoFormTest, ADisappearedFileRaisesAndShowsNoWindow)
{
    CurrentFile = Write("gone.jpg", "x");
    std::filesystem::remove(CurrentFile);
    // The command is called without RunCommand's timer, since no modal loop is expected. The
    // exception leaves the window hidden.
    EXPECT_THROW(FForm->btnInfoClick(), EConvertError);
    EXPECT_FALSE(FInfo->isVisible());
}

TEST_F(InfoFormTest, ControlsCarryTheirNamesAndEnglishCaptions)
{
    EXPECT_EQ(FInfo->windowTitle().toStdString(), "File information");
    struct Case {
        const char* Name;
        const char* Caption;
    };
    for (auto c : { Case { "FileNameEdit", "File name:" }, Case { "LastUpdateEdit", "Changed:" },
             Case { "FramesCountFlashEdit", "Total frames:" }, Case { "FlashSceneSizeEdit", "Scene size:" },
             Case { "GIFVersionEdit", "GIF version:" } }) {
        // Controls are found by object name, so a renamed control fails the ASSERT for its own
        // case.
        auto* edit = FInfo->findChild<TLabeledEdit*>(c.Name);
        ASSERT_TRUE(edit) << c.Name;
        EXPECT_EQ(edit->EditLabel()->Caption(), c.Caption);
        EXPECT_TRUE(edit->isReadOnly());
    }
    EXPECT_EQ(FInfo->findChild<QPushButton*>("ButtonWinProperties")->text().toStdString(), "Advanced");
    EXPECT_EQ(FInfo->PageControl2->tabText(FInfo->PageControl2->indexOf(FInfo->TabSheetAll)).toStdString(), "General");
    // The General page is at index 0, so this checks that SetPageCaption changes that tab's text.
    FInfo->SetPageCaption(FInfo->TabSheetAll, "Allgemein");
    EXPECT_EQ(FInfo->PageControl2->tabText(0).toStdString(), "Allgemein");
}
