#pragma once

// The text appliers: each reads its sections of a language file afresh and writes the texts into its window
// and into the viewer's text variables. Controls are found by name; a window or control that is missing is
// skipped, so the appliers work whatever dialogs exist.

#include <string>

class QWidget;

// Makes the file the language in use: the variable Language and the stored value (a failed write is ignored).
void SaveLanguageChoice(const std::string& fileName);
// Button hints and the message texts; the open-dialog filter is rebuilt right after message 12. Qt's own texts
// (standard buttons, file dialogs) follow the language of the file where Qt has a translation for it.
void ApplyMainLanguage(const std::string& fileName);
void ApplySettingsLanguage(const std::string& fileName);
void ApplyRenameLanguage(const std::string& fileName);
void ApplyQualityLanguage(const std::string& fileName);
void ApplyInfoLanguage(const std::string& fileName);
void ApplySaveOptionsLanguage(const std::string& fileName);

// Sets the text of the form's child of that name as its kind shows text: a label or button its text, a group box
// its title, a tab page its tab title, a labelled edit its label. False when there is no such child.
bool SetControlText(QWidget* form, const char* name, const std::string& text);
