#include "SetSkinModule.h"

#include "Main_Form.h"
#include "Registry.h"
#include "SysUtils.h"

#include <array>

namespace {
// Column of each button in the built-in strip, buttons in the skin table's order (column 9 is unused).
constexpr std::array<int, 16> DefaultSkinColumn { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16 };
// The loader serves the pause button before the play button.
constexpr std::array<int, 16> DefaultSkinOrder { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 13, 15 };

bool IsUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

void SetBarColors(TGradientProgressBar* bar)
{
    bar->ColorBorder = FallbackBarColors[0];
    bar->BackColorFace = FallbackBarColors[1];
    bar->BackColorGrad = FallbackBarColors[2];
    bar->ForeColorFace = FallbackBarColors[3];
    bar->ForeColorGrad = FallbackBarColors[4];
    bar->ColorsChanged();
}
} // namespace

bool IsHexColorText(const std::string& text)
{
    if (text.size() < 7)
        return false;
    for (size_t i = 1; i < 7; ++i)
        if (!IsUpperHexDigit(text[i]))
            return false;
    return true;
}

int HexPairToInt(const std::string& text, int index)
{
    if (index < 1 || size_t(index) + 1 > text.size())
        throw EConvertError("'' is not a valid integer value");
    return StrToInt("$" + text.substr(size_t(index) - 1, 2));
}

bool HtmlColorToColor(const std::string& text, TColor& color)
{
    if (text.size() != 7 || text[0] != '#' || !IsHexColorText(text))
        return false;
    color = TColor((HexPairToInt(text, 6) << 16) | (HexPairToInt(text, 4) << 8) | HexPairToInt(text, 2));
    return true;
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
    for (TPanel* p : { form->ButtonsPanel, form->InfoPanel, form->FileNamePanel, form->FileNumberPanel,
             form->ImageSizePanel, form->LoadPanel }) {
        p->SetParentBackground(false);
        p->SetColor(clGray);
    }
    form->NavButtonPanel->SetHeight(20);
    form->NavButtonPanel->SetParentBackground(false);
    form->NavButtonPanel->SetColor(clGray);
    BetweenWidth = 3;
    SetBarColors(form->ProgressBarFrame);
    SetBarColors(form->ProgressBar);

    form->LayoutToolButtons();
    form->LayoutWindowButtons();
    form->LayoutPlayerButtons();
    form->ProgressBarFrame->move(
        form->ProgressBarFrame->x(), (form->NavButtonPanel->height() - form->ProgressBarFrame->height()) / 2);
    form->CurrentFrameLabel->move(
        form->CurrentFrameLabel->x(), (form->NavButtonPanel->height() - form->CurrentFrameLabel->height()) / 2);

    TRegistry reg(RegistryRoot);
    if (reg.OpenKey(RegistryPath, true))
        reg.DeleteValue("Skin");
}

void LoadSkin(const std::string& skinFile)
{
    if (!FileExists(skinFile))
        return;
    CurrentSkin = skinFile;
    // Until archives can be unpacked the buttons get the built-in images; the stored choice is kept.
    std::string keep = CurrentSkin;
    LoadDefaultSkin();
    CurrentSkin = keep;
    TRegistry reg(RegistryRoot);
    if (reg.OpenKey(RegistryPath, true))
        reg.WriteString("Skin", keep);
}
