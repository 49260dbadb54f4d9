/*
 * Drives the viewer's save command end to end. Each test opens a fixture picture, scripts the
 * answers to the save-choice form and the file dialog through AnswerSave, and clicks Save. It then
 * reads the written file back through the viewer's own loader and compares its pixels with the
 * original, a turned copy or the displayed bitmap. Other tests cover replacing and refusing
 * existing files, names that are not UTF-8, errors worded by the Russian language file, byte
 * copies of movies, and the quality window's edits and sliders.
 */
#include "ViewerFixture.h"

#include "LangModule.h"
#include "LangTables.h"
#include "Rotate.h"
#include "SaveAndLoadFunctions.h"
#include "UserText.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace {

using kvtest::RgbImage;

// A quantization table of quality 100 as Pillow prints it.
std::string Ones()
{
    // Quality 100 gives 64 entries of 1, so the result is "1 1 … 1" with 63 single spaces, 127
    // characters in all.
    std::string ones = "1";
    for (int i = 1; i < 64; ++i)
        ones += " 1";
    return ones;
}

// The types of the save dialog, 1-based as the dialog counts them.
enum { kBmp = 1, kJpg = 2, kTiff = 3, kEmf = 4, kHtml = 5, kPng = 6, kWbmp = 7 };

// Adds scripted answers for the save dialogs and helpers that reload files through the viewer's
// loader, so each pixel comparison goes through both the writer and the reader.
class SaveCommandTest : public kvtest::ViewerTest {
protected:
    // Answers the save dialogs: the save-choice dialog with radio (0 cancels), the file dialog with the type and
    // the file name as the user would give them (the type's suffix is added to a name without one).
    void AnswerSave(int radio, int type, const std::string& target)
    {
        // The arguments are captured by value because the lambda runs later, inside btnSaveClick,
        // after AnswerSave has returned. Both the options form and the file dialog pass through
        // this one Modal hook and are told apart by qobject_cast.
        Modal = [this, radio, type, target](QDialog& dialog) -> int {
            if (auto* options = qobject_cast<TSaveOptionsForm*>(&dialog)) {
                // Shown so that the form's show-time setup runs before its label and radio buttons
                // are read; a later test relies on this to see the first choice selected again on
                // each show.
                options->show();
                SeenDescription = options->DescriptionLabel->text().toStdString();
                SeenRadio3 = !options->RadioButton3->isHidden();
                SeenDefaultRadio = options->RadioButton1->isChecked();
                QRadioButton* buttons[] = { options->RadioButton1, options->RadioButton2, options->RadioButton3 };
                // radio is 1-based, so radio 2 checks RadioButton2; 0 checks nothing and leads to
                // Rejected below.
                if (radio > 0)
                    buttons[radio - 1]->setChecked(true);
                options->hide();
                return radio > 0 ? QDialog::Accepted : QDialog::Rejected;
            }
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            // An empty target stands for cancelling the file dialog.
            if (files == nullptr || target.empty())
                return QDialog::Rejected;
            // type is 1-based like the dialog's list, so kJpg = 2 picks nameFilters()[1]; value()
            // gives an empty filter for an index out of range.
            const QString filter = files->nameFilters().value(type - 1);
            files->selectNameFilter(filter);
            // Emitted by hand, as a user's choice would emit it, so the application's handler for
            // the chosen type runs before the quality window is inspected.
            emit files->filterSelected(filter);
            // Read now, while the file dialog is still open, because the tests check afterwards
            // that the window has closed again.
            QualityShown = FQuality->isVisible();
            QualityJpeg = !FQuality->JPEGGroupBox->isHidden();
            files->selectFile(QString::fromStdString(target));
            return QDialog::Accepted;
        };
    }
    // Swaps CurrentFile to the given path so that the loader reads the written file, then restores
    // it so that later calls still use the opened one.
    RgbImage Written(const std::string& path)
    {
        CurrentFileBefore = CurrentFile;
        CurrentFile = path;
        TBitmap bitmap;
        LoadCurrentFileToBitmap(bitmap, false);
        CurrentFile = CurrentFileBefore;
        return kvtest::ToRgb(bitmap);
    }
    // Reloads the opened file and turns it the way a save would; 180 is done as two calls of
    // RotateBitmap with 90.
    RgbImage Original(int angle = 0)
    {
        TBitmap bitmap;
        LoadCurrentFileToBitmap(bitmap, false);
        if (angle == 180) {
            RotateBitmap(bitmap, 90);
            RotateBitmap(bitmap, 90);
        } else if (angle != 0) {
            RotateBitmap(bitmap, angle);
        }
        return kvtest::ToRgb(bitmap);
    }

    // Filled in by the Modal hook during the last save for the assertions that follow. They keep
    // their old values when a dialog does not appear.
    std::string SeenDescription;
    bool SeenRadio3 = false;
    bool SeenDefaultRadio = false;
    bool QualityShown = false;
    bool QualityJpeg = false;
    std::string CurrentFileBefore;
};

TEST_F(SaveCommandTest, AnUntouchedPictureGoesStraightToTheSaveDialogAndIsLoadedAgain)
{
    OpenShown(Fixture("pic.bmp", kvtest::MakeBmp(30, 20)));
    AnswerSave(0, kBmp, Dir.File("copy"));
    FForm->btnSaveClick();
    // Only the file dialog is shown: a picture that is neither turned nor scaled skips the
    // save-choice form. The name "copy" had no suffix, so the BMP type adds ".bmp".
    EXPECT_EQ(ModalDialogs, (std::vector<std::string> { "SaveDialog1" }));
    EXPECT_EQ(kvtest::CompareRgb(Written(Dir.File("copy.bmp")), Original()), "");
    EXPECT_TRUE(Questions.empty());
}

TEST_F(SaveCommandTest, TheQualityWindowFollowsTheTypeAndClosesAfterwards)
{
    OpenShown(Fixture("pic.bmp", kvtest::MakeBmp(30, 20)));
    // Set before the loop so that the JPEG written in the first pass can be checked below for
    // tables that are all ones.
    FQuality->JpegQualityTrackBar->setValue(100);
    // JPEG and PNG show the quality window, JPEG with its JPEG group visible; EMF shows no window.
    // Each pass writes its own file.
    for (auto [type, shown, jpeg, name] : { std::tuple { kJpg, true, true, "q.jpg" },
             std::tuple { kPng, true, false, "q.png" }, std::tuple { kEmf, false, false, "q.emf" } }) {
        SCOPED_TRACE(name);
        AnswerSave(0, type, Dir.File(name));
        FForm->btnSaveClick();
        EXPECT_EQ(QualityShown, shown);
        if (shown)
            EXPECT_EQ(QualityJpeg, jpeg);
        EXPECT_FALSE(FQuality->isVisible());
        EXPECT_EQ(FQuality->parentWidget(), nullptr) << "the window outlives the save dialog";
        EXPECT_TRUE(std::filesystem::exists(Dir.File(name)));
    }
    // The window's quality reached the writer: quality 100 quantizes by 1 everywhere.
    auto tables = kvtest::Run(kvtest::Quote(kvtest::Python()) + " "
        + kvtest::Quote(std::string(KV_SOURCE_DIR) + "/tests/app/writer_oracle.py") + " jpeg "
        + kvtest::Quote(Dir.File("q.jpg")));
    // The oracle prints the colour mode and then each quantization table by index; at quality 100
    // tables 0 and 1 both hold only ones.
    ASSERT_EQ(tables.ExitCode, 0) << tables.Output;
    EXPECT_EQ(tables.Output, "RGB\n0 " + Ones() + "\n1 " + Ones() + "\n");
    EXPECT_EQ(Written(Dir.File("q.jpg")).Width, 30);
}

TEST_F(SaveCommandTest, TurnedAndScaledPicturesOfferTheirVersions)
{
    OpenShown(Fixture("pic.bmp", kvtest::MakeBmp(30, 20)));
    // Two quarter turns make the 180 degrees reported in the description below; together with
    // ScaledByUser, this offers the third choice.
    FForm->RotateImage(90);
    FForm->RotateImage(90);
    ScaledByUser = true;
    // Cancelled: nothing else is asked.
    AnswerSave(0, kBmp, Dir.File("never"));
    FForm->btnSaveClick();
    // Cancelled in the options form, so the file dialog never opens.
    EXPECT_EQ(ModalDialogs, (std::vector<std::string> { "SaveOptionsForm" }));
    EXPECT_EQ(SeenDescription,
        "The image has been turned at an angle of 180 degrees after opening and the scale has been changed. Choose "
        "one of variants of saving:");
    EXPECT_TRUE(SeenRadio3);
    EXPECT_TRUE(SeenDefaultRadio);
    // The second choice saves the full-size file turned twice by a quarter.
    AnswerSave(2, kBmp, Dir.File("turned"));
    FForm->btnSaveClick();
    // The second choice writes the full-size picture turned by 180 degrees, which is compared here
    // with Original(180).
    EXPECT_EQ(kvtest::CompareRgb(Written(Dir.File("turned.bmp")), Original(180)), "");
    // The third saves the view as shown.
    AnswerSave(3, kBmp, Dir.File("shown"));
    FForm->btnSaveClick();
    // Compared with the view's internal bitmap, which is the picture as it is displayed.
    EXPECT_EQ(kvtest::CompareRgb(Written(Dir.File("shown.bmp")), kvtest::ToRgb(*ImageView->FInternalBMP)), "");
    // The first choice is selected again on the next show.
    AnswerSave(1, kBmp, Dir.File("first"));
    FForm->btnSaveClick();
    // SeenDefaultRadio is read before radio 1 is checked, so this shows that the form selects the
    // first choice again after the previous save chose the third.
    EXPECT_TRUE(SeenDefaultRadio);
    EXPECT_EQ(kvtest::CompareRgb(Written(Dir.File("first.bmp")), Original()), "");
}

TEST_F(SaveCommandTest, ScaledOnlyPicturesSaveTheViewWithTheSecondChoice)
{
    OpenShown(Fixture("pic.bmp", kvtest::MakeBmp(30, 20)));
    // ScaledAtLoad with RotateAngle 0 makes the picture count as only scaled, so the form offers
    // two choices and the second one saves the view.
    ScaledAtLoad = true;
    RotateAngle = 0;
    AnswerSave(2, kBmp, Dir.File("view"));
    FForm->btnSaveClick();
    EXPECT_EQ(SeenDescription, "The image has been scaled after opening. Choose one of variants of saving:");
    EXPECT_FALSE(SeenRadio3);
    EXPECT_EQ(kvtest::CompareRgb(Written(Dir.File("view.bmp")), kvtest::ToRgb(*ImageView->FInternalBMP)), "");
}

TEST_F(SaveCommandTest, ExistingFilesAreReplacedOnlyAfterYes)
{
    OpenShown(Fixture("pic.bmp", kvtest::MakeBmp(30, 20)));
    const std::string target = Fixture("old.bmp", { 'o', 'l', 'd' });
    // A read-only target: answering No below must leave its three bytes untouched.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    AnswerSave(0, kBmp, target);
    // Answer is what the replace question returns; false declines the replacement.
    Answer = false;
    FForm->btnSaveClick();
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Text, "File with name: " + target + " already exists. Replace?");
    EXPECT_EQ(Questions[0].Buttons, TConfirmButtons::YesNo);
    EXPECT_EQ(kvtest::ReadFile(target), (std::vector<uint8_t> { 'o', 'l', 'd' }));
    Answer = true;
    {
        kvtest::ScopedFilePermissions asUser;
        FForm->btnSaveClick();
    }
    EXPECT_EQ(kvtest::CompareRgb(Written(target), Original()), "");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Mode 0644 rather than the 0444 set above: the replaced file does not keep the old permission
    // bits.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SaveCommandTest, FailuresLeaveTheTargetAndHideTheQualityWindow)
{
    OpenShown(Fixture("pic.bmp", kvtest::MakeBmp(30, 20)));
    // The folder is made read-only only after the old file is written into it, so creating the new
    // file fails with EFCreateError and the old content stays.
    std::filesystem::create_directory(Dir.File("locked"));
    const std::string target = Dir.File("locked/a.jpg");
    kvtest::WriteFile(target, { 'o', 'l', 'd' });
    ASSERT_EQ(::chmod(Dir.File("locked").c_str(), 0555), 0);
    AnswerSave(0, kJpg, target);
    {
        kvtest::ScopedFilePermissions asUser;
        EXPECT_THROW(FForm->btnSaveClick(), EFCreateError);
    }
    ::chmod(Dir.File("locked").c_str(), 0755);
    EXPECT_EQ(kvtest::ReadFile(target), (std::vector<uint8_t> { 'o', 'l', 'd' }));
    // The quality window that JPEG opened is hidden again even though the save threw.
    EXPECT_FALSE(FQuality->isVisible());
    // A name without a writer is refused before the question of replacing it.
    const std::string gif = Fixture("old.gif", { 'g' });
    // The chosen type is BMP, but the name already has a suffix, so .gif is kept. With no writer
    // for it, the save throws EInvalidGraphic before any replace question.
    AnswerSave(0, kBmp, gif);
    // Cleared so that the check below concerns only this save.
    Questions.clear();
    EXPECT_THROW(FForm->btnSaveClick(), EInvalidGraphic);
    EXPECT_TRUE(Questions.empty());
    EXPECT_EQ(kvtest::ReadFile(gif), (std::vector<uint8_t> { 'g' }));
}

TEST_F(SaveCommandTest, TheShownPictureSavesOntoItsOwnFile)
{
    const std::string path = Fixture("self.bmp", kvtest::MakeBmp(12, 9));
    OpenShown(path);
    const RgbImage before = Original();
    // Saving onto the opened file itself asks one replace question and must give back the pixels
    // loaded before. It also must leave exactly one file in the folder.
    AnswerSave(0, kBmp, path);
    FForm->btnSaveClick();
    EXPECT_EQ(Questions.size(), 1u);
    EXPECT_EQ(kvtest::CompareRgb(Written(path), before), "");
    EXPECT_EQ(kvtest::ListFiles(Dir.Path()).size(), 1u);
}

// A name that is not UTF-8 is offered as the window shows it (U+FFFD for each such byte). The offered name keeps its
// bytes whatever the type; a name edited from it, or a UTF-8 file that shows the same, is written as chosen.
TEST_F(SaveCommandTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* What;
        std::string Folder; // below the test's folder, "" for itself
        int Type;
        QString Added; // typed after the offered name
        std::string Existing; // a file there before, below the folder
        std::string Result; // the file written, below the folder
        bool Asked; // it exists: the question of replacing it
    };
    // In the first case, the name is accepted as offered and keeps its raw byte, so it lands on
    // the opened file and is asked about. In the last case, the result climbs one folder because
    // the dialog opens in the parent.
    const Case cases[] = {
        { "left as offered", "", kBmp, "", "", "caf\xE9.bmp", true },
        { "another type", "", kJpg, "", "", "caf\xE9.jpg", false },
        { "a letter added", "", kPng, "s", "", "caf" + fffd + "s.png", false },
        { "a UTF-8 file that shows as offered", "", kPng, "", "caf" + fffd + ".png", "caf" + fffd + ".png", true },
        // Qt shows no such folder: the dialog starts in the one above, and the name keeps its bytes there.
        { "in a folder whose name is not UTF-8", "d\xE9j\xE0/", kTiff, "", "", "../caf\xE9.tiff", false },
    };
    // Each case starts from an emptied folder, so the listing at the end holds only the opened
    // file and the result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::filesystem::remove_all(Dir.Path());
        std::filesystem::create_directories(Dir.File(c.Folder));
        const std::string shown = Fixture(c.Folder + "caf\xE9.bmp", kvtest::MakeBmp(30, 20));
        if (!c.Existing.empty())
            Fixture(c.Folder + c.Existing, { 'o', 'l', 'd' });
        OpenShown(shown);
        QString offered;
        // Captured by reference, which holds because the lambda runs inside btnSaveClick within
        // this iteration. No options form appears for an untouched picture, so the cast result is
        // used unchecked.
        Modal = [&](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            const QString filter = files->nameFilters().value(c.Type - 1);
            files->selectNameFilter(filter);
            emit files->filterSelected(filter);
            // The dialog's name field, found by its object name, shows the name exactly as
            // offered.
            auto* name = files->findChild<QLineEdit*>("fileNameEdit");
            offered = name->text();
            name->setText(name->text() + c.Added);
            return int(QDialog::Accepted);
        };
        Questions.clear();
        FForm->btnSaveClick();
        // The offered name shows the byte that is not UTF-8 as U+FFFD and has no suffix.
        EXPECT_EQ(offered.toStdString(), "caf" + fffd);
        EXPECT_EQ(Questions.size(), c.Asked ? 1u : 0u);
        // lexically_normal resolves the "../" of the last case, so the path matches the one the
        // directory walk reports.
        const std::string result = std::filesystem::path(Dir.File(c.Folder + c.Result)).lexically_normal().string();
        // JPEG is lossy, so only the width is checked instead of exact pixels.
        if (c.Type == kJpg) {
            EXPECT_EQ(Written(result).Width, 30);
        } else {
            EXPECT_EQ(kvtest::CompareRgb(Written(result), Original()), "");
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir.Path()))
            if (entry.is_regular_file())
                names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected { shown, result };
        std::sort(expected.begin(), expected.end());
        // When the result is the shown file itself, the duplicate is dropped and only one file is
        // expected.
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(names, expected);
    }
}

// The errors a save meets in the stream layer and in the picture readers reach the user in the language in use, with
// the names they concern and the system's own reason, as the application's guard shows them.
TEST_F(SaveCommandTest, ErrorsSpeakTheLanguageInUse)
{
    const std::string russian = std::string(KV_SOURCE_DIR) + "/Data/Languages/Russian.lng";
    // A progressive JPEG, and the same with its first scan given twice.
    const std::string good = Dir.File("good.jpg"), twice = Dir.File("twice.jpg");
    // Pillow writes both files. The viewer opens the good one, and the copy with the repeated scan
    // is swapped in later, so the error arises only when the file is read again for saving.
    auto made = kvtest::Run(kvtest::Python() + " -c "
        + kvtest::Quote("import io, sys\nfrom PIL import Image\nb = io.BytesIO()\n"
                        "Image.new('RGB', (40, 30), (200, 10, 90)).save(b, 'JPEG', progressive=True)\n"
                        "d = b.getvalue()\na = d.index(b'\\xff\\xda')\nn = d.index(b'\\xff\\xda', a + 2)\n"
                        "open(sys.argv[1], 'wb').write(d)\nopen(sys.argv[2], 'wb').write(d[:n] + d[a:n] + d[n:])\n")
        + " " + kvtest::Quote(good) + " " + kvtest::Quote(twice));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    // A movie of one empty frame.
    std::vector<uint8_t> movie { 'F', 'W', 'S', 9, 0, 0, 0, 0, 0x00, 0x00, 0x18, 1, 0, 0x40, 0x00, 0x00, 0x00 };
    // Written after the vector is complete, so the byte equals movie.size().
    movie[4] = uint8_t(movie.size());
    const std::string locked = Dir.File("locked");
    std::filesystem::create_directory(locked);
    // Key is the message number in the language file's Messages section, and Values fill its
    // placeholders in order. Each Act must throw.
    struct Case {
        const char* What;
        int Key;
        std::vector<std::string> Values;
        std::function<void()> Act;
    };
    const Case cases[] = {
        { "saved into a folder that cannot be written", 43, { locked + "/a.bmp", std::strerror(EACCES) },
            [&] {
                OpenShown(Fixture("pic.bmp", kvtest::MakeBmp(30, 20)));
                // The folder is locked only after the fixture is written, just before the save.
                AnswerSave(1, kBmp, locked + "/a.bmp");
                ::chmod(locked.c_str(), 0555);
                kvtest::ScopedFilePermissions asUser;
                FForm->btnSaveClick();
            } },
        { "a movie copied after it was deleted", 44, { Dir.File("clip.swf"), std::strerror(ENOENT) },
            [&] {
                CurrentFile = Fixture("clip.swf", movie);
                FForm->ScanCurrentFolder();
                FForm->OpenFile(CurrentFile);
                // Deleted after opening, so the byte copy cannot open its source and fails with
                // ENOENT.
                std::filesystem::remove(CurrentFile);
                AnswerSave(1, 1, Dir.File("copy.swf"));
                FForm->btnSaveClick();
            } },
        { "saved over a folder", 45, { Dir.File("folder.bmp"), std::strerror(EISDIR) },
            [&] {
                OpenShown(Fixture("pic.bmp", kvtest::MakeBmp(30, 20)));
                // A directory bearing the target's name makes the write fail with EISDIR.
                std::filesystem::create_directory(Dir.File("folder.bmp"));
                AnswerSave(1, kBmp, Dir.File("folder.bmp"));
                FForm->btnSaveClick();
            } },
        { "a JPEG whose scan repeats, read again to be saved", 48, {},
            [&] {
                const std::string path = Dir.File("pic.jpg");
                std::filesystem::copy_file(good, path, std::filesystem::copy_options::overwrite_existing);
                OpenShown(path);
                // Swapped after opening, so the repeated scan is met only when the save reads the
                // file again.
                std::filesystem::copy_file(twice, path, std::filesystem::copy_options::overwrite_existing);
                AnswerSave(1, kBmp, Dir.File("out.bmp"));
                FForm->btnSaveClick();
            } },
    };
    // The language is global, so Russian is applied for all cases and English is restored at the
    // end for the tests that follow.
    ApplyMainLanguage(russian);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        kvtest::ClearMessages();
        try {
            c.Act();
            // Reached only when Act did not throw.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            // ShowException, the application's guard, shows the message through the handler that
            // QtTestApp records into Messages().
            ShowException(e);
        }
        ::chmod(locked.c_str(), 0755);
        std::string text;
        // The expected wording is read from the same language file, so the test depends only on
        // the key and the substitution.
        ReadLangString(russian, "Messages", std::to_string(c.Key), text, "");
        ASSERT_FALSE(text.empty());
        // Missing values become empty strings; case 48 has no Values and so substitutes two
        // empties.
        auto value = [&](size_t i) { return i < c.Values.size() ? c.Values[i] : std::string(); };
        ASSERT_EQ(kvtest::Messages().size(), 1u);
        EXPECT_EQ(kvtest::Messages()[0].Text, SubstituteValues(text, { value(0), value(1) }));
        EXPECT_EQ(kvtest::Messages()[0].Kind, TMessageKind::Error);
    }
    ApplyMainLanguage(std::string(KV_SOURCE_DIR) + "/Data/Languages/English.lng");
}

// Each message text the class library names for its errors is one the window's language sets, and in English it
// is the library's own message.
TEST(ErrorWords, TheLibrarysErrorsNameMessageTextsOfTheWindow)
{
    ApplyMainLanguage(std::string(KV_SOURCE_DIR) + "/Data/Languages/English.lng");
    const TUserText texts[] = { ReadErrorText(), WriteErrorText(), FileCreateErrorText("/a/b.bmp", "Why"),
        FileOpenErrorText("/a/b.bmp", "Why"), FileWriteErrorText("/a/b.bmp", "Why"), JpegScanRepeatsText(),
        JpegTooManyScansText() };
    for (const TUserText& text : texts) {
        SCOPED_TRACE(text.Variable);
        ASSERT_NE(ViewerText(text.Variable), nullptr);
        // Each text becomes an error; in English, its user message must equal the message the
        // library itself carries.
        const TWordedError<Exception> error(text);
        EXPECT_EQ(UserMessage(error), error.Message());
    }
    // A reader that raises the library's standard read error itself is said in the same words.
    const std::string russian = std::string(KV_SOURCE_DIR) + "/Data/Languages/Russian.lng";
    ApplyMainLanguage(russian);
    std::string readError, writeError;
    ReadLangString(russian, "Messages", "46", readError, "");
    ReadLangString(russian, "Messages", "47", writeError, "");
    // The library's standard read and write errors are worded by messages 46 and 47, while a
    // reader's own text is shown as written.
    EXPECT_EQ(UserMessage(EReadError(SReadError)), readError);
    EXPECT_EQ(UserMessage(EWriteError(SWriteError)), writeError);
    EXPECT_EQ(UserMessage(EReadError("Stream read error in PPM file.")), "Stream read error in PPM file.");
    ApplyMainLanguage(std::string(KV_SOURCE_DIR) + "/Data/Languages/English.lng");
}

TEST_F(SaveCommandTest, MoviesAreCopiedByteForByte)
{
    // A movie with an empty stage, one unknown tag of 5000 bytes, one frame and the end tag.
    std::vector<uint8_t> movie { 'F', 'W', 'S', 9, 0, 0, 0, 0, 0x00, 0x00, 0x18, 1, 0, 0xFF, 0x3F, 0x88, 0x13, 0, 0 };
    for (int i = 0; i < 5000; ++i)
        movie.push_back(uint8_t(i * 13));
    movie.insert(movie.end(), { 0x40, 0x00, 0x00, 0x00 });
    // Bytes 4 and 5 take the final size, low byte first; they are written after the last append so
    // they match it.
    movie[4] = uint8_t(movie.size());
    movie[5] = uint8_t(movie.size() >> 8);
    const std::string path = Fixture("clip.swf", movie);
    CurrentFile = path;
    FForm->ScanCurrentFolder();
    FForm->OpenFile(CurrentFile);
    ASSERT_TRUE(FForm->FileIsShown());
    // No suffix is given; the check below expects the copy to be named copy.swf.
    AnswerSave(0, 1, Dir.File("copy"));
    FForm->btnSaveClick();
    EXPECT_EQ(kvtest::ReadFile(Dir.File("copy.swf")), movie);
    // cmp checks byte equality apart from ReadFile.
    auto cmp = kvtest::Run("cmp " + kvtest::Quote(path) + " " + kvtest::Quote(Dir.File("copy.swf")));
    EXPECT_EQ(cmp.ExitCode, 0) << cmp.Output;
    // Onto itself: nothing is written.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    AnswerSave(0, 1, path);
    FForm->btnSaveClick();
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // Same inode and same bytes: the source was not replaced by a new file.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(kvtest::ReadFile(path), movie);
}

TEST_F(SaveCommandTest, NothingOpenShowsTheNotice)
{
    // With nothing open, the click only sets the label, and no dialog appears.
    FForm->btnSaveClick();
    EXPECT_EQ(FForm->FileNameLabel->Caption(), "Nothing is open");
    EXPECT_TRUE(ModalDialogs.empty());
}

TEST(QualityWindow, EditsAndTrackBarsKeepInStep)
{
    TChangeQualityForm form;
    struct Case {
        QLineEdit* Edit;
        QSlider* Bar;
        const char* Typed;
        int Position;
        const char* Text;
    };
    // "250" shows that a typed value above the slider's range is clamped to 100 in both the edit
    // and the bar.
    const Case cases[] = {
        { form.JPEGQualityEdit, form.JpegQualityTrackBar, "250", 100, "100" },
        { form.JPEGQualityEdit, form.JpegQualityTrackBar, "42", 42, "42" },
        { form.JPEGQualityEdit, form.JpegQualityTrackBar, "4a2", 42, "42" }, // the letter does nothing
        { form.PNGEdit, form.PNGTrackBar, "3", 3, "3" },
    };
    for (const auto& c : cases) {
        // Selecting all makes the typed text replace the previous value instead of being added to
        // it.
        c.Edit->selectAll();
        QTest::keyClicks(c.Edit, c.Typed);
        EXPECT_EQ(c.Bar->value(), c.Position) << c.Typed;
        EXPECT_EQ(c.Edit->text().toStdString(), c.Text) << c.Typed;
    }
    // Deleting all text sets both to the lower bound; a pasted text that is not a number is refused.
    form.JPEGQualityEdit->selectAll();
    QTest::keyClick(form.JPEGQualityEdit, Qt::Key_Backspace);
    // Empty text becomes 1, the slider's lower bound, in both the bar and the edit.
    EXPECT_EQ(form.JpegQualityTrackBar->value(), 1);
    EXPECT_EQ(form.JPEGQualityEdit->text().toStdString(), "1");
    form.JPEGQualityEdit->selectAll();
    // insert replaces the selection; "x9" is refused, and "1" remains.
    form.JPEGQualityEdit->insert("x9");
    EXPECT_EQ(form.JPEGQualityEdit->text().toStdString(), "1");
    // The link works in both directions: moving the bar rewrites the edit.
    form.PNGTrackBar->setValue(7);
    EXPECT_EQ(form.PNGEdit->text().toStdString(), "7");
    // The designed defaults.
    TChangeQualityForm fresh;
    EXPECT_EQ(fresh.JpegQualityTrackBar->value(), 100);
    EXPECT_EQ(fresh.PNGTrackBar->value(), 9);
    EXPECT_FALSE(fresh.GrayscaleCheckBox->isChecked());
    EXPECT_FALSE(fresh.InterlacedCheckBox->isChecked());
}

} // namespace
