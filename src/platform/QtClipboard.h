#pragma once

// The window system's clipboard behind the clipboard service, through QClipboard. Needs a QGuiApplication; the
// application installs one of these for its run (SetClipboardService).

#include "Clipboard.h"

class TQtClipboard : public IClipboardService {
public:
    bool HasFormat(const std::string& format) override;
    bool GetData(const std::string& format, std::vector<uint8_t>& data) override;
    bool GetBitmap(TBitmap& bitmap) override;
    void SetContents(const TClipboardContents& contents) override;
};
