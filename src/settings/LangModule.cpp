#include "LangModule.h"

#include "ChangeQuality.h"
#include "FlashOcx.h"
#include "Info.h"
#include "IniFiles.h"
#include "LangTables.h"
#include "Main_Form.h"
#include "QtBridge.h"
#include "RenameDialog.h"
#include "SaveOptions.h"
#include "Settings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTranslator>
#include <QTreeWidget>

namespace {

// Labels whose width the layout fixes: a longer text wraps instead of widening them.
constexpr std::pair<const char*, int> FixedWidthLabels[] = {
    { "FileAssignedLabel", 185 },
    { "Label2", 337 },
    { "Label7", 262 },
};

// The About labels centred in their group box, in this order.
constexpr const char* CentredAboutLabels[]
    = { "Label5", "Label6", "Label8", "Label9", "Label11", "SendMailLabel", "Label10", "SponsorLabel" };

// Each page's group box and title variable, in page order.
constexpr std::pair<const char*, const char*> PageTitles[] = {
    { "GroupBoxView", "PageTitleView" },
    { "GroupBoxExt", "PageTitleFileTypes" },
    { "GroupBoxLang", "PageTitleLanguage" },
    { "GroupBoxImages", "PageTitleImages" },
    { "GroupBoxFlash", "PageTitleFlash" },
    { "GroupBoxDesk", "PageTitleDesktop" },
    { "GroupBoxHot", "PageTitleShortcuts" },
    { "GroupBoxAbout", "PageTitleAbout" },
};

std::string Read(const TIniFile& ini, const char* section, const TLangKey& k)
{
    std::string value;
    ReadLangString(ini, section, std::to_string(k.Key), value, k.Default);
    return value;
}

void SetLabelWidth(QWidget* form, const char* name, int width)
{
    if (auto* label = form->findChild<QLabel*>(name))
        label->resize(width, label->hasHeightForWidth() ? label->heightForWidth(width) : label->height());
}

// Reads one section in table order and assigns each value at once.
void ApplySection(QWidget* form, const std::string& fileName, const char* section)
{
    const TIniFile ini(fileName);
    int keptComboIndex = -1;
    for (const TLangKey& k : LangKeys(section)) {
        const std::string value = Read(ini, section, k);
        switch (k.Target) {
        case TLangTarget::Hint:
            if (auto* button = form ? form->findChild<TSkinButton*>(k.Name) : nullptr)
                button->SetHint(value);
            break;
        case TLangTarget::Message:
            *ViewerText(k.Name) = value;
            // The filter's first entry carries message 12.
            if (k.Key == 12 && MainForm)
                MainForm->BuildOpenFilter();
            break;
        case TLangTarget::Caption:
            if (form)
                form->setWindowTitle(QStr(value));
            break;
        case TLangTarget::Control:
            if (form) {
                SetControlText(form, k.Name, value);
                for (const auto& [name, width] : FixedWidthLabels)
                    if (std::string_view(name) == k.Name)
                        SetLabelWidth(form, name, width);
            }
            break;
        case TLangTarget::TreeNode:
            if (auto* tree = form ? form->findChild<QTreeWidget*>("TreeView") : nullptr)
                tree->addTopLevelItem(new QTreeWidgetItem(QStringList { QStr(value) }));
            break;
        case TLangTarget::Variable:
            *ViewerText(k.Name) = value;
            if (std::string_view(k.Name) == "OcxUsedText" && form) {
                SetControlText(form, "lbOCXver", OcxRegisteredText + " " + FlashVersionToStr(InstalledFlashVersion));
                SetControlText(form, "lbCurOCXVer", OcxUsedText + " " + FlashVersionToStr(EmbeddedFlashVersion));
            }
            break;
        case TLangTarget::ComboItem:
            // The item texts change in place and the selection survives the change of language.
            if (auto* combo = form ? form->findChild<QComboBox*>(k.Name) : nullptr) {
                if (keptComboIndex == -1)
                    keptComboIndex = combo->currentIndex();
                if (k.Index < combo->count())
                    combo->setItemText(k.Index, QStr(value));
                combo->setCurrentIndex(keptComboIndex);
            }
            break;
        case TLangTarget::ProductLine: {
            std::string line = value + " " + AppVersion;
            if (line == std::string(" ") + AppVersion)
                line = std::string("Kestrom Viewer version ") + AppVersion;
            if (form)
                SetControlText(form, k.Name, line);
            break;
        }
        }
    }
}

// The locale of a language named by its English or its own name ("Russian", "Русский"); C for a name Qt does not
// know.
QLocale LocaleOfLanguage(const std::string& name)
{
    const QString wanted = QStr(name).trimmed();
    for (int l = QLocale::AnyLanguage + 1; l <= QLocale::LastLanguage; ++l) {
        const auto language = QLocale::Language(l);
        const QLocale locale(language);
        if (locale.language() != language)
            continue; // a language without locale data
        if (QLocale::languageToString(language).compare(wanted, Qt::CaseInsensitive) == 0
            || locale.nativeLanguageName().compare(wanted, Qt::CaseInsensitive) == 0)
            return locale;
    }
    return QLocale::c();
}

// Qt's translation of its own texts in use; none for English, in which Qt writes them.
QPointer<QTranslator> QtTranslation;

// Qt's dialogs and standard buttons speak the language the file names, when Qt has a translation for it.
void ApplyQtLanguage(const std::string& fileName)
{
    if (!QCoreApplication::instance())
        return;
    std::string name;
    ReadLangString(fileName, "Info", "Lang", name, "");
    const QLocale locale = LocaleOfLanguage(name);
    auto* next = new QTranslator(QCoreApplication::instance());
    const bool found = locale.language() != QLocale::C && locale.language() != QLocale::English
        && next->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (QtTranslation) {
        QCoreApplication::removeTranslator(QtTranslation);
        delete QtTranslation;
    }
    if (found) {
        QtTranslation = next;
        QCoreApplication::installTranslator(next);
    } else {
        delete next;
    }
}

void ApplyDialog(QWidget* form, const std::string& fileName, const char* section)
{
    if (!form)
        return;
    ApplySection(form, fileName, section);
    FitTextControls(form);
}

} // namespace

bool SetControlText(QWidget* form, const char* name, const std::string& text)
{
    QWidget* w = form->findChild<QWidget*>(name);
    if (!w)
        return false;
    const QString t = QStr(text);
    if (auto* label = qobject_cast<TLabel*>(w)) {
        label->SetCaption(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setTextFormat(Qt::PlainText);
        label->setText(t);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(t);
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        box->setTitle(t);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // A labelled edit: the label whose buddy is the edit.
        for (QLabel* label : form->findChildren<QLabel*>())
            if (label->buddy() == edit) {
                if (auto* own = qobject_cast<TLabel*>(label)) {
                    own->SetCaption(text);
                } else {
                    label->setTextFormat(Qt::PlainText);
                    label->setText(t);
                }
            }
    } else if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
               stack && qobject_cast<QTabWidget*>(stack->parentWidget())) {
        auto* tabs = static_cast<QTabWidget*>(stack->parentWidget());
        tabs->setTabText(tabs->indexOf(w), t);
    } else if (auto* label = w->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A labelled edit made of a panel holding its label and its edit.
        label->setTextFormat(Qt::PlainText);
        label->setText(t);
    } else {
        return false;
    }
    return true;
}

void SaveLanguageChoice(const std::string& fileName)
{
    Language = fileName;
    try {
        TRegistry reg(RegistryRoot);
        if (reg.OpenKey(RegistryPath, true))
            reg.WriteString("Language", fileName);
    } catch (const std::exception&) {
        // The choice stays in effect for this run; a store that cannot be written is not worth a message here.
    }
}

void ApplyMainLanguage(const std::string& fileName)
{
    ApplyQtLanguage(fileName);
    ApplySection(MainForm, fileName, "Main");
    ApplySection(MainForm, fileName, "Messages");
}

void ApplySettingsLanguage(const std::string& fileName)
{
    QWidget* form = SettingsForm;
    if (!form)
        return;
    auto* tree = form->findChild<QTreeWidget*>("TreeView");
    if (tree)
        tree->clear();
    for (const char* section :
        { "Settings", "SetType", "SetFileType", "SetLang", "SetImages", "SetFlash", "SetWall", "SetHot", "SetAbout" })
        ApplySection(form, fileName, section);
    if (tree) {
        // The page on show stays on show until the user picks a node.
        tree->clearSelection();
        tree->setCurrentIndex(QModelIndex());
    }

    // The texts of the layout's widths may be longer in this language, the grids' too; centring goes by the widths
    // that result.
    SettingsForm->ShowGridTexts();
    FitTextControls(form);
    if (auto* about = form->findChild<QWidget*>("GroupBoxAbout"))
        for (const char* name : CentredAboutLabels)
            if (auto* label = form->findChild<QWidget*>(name))
                label->move((about->width() - label->width()) / 2, label->y());

    for (const auto& [box, title] : PageTitles)
        if (auto* page = form->findChild<QWidget*>(box); page && !page->isHidden())
            SetControlText(form, "NameSettingLabel", *ViewerText(title));
}

void ApplyRenameLanguage(const std::string& fileName)
{
    ApplyDialog(RenameFileForm, fileName, "Rename");
}

void ApplyQualityLanguage(const std::string& fileName)
{
    ApplyDialog(ChangeQualityForm, fileName, "Quality");
}

void ApplyInfoLanguage(const std::string& fileName)
{
    ApplyDialog(InfoForm, fileName, "Information");
}

void ApplySaveOptionsLanguage(const std::string& fileName)
{
    ApplyDialog(SaveOptionsForm, fileName, "SaveOptions");
}
