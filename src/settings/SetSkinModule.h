#pragma once

#include "SkinButton.h"
#include "SkinRules.h"
#include "Types.h"

#include <string>

// Skins of the main window: installing skin archives and applying them or the built-in skin.

// Cell size and layout of the built-in 425 x 57 button strip: 17 columns, rows normal, down, up.
inline constexpr int DefaultSkinCellWidth = 25;
inline constexpr int DefaultSkinCellHeight = 19;
inline constexpr int DefaultSkinColumns = 17;

// The loader's messages; they are fixed Russian texts, not language-file texts.
inline constexpr const char* SkinUnpackErrorText = "Ошибка при распаковке скина";
inline constexpr const char* SkinStructureErrorText = "Файл скина имеет неверную структуру";
inline constexpr const char* SkinButtonsErrorText = "Ошибка при установке кнопок\r\nУстанавливаю скин по умолчанию";

// Copies Source over Dest through a temporary file; true when the copy is complete.
bool ShellCopyFile(const std::string& source, const std::string& dest);
// Extracts every member of the archive into the folder, safely (TUnZipper); false on any error.
bool UnzipSkin(const std::string& archiveFile, const std::string& destFolder);
// Cuts the rectangle out of the main window's SkinImage into the button's image of that state and gives the
// button the rectangle's size.
void LoadSkinButtonImage(const TSkinRect& rect, TSkinButton& button, TSkinButtonState state);

// Applies the built-in skin to the main window and forgets the stored skin.
void LoadDefaultSkin();
// Installs and applies a skin archive: copied into SkinsDir, unpacked into SkinsDir/Temp, checked whole, then
// applied in one go and stored as the skin of the next start. A broken skin gives its message (or raises the
// platform's error for a bad bitmap or number, after the built-in skin has been applied).
void LoadSkin(const std::string& skinFile);
