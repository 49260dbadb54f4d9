// Every label, check box and radio button of every window shows its whole text in each shipped language.

#include "Info.h"
#include "ViewerFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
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
