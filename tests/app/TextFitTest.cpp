// Every label, check box and radio button of every window shows its whole text in each shipped language, and a
// message box the whole of a long name.

#include "Info.h"
#include "ViewerFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>

namespace {

class TextFitTest : public kvtest::ViewerTest {
protected:
    void SetUp() override
    {
        ViewerTest::SetUp();
        FInfo = std::make_unique<TInfoForm>();
        InfoForm = FInfo.get();
        std::filesystem::create_directories(FProgramDir.File("Data"));
        std::filesystem::copy(std::string(KV_SOURCE_DIR) + "/Data/Languages", FProgramDir.File("Data/Languages"));
    }
    // Picks the language in the settings window as a user would and applies it to every window.
    void ChooseLanguage(const std::string& fileName)
    {
        FSettings->show();
        QTableWidget* grid = FSettings->LangStringGrid;
        int chosen = -1;
        for (int row = 1; row < grid->rowCount(); ++row)
            if (grid->item(row, 0) && grid->item(row, 0)->text().toStdString() == fileName)
                chosen = row;
        ASSERT_GE(chosen, 1) << fileName;
        grid->setCurrentCell(chosen, 0);
        FSettings->LangStringGridSelectCell(chosen);
        FSettings->AcceptButtonClick();
    }
    void TearDown() override
    {
        InfoForm = nullptr;
        FInfo.reset();
        ViewerTest::TearDown();
    }
    std::unique_ptr<TInfoForm> FInfo;
};

// The width a one-line text takes in a control: the advance of its text in the control's font, and for a check
// or radio box the indicator and the space after it as the style draws them.
int TextWidth(QWidget* w, const QString& text)
{
    int width = w->fontMetrics().horizontalAdvance(text);
    if (auto* box = qobject_cast<QAbstractButton*>(w)) {
        const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
        width += box->style()->pixelMetric(
                     radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, box)
            + box->style()->pixelMetric(
                radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
    }
    return width;
}

// The controls of the window, as shown now, whose text does not fit: too narrow for it, wrapped into fewer lines
// than it needs, or reaching past the edge of a box or page that holds it. One line each.
std::string CutTexts(QWidget* window)
{
    std::string cut;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        auto* label = qobject_cast<QLabel*>(w);
        const bool box = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        if ((!label && !box) || !w->isVisibleTo(window))
            continue;
        const QString text = label ? label->text() : static_cast<QAbstractButton*>(w)->text();
        if (text.isEmpty())
            continue;
        const std::string name = w->objectName().toStdString() + " \"" + text.toStdString() + "\"";
        if (label && label->wordWrap()) {
            if (label->height() < label->heightForWidth(label->width()))
                cut += name + ": " + std::to_string(label->height()) + " px high for "
                    + std::to_string(label->heightForWidth(label->width())) + "\n";
        } else if (w->width() < TextWidth(w, text)) {
            cut += name + ": " + std::to_string(w->width()) + " px for " + std::to_string(TextWidth(w, text)) + "\n";
        }
        for (QWidget* inner = w; inner != window; inner = inner->parentWidget())
            if (inner->geometry().right() > inner->parentWidget()->width() - 1) {
                cut += name + ": " + inner->objectName().toStdString() + " reaches past the right edge of "
                    + inner->parentWidget()->objectName().toStdString() + "\n";
                break;
            }
    }
    return cut;
}

TEST_F(TextFitTest, EveryTextFitsInBothLanguages)
{
    for (const char* language : { "English.lng", "Russian.lng" }) {
        SCOPED_TRACE(language);
        ChooseLanguage(language);
        ASSERT_EQ(Language, FProgramDir.File("Data/Languages/") + language);
        // Texts the main window sets as it runs.
        FForm->ShowNotice(MsgCannotOpenFile + " " + std::string(40, 'n') + ".bmp");
        FForm->CurrentFrameLabel->SetCaption("1234/5678");
        FForm->NavButtonPanel->show();
        EXPECT_EQ(CutTexts(FForm.get()), "");

        for (int page = 0; page < FSettings->TreeView->topLevelItemCount(); ++page) {
            FSettings->TreeView->setCurrentItem(FSettings->TreeView->topLevelItem(page));
            EXPECT_EQ(CutTexts(FSettings.get()), "") << "page " << page;
        }
        FSettings->hide();

        FInfo->show();
        for (int page = 0; page < FInfo->PageControl2->count(); ++page) {
            FInfo->PageControl2->setCurrentIndex(page);
            EXPECT_EQ(CutTexts(FInfo.get()), "") << "page " << page;
        }
        FInfo->hide();

        FRename->show();
        EXPECT_EQ(CutTexts(FRename.get()), "");
        FRename->hide();

        FQuality->show();
        for (bool jpeg : { true, false }) {
            FQuality->JPEGGroupBox->setVisible(jpeg);
            FQuality->PNGGroupBox->setVisible(!jpeg);
            EXPECT_EQ(CutTexts(FQuality.get()), "") << (jpeg ? "JPEG" : "PNG");
        }
        FQuality->hide();

        // The save choice with the longest texts the messages give.
        FSaveOptions->DescriptionLabel->setText(QString::fromStdString(MsgTurnedScaledChoose));
        FSaveOptions->RadioButton1->setText(QString::fromStdString(MsgSaveFromOriginal));
        FSaveOptions->RadioButton2->setText(QString::fromStdString(MsgSaveTurned));
        FSaveOptions->RadioButton3->setText(QString::fromStdString(MsgSaveTurnedScaled));
        FSaveOptions->show();
        EXPECT_EQ(CutTexts(FSaveOptions.get()), "");
        FSaveOptions->hide();
    }
}

} // namespace

namespace {

// The label of a box that shows text, zero-width spaces aside; nullptr when there is none.
QLabel* TextLabel(QWidget* box, const QString& text)
{
    for (QLabel* label : box->findChildren<QLabel*>())
        if (QString(label->text()).remove(QChar(0x200B)) == text)
            return label;
    return nullptr;
}

} // namespace

// A message box shows the whole of a long name or path that has no blank to wrap at: it wraps wherever its line
// ends instead of running past the box's right edge, keeps every character and each mark on its letter, and
// wraps ordinary words whole.
TEST(MessageBoxes, LongNamesWrapWithinTheBox)
{
    std::string combining;
    for (int i = 0; i < 150; ++i)
        combining += "e\xCC\x81"; // e and a combining acute accent
    std::string path = "/home";
    for (int i = 0; i < 30; ++i)
        path += "/folder" + std::to_string(i);
    std::string zhe;
    for (int i = 0; i < 200; ++i)
        zhe += "\xD0\xB6";
    struct Case {
        const char* What;
        QMessageBox::Icon Icon;
        std::string Text;
        bool Whole; // shown exactly as given: nothing to break
    };
    const Case cases[] = {
        { "a rename refused", QMessageBox::Critical,
            "Cannot rename \"a.bmp\" to \"" + std::string(250, 'n') + ".bmp\": File name too long", false },
        { "a path", QMessageBox::Critical, "Cannot create file \"" + path + "/a.bmp\". Permission denied", false },
        { "Cyrillic", QMessageBox::Critical, "\xD0\x98\xD0\xBC\xD1\x8F \xC2\xAB" + zhe + ".bmp\xC2\xBB", false },
        { "marks on letters", QMessageBox::Critical, "Cannot rename \"" + combining + "\"", false },
        { "a question about a long path", QMessageBox::Question, "Delete file: \n" + path + "/a.bmp ?", false },
        { "ordinary words", QMessageBox::Information,
            "The image has been turned at an angle of 90 degrees after opening and the scale has been changed. "
            "Choose one of variants of saving:",
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const QString text = QString::fromStdString(c.Text);
        std::unique_ptr<QMessageBox> box = MakeMessageBox(c.Icon, c.Text, "Kestrom Viewer", QMessageBox::Ok);
        box->show();
        QCoreApplication::processEvents();
        QLabel* label = TextLabel(box.get(), text);
        ASSERT_NE(label, nullptr);
        const QRect needed
            = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap, label->text());
        EXPECT_LE(needed.width(), label->width());
        EXPECT_LE(needed.height(), label->height());
        EXPECT_LE(label->geometry().right(), box->rect().right());
        EXPECT_FALSE(label->text().contains(QString(QChar(0x200B)) + QChar(0x0301)));
        if (c.Whole) {
            EXPECT_EQ(label->text(), text);
        }
    }
}
