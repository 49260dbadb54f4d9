/*
 * Creates named children on a dialog for the controls a language section names, and reads back
 * every text the language appliers can set, so whole windows can be compared as maps.
 * AddStandInControls runs before any applier, TextOf reads one control according to its kind, and
 * SnapshotSection walks a section's keys and uses each key's target to decide where the shown text
 * lives.
 */
#pragma once

// Stand-in dialogs carrying the controls the text appliers look for, and one snapshot of every text the
// appliers set, keyed "Section/Key/Name".

#include "LangTables.h"
#include "Main_Form.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <string>

namespace kvtest {

using TTextSnapshot = std::map<std::string, std::string>;

// Adds to the dialog one child per control that the section's keys name, of the kind its name says.
inline void AddStandInControls(QDialog& dialog, const char* section)
{
    // One tab widget is made the first time it is needed and then shared by every TabSheet key of
    // the section, so all those pages land in it.
    QTabWidget* tabs = nullptr;
    for (const TLangKey& k : LangKeys(section)) {
        // Hints, messages, captions and tree nodes are read from other places, so they get no
        // child.
        if (k.Target != TLangTarget::Control && k.Target != TLangTarget::ProductLine
            && k.Target != TLangTarget::ComboItem)
            continue;
        const QString name = k.Name;
        // A name that is already present, whether from the dialog itself or an earlier section, is
        // left alone. Calling this once per section on one dialog therefore adds each name only
        // once.
        if (dialog.findChild<QWidget*>(name))
            continue;
        QWidget* w;
        // Order matters here. An Edit suffix wins over every later rule, and a name such as
        // GroupBoxButton matches the group-box test before the button test, so it becomes a
        // QGroupBox.
        if (name.endsWith("Edit")) {
            auto* edit = new QLineEdit(&dialog);
            // The edit's shown text lives in a buddy label, which TextOf finds through buddy().
            auto* label = new QLabel(&dialog);
            label->setBuddy(edit);
            w = edit;
        } else if (name.startsWith("TabSheet")) {
            if (!tabs)
                tabs = new QTabWidget(&dialog);
            w = new QWidget;
            tabs->addTab(w, "Russian caption");
        } else if (name.endsWith("ComboBox")) {
            auto* combo = new QComboBox(&dialog);
            // Six items are added so that ComboItem keys with an index up to 5 have an entry to
            // read.
            for (int i = 0; i < 6; ++i)
                combo->addItem(QString("item %1").arg(i));
            w = combo;
        } else if (name.contains("GroupBox")) {
            w = new QGroupBox(&dialog);
        } else if (name.endsWith("Button") || name.contains("CheckBox") || name.startsWith("Button")
            || name.contains("RadioButton")) {
            // Check boxes and radio buttons become push buttons, because TextOf reads all of them
            // as QAbstractButton.
            w = new QPushButton(&dialog);
        } else {
            w = new QLabel(&dialog);
        }
        w->setObjectName(name);
    }
}

// Returns a control's shown text according to its kind, or a marker string when the name is absent
// or the kind is unknown. QLabel is tried before QAbstractButton and QGroupBox. A line edit yields
// its buddy label's text, and any other widget is looked up as a tab page and yields its tab
// caption.
inline std::string TextOf(QWidget* form, const char* name)
{
    QWidget* w = form->findChild<QWidget*>(name);
    if (!w)
        return "<missing>";
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        for (QLabel* label : form->findChildren<QLabel*>())
            if (label->buddy() == edit)
                return label->text().toStdString();
        return "<no label>";
    }
    for (auto* tabs : form->findChildren<QTabWidget*>())
        if (int i = tabs->indexOf(w); i >= 0)
            return tabs->tabText(i).toStdString();
    return "<unknown kind>";
}

// The texts of one section as the windows show them.
inline void SnapshotSection(TTextSnapshot& shot, QWidget* form, const char* section)
{
    // These are the settings pages in tree order, and a section's position here is the tree node
    // whose text it reads: SetLang gives node 2. Any other section gives 8, which is past the
    // eight nodes, so its TreeNode keys read "<no node>".
    static constexpr const char* pages[]
        = { "SetType", "SetFileType", "SetLang", "SetImages", "SetFlash", "SetWall", "SetHot", "SetAbout" };
    int node = 0;
    while (node < 8 && std::string(pages[node]) != section)
        ++node;
    for (const TLangKey& k : LangKeys(section)) {
        // Ids look like Messages/15/MsgNothingIsOpen, so one map can hold every section without
        // clashes.
        std::string id = std::string(section) + "/" + std::to_string(k.Key) + "/" + k.Name;
        std::string& text = shot[id];
        switch (k.Target) {
        case TLangTarget::Hint:
            text = form->findChild<QWidget*>(k.Name)->toolTip().toStdString();
            break;
        case TLangTarget::Message:
        case TLangTarget::Variable:
            text = *ViewerText(k.Name);
            break;
        case TLangTarget::Caption:
            text = form->windowTitle().toStdString();
            break;
        case TLangTarget::Control:
        case TLangTarget::ProductLine:
            text = TextOf(form, k.Name);
            break;
        case TLangTarget::TreeNode: {
            auto* tree = form->findChild<QTreeWidget*>("TreeView");
            text = tree && node < tree->topLevelItemCount() ? tree->topLevelItem(node)->text(0).toStdString()
                                                            : "<no node>";
            break;
        }
        case TLangTarget::ComboItem:
            // k.Index picks which combo entry is read.
            text = form->findChild<QComboBox*>(k.Name)->itemText(k.Index).toStdString();
            break;
        }
    }
}

} // namespace kvtest
