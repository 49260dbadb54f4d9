// Program entry: the application object, the seven windows of the run and the message loop.
#include "AllFormats.h"
#include "BathRenameConvert.h"
#include "ChangeQuality.h"
#include "Info.h"
#include "KvApplication.h"
#include "Main_Form.h"
#include "QtClipboard.h"
#include "RenameDialog.h"
#include "SaveOptions.h"
#include "Settings.h"
#include "SysUtils.h"

#include <memory>

int main(int argc, char** argv)
{
    TKvApplication app(argc, argv);
    QApplication::setApplicationName(ProgramTitle);
    InitDecimalSeparator(); // the application object has taken the user's locale
    app.EndOnSignals();
    TRegistry::SetStoreReportHandler(ReportSettingsStore);
    RegisterAllFormats();
    TQtClipboard clipboard;
    SetClipboardService(&clipboard);
    for (int i = 1; i < argc; ++i)
        CommandLineArgs.push_back(argv[i]);

    int code = 0;
    {
        std::unique_ptr<TMainForm> mainForm;
        try {
            mainForm = std::make_unique<TMainForm>();
        } catch (const std::exception& e) {
            // The window reports a failed settings write itself and comes up; anything else that stops its creation
            // is shown, and the program ends.
            ShowException(e);
        }
        if (mainForm) {
            auto settingsForm = std::make_unique<TSettingsForm>();
            SettingsForm = settingsForm.get();
            auto infoForm = std::make_unique<TInfoForm>();
            InfoForm = infoForm.get();
            auto renameForm = std::make_unique<TRenameFileForm>();
            RenameFileForm = renameForm.get();
            auto qualityForm = std::make_unique<TChangeQualityForm>();
            ChangeQualityForm = qualityForm.get();
            auto batchForm = std::make_unique<TBathRenameConvertForm>();
            BathRenameConvertForm = batchForm.get();
            auto saveOptionsForm = std::make_unique<TSaveOptionsForm>();
            SaveOptionsForm = saveOptionsForm.get();

            // A termination request that came while a box was up, during the creation or the first show, ends the
            // program here: the main loop would not see it again.
            if (!TerminationRequested())
                mainForm->show();
            if (!TerminationRequested())
                code = app.exec();
            mainForm.reset(); // the main window's destruction writes the settings of this run
            SettingsForm = nullptr;
            InfoForm = nullptr;
            RenameFileForm = nullptr;
            ChangeQualityForm = nullptr;
            BathRenameConvertForm = nullptr;
            SaveOptionsForm = nullptr;
        }
    }
    SetClipboardService(nullptr);
    UnregisterAllFormats();
    return code;
}
