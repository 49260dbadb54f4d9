#include "SetSkinModule.h"

#include "Exceptions.h"
#include "KvApplication.h"
#include "Main_Form.h"
#include "PlayerRules.h"
#include "Registry.h"
#include "SysUtils.h"
#include "Unzipper.h"

#include <array>
#include <dirent.h>
#include <memory>

namespace {
// Column of each button in the built-in strip, buttons in the skin table's order (column 9 is unused).
constexpr std::array<int, 16> DefaultSkinColumn { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16 };
// The loader serves the pause button before the play button.
constexpr std::array<int, 16> DefaultSkinOrder { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 13, 15 };

void SetBarColors(TGradientProgressBar* bar, const TColor* colors)
{
    bar->ColorBorder = colors[0];
    bar->BackColorFace = colors[1];
    bar->BackColorGrad = colors[2];
    bar->ForeColorFace = colors[3];
    bar->ForeColorGrad = colors[4];
    bar->ColorsChanged();
}

std::array<TPanel*, 6> InfoAndButtonPanels(TMainForm* form)
{
    return { form->ButtonsPanel, form->InfoPanel, form->FileNamePanel, form->FileNumberPanel, form->ImageSizePanel,
        form->LoadPanel };
}

// Both loaders end here.
void FinishLayout(TMainForm* form)
{
    form->LayoutToolButtons();
    form->LayoutWindowButtons();
    form->LayoutPlayerButtons();
    form->ProgressBarFrame->move(
        form->ProgressBarFrame->x(), (form->NavButtonPanel->height() - form->ProgressBarFrame->height()) / 2);
    form->CurrentFrameLabel->move(
        form->CurrentFrameLabel->x(), (form->NavButtonPanel->height() - form->CurrentFrameLabel->height()) / 2);
    // The counter stays readable on whatever colour the skin gives the row (the window's own face without one).
    TPanel* row = form->NavButtonPanel;
    form->CurrentFrameLabel->SetFontColor(
        FrameCounterColor(ColorToRGB(row->ParentBackground() ? clBtnFace : row->Color())));
}

// The unpacked member whose name equals Name without case; "" when there is none.
std::string FindMember(const std::string& folder, const std::string& name)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return "";
    while (dirent* e = readdir(dir.get()))
        if (SameText(e->d_name, name) && FileExists(folder + e->d_name))
            return folder + e->d_name;
    return "";
}

// Loads Buttons.bmp and checks SkinInfo.txt against it. False when the buttons are wrong; a bitmap that cannot
// be loaded, or a number that is not one, raises.
bool CheckSkin(const std::string& bmpFile, const std::string& infoFile, TBitmap& sheet, TSkin& skin)
{
    int width = 0, height = 0;
    if (!ReadBmpHeaderSize(bmpFile, width, height))
        throw EInvalidGraphic("Bitmap image is not valid");
    if (width > MaxSkinBitmapSide || height > MaxSkinBitmapSide)
        throw EInvalidGraphic("Bitmap image is too large");
    sheet.LoadFromFile(bmpFile);
    return ReadSkinInfo(infoFile, sheet.Width(), sheet.Height(), skin);
}

void ApplySkin(TMainForm* form, const TBitmap& sheet, const TSkin& skin)
{
    form->SkinImage.Assign(&sheet);
    auto buttons = form->SkinButtons();
    for (size_t k = 0; k < buttons.size(); ++k) {
        LoadSkinButtonImage(skin.Buttons[3 * k], *buttons[k], bsNormal);
        LoadSkinButtonImage(skin.Buttons[3 * k + 1], *buttons[k], bsDown);
        LoadSkinButtonImage(skin.Buttons[3 * k + 2], *buttons[k], bsUp);
        buttons[k]->update();
    }
    form->ButtonsPanel->SetHeight(skin.ButtonsPanelHeight);
    for (TPanel* p : InfoAndButtonPanels(form)) {
        p->SetParentBackground(skin.ButtonsPanelColor.Win);
        p->SetColor(skin.ButtonsPanelColor.Win ? clBtnFace : skin.ButtonsPanelColor.Color);
    }
    form->NavButtonPanel->SetHeight(skin.FlashPanelHeight);
    // A colour leaves the player row drawing over its parent when an earlier skin set that.
    if (skin.FlashPanelColor.Win) {
        form->NavButtonPanel->SetParentBackground(true);
        form->NavButtonPanel->SetColor(clBtnFace);
    } else {
        form->NavButtonPanel->SetColor(skin.FlashPanelColor.Color);
    }
    BetweenWidth = skin.BetweenWidth;
    SetBarColors(form->ProgressBarFrame, skin.BarColors.data());
    SetBarColors(form->ProgressBar, skin.BarColors.data() + 5);
    FinishLayout(form);
}
} // namespace

bool ShellCopyFile(const std::string& source, const std::string& dest)
{
    return CopyFileReplacing(source, dest);
}

bool UnzipSkin(const std::string& archiveFile, const std::string& destFolder)
{
    try {
        TUnZipper unzipper;
        unzipper.BaseDirectory = destFolder;
        unzipper.FileName = archiveFile;
        unzipper.UnZipAllFiles();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void LoadSkinButtonImage(const TSkinRect& rect, TSkinButton& button, TSkinButtonState state)
{
    TBitmap cell(rect.W, rect.H, pf24bit);
    BitBlt(cell, 0, 0, rect.W, rect.H, MainForm->SkinImage, rect.X, rect.Y, SRCCOPY);
    button.resize(rect.W, rect.H);
    TBitmap& image = state == bsNormal ? button.BMPNormal() : state == bsDown ? button.BMPDown() : button.BMPUp();
    image.Assign(&cell);
}

void LoadDefaultSkin()
{
    TMainForm* form = MainForm;
    if (!form)
        return;
    CurrentSkin = "Default";
    auto buttons = form->SkinButtons();
    TBitmap cell(DefaultSkinCellWidth, DefaultSkinCellHeight, pf24bit);
    for (int k : DefaultSkinOrder) {
        TSkinButton* button = buttons[size_t(k)];
        int x = DefaultSkinCellWidth * DefaultSkinColumn[size_t(k)];
        TBitmap* images[3] = { &button->BMPNormal(), &button->BMPDown(), &button->BMPUp() };
        for (int row = 0; row < 3; ++row) {
            // A strip that failed to load leaves black cells rather than stale images.
            cell.Canvas().Brush.Color = clBlack;
            cell.Canvas().FillRect(Rect(0, 0, DefaultSkinCellWidth, DefaultSkinCellHeight));
            BitBlt(cell, 0, 0, DefaultSkinCellWidth, DefaultSkinCellHeight, form->DefaultSkinImage, x,
                DefaultSkinCellHeight * row, SRCCOPY);
            images[row]->Assign(&cell);
        }
        button->update();
    }

    form->ButtonsPanel->SetHeight(20);
    for (TPanel* p : InfoAndButtonPanels(form)) {
        p->SetParentBackground(false);
        p->SetColor(clGray);
    }
    form->NavButtonPanel->SetHeight(20);
    form->NavButtonPanel->SetParentBackground(false);
    form->NavButtonPanel->SetColor(clGray);
    BetweenWidth = 3;
    SetBarColors(form->ProgressBarFrame, FallbackBarColors);
    SetBarColors(form->ProgressBar, FallbackBarColors);
    FinishLayout(form);

    TRegistry reg(RegistryRoot);
    if (reg.OpenKey(RegistryPath, true))
        reg.DeleteValue("Skin");
}

void LoadSkin(const std::string& skinFile)
{
    TMainForm* form = MainForm;
    if (!form || !FileExists(skinFile))
        return;
    CurrentSkin = skinFile;
    const std::string temp = SkinsDir + "Temp/";
    ForceDirectories(UserDataDir());
    ForceDirectories(SkinsDir);
    ForceDirectories(temp);
    // An installed skin is not copied onto itself; the given file is the one unpacked either way.
    const std::string installed = SkinsDir + ExtractFileName(skinFile);
    if (skinFile != installed)
        ShellCopyFile(skinFile, installed);
    if (!UnzipSkin(skinFile, temp)) {
        ShowMessage(SkinUnpackErrorText);
        LoadDefaultSkin();
        return;
    }
    const std::string bmpFile = FindMember(temp, "Buttons.bmp");
    const std::string infoFile = FindMember(temp, "SkinInfo.txt");
    if (bmpFile.empty() || infoFile.empty()) {
        ShowMessage(SkinStructureErrorText);
        LoadDefaultSkin();
        return;
    }
    TBitmap sheet;
    TSkin skin;
    try {
        if (!CheckSkin(bmpFile, infoFile, sheet, skin)) {
            ShowMessage(SkinButtonsErrorText);
            LoadDefaultSkin();
            return;
        }
    } catch (...) {
        // Nothing of the broken skin is applied, and no later start tries it again; the caller still hears.
        LoadDefaultSkin();
        throw;
    }
    ApplySkin(form, sheet, skin);
    // The next start can only load a copy that exists.
    if (FileExists(installed)) {
        TRegistry reg(RegistryRoot);
        if (reg.OpenKey(RegistryPath, true))
            reg.WriteString("Skin", installed);
    }
}
