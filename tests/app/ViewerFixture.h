#pragma once

// A main window with its dialogs, shown offscreen, for the tests of the commands on the shown file. Message
// boxes, questions and modal dialogs are answered by the test (QtTestApp records the message boxes).

#include "Main_Form.h"
#include "QtTestApp.h"
#include "../rasterlib/RasterFixtures.h"
#include "TestSupport.h"

#include "ChangeQuality.h"
#include "KvApplication.h"
#include "RenameDialog.h"
#include "SaveOptions.h"
#include "Settings.h"

#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kvtest {

using Bytes = std::vector<uint8_t>;


// The colour of pixel (x, y) in every fixture: distinct across the picture, so that a shifted, flipped or
// scaled copy shows.
inline TColor FixtureColor(int x, int y)
{
    return TColor((x * 37 + y * 11) & 0xFF) | TColor((y * 53) & 0xFF) << 8 | TColor((x * 7 + 100) & 0xFF) << 16;
}

// A bottom-up 24-bit BMP of fixture pixels, written byte by byte.
inline Bytes MakeBmp(int w, int h)
{
    const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
    Bytes b { 'B', 'M' };
    Put32(b, 54 + rowBytes * uint32_t(h));
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h));
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i)
        Put32(b, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            TColor c = FixtureColor(x, y);
            b.push_back(uint8_t(c >> 16));
            b.push_back(uint8_t(c >> 8));
            b.push_back(uint8_t(c));
        }
        b.resize(b.size() + rowBytes - uint32_t(w) * 3);
    }
    return b;
}

// The fixture picture in the raster library's other formats: Photoshop (psd, PDD), Paint Shop Pro (psp, pspimage)
// and Dr. Halo CUT, whose colours come from CutPaletteFile as "pic.pal" beside it.
inline std::vector<std::pair<std::string, Bytes>> LayeredPictureFiles(int w, int h)
{
    rasterfix::PSDSpec psd;
    psd.Width = w;
    psd.Height = h;
    rasterfix::PSPSpec psp;
    psp.Width = w;
    psp.Height = h;
    psp.Layers.resize(1);
    for (int c = 0; c < 3; ++c) {
        Bytes plane;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                plane.push_back(uint8_t(FixtureColor(x, y) >> (8 * c)));
        psd.Data.insert(psd.Data.end(), plane.begin(), plane.end());
        rasterfix::PSPChannel channel;
        channel.ChannelType = uint16_t(c + 1);
        channel.Data = plane;
        psp.Layers[0].Channels.push_back(channel);
    }
    // Each pixel of the CUT picture has a palette entry of its own.
    std::vector<Bytes> cutRows;
    for (int y = 0; y < h; ++y) {
        Bytes row = { uint8_t(w) };
        for (int x = 0; x < w; ++x)
            row.push_back(uint8_t(y * w + x));
        row.push_back(0);
        cutRows.push_back(row);
    }
    return { { "pic.psd", rasterfix::PSDFile(psd) }, { "pic.PDD", rasterfix::PSDFile(psd) },
        { "pic.psp", rasterfix::PSPFile(psp) }, { "pic.pspimage", rasterfix::PSPFile(psp) },
        { "pic.cut", rasterfix::CUTFile(uint16_t(w), uint16_t(h), cutRows) } };
}

inline Bytes CutPaletteFile(int w, int h)
{
    std::vector<uint32_t> palette;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor c = FixtureColor(x, y);
            palette.push_back(uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
        }
    return rasterfix::PALFile(uint16_t(palette.size() - 1), palette);
}

struct AskedQuestion {
    std::string Text;
    TConfirmButtons Buttons;
};

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetViewerState();
        CommandLineArgs.clear();
        SetProgramDir(FProgramDir.Path());
        FForm = std::make_unique<TMainForm>();
        FForm->resize(640, 480);
        FForm->show();
        ImageScale = ImageScaleFullScr = 3;
        Filter1 = Filter2 = 1;
        FSettings = std::make_unique<TSettingsForm>();
        SettingsForm = FSettings.get();
        FRename = std::make_unique<TRenameFileForm>();
        RenameFileForm = FRename.get();
        FQuality = std::make_unique<TChangeQualityForm>();
        ChangeQualityForm = FQuality.get();
        FSaveOptions = std::make_unique<TSaveOptionsForm>();
        SaveOptionsForm = FSaveOptions.get();
        ClearMessages();
        SetConfirmHandler([this](const std::string& text, const std::string&, TConfirmButtons buttons) {
            Questions.push_back({ text, buttons });
            return Answer;
        });
        SetModalHandler([this](QDialog& dialog) {
            ModalDialogs.push_back(dialog.objectName().toStdString());
            return Modal ? Modal(dialog) : int(QDialog::Rejected);
        });
    }
    void TearDown() override
    {
        SetConfirmHandler(nullptr);
        SetModalHandler(nullptr);
        FForm.reset();
        SettingsForm = nullptr;
        RenameFileForm = nullptr;
        ChangeQualityForm = nullptr;
        SaveOptionsForm = nullptr;
        SetProgramDir("");
    }
    std::string Fixture(const std::string& name, const std::vector<uint8_t>& data)
    {
        std::string path = Dir.File(name);
        WriteFile(path, data);
        return path;
    }
    // Opens a file as the open dialog would: it becomes the current file and its folder the list.
    void Open(const std::string& path)
    {
        CurrentFile = path;
        FForm->ScanCurrentFolder();
        FForm->OpenFile(CurrentFile);
    }
    // The same for a file that must show.
    void OpenShown(const std::string& path)
    {
        Open(path);
        ASSERT_TRUE(FForm->FileIsShown()) << FForm->FileNameLabel->Caption();
    }

    ScopedSettingsStore FStore; // the window reads and writes a settings store of the test's own
    TempDir Dir;
    std::vector<AskedQuestion> Questions;
    bool Answer = true;
    std::vector<std::string> ModalDialogs;
    std::function<int(QDialog&)> Modal;
    TempDir FProgramDir;
    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<TSettingsForm> FSettings;
    std::unique_ptr<TRenameFileForm> FRename;
    std::unique_ptr<TChangeQualityForm> FQuality;
    std::unique_ptr<TSaveOptionsForm> FSaveOptions;
};

} // namespace kvtest
