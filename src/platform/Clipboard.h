#pragma once

// The system clipboard as a service, so that the codecs and the commands stay free of any window system. The
// application installs the window system's clipboard at start (kv_platform_qt); a program without one (tools,
// codec tests) gets a clipboard in memory.
//
// A format is named by its MIME type ("text/uri-list", "image/gif"); CF_BITMAP names the picture format, which
// carries a bitmap instead of bytes.

#include "Graphics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline const std::string CF_BITMAP = "application/x-kestrom-bitmap";

// What goes on the clipboard at once: bytes under MIME types and at most one picture.
struct TClipboardContents {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Formats;
    std::shared_ptr<const TBitmap> Bitmap;

    // Adds or replaces the bytes of one format.
    void SetData(const std::string& format, std::vector<uint8_t> data);
    // A 24-bit copy of the bitmap becomes the picture.
    void SetBitmap(const TBitmap& bitmap);
};

class IClipboardService {
public:
    virtual ~IClipboardService() = default;
    virtual bool HasFormat(const std::string& format) = 0;
    // The bytes held under a MIME type; false when the clipboard holds none.
    virtual bool GetData(const std::string& format, std::vector<uint8_t>& data) = 0;
    // The picture held in the bitmap format, at 24 bits per pixel; false when there is none.
    virtual bool GetBitmap(TBitmap& bitmap) = 0;
    // Replaces everything the clipboard holds.
    virtual void SetContents(const TClipboardContents& contents) = 0;
};

// A clipboard that lives in the process: the stand-in where no window system is installed.
class TMemoryClipboard : public IClipboardService {
public:
    bool HasFormat(const std::string& format) override;
    bool GetData(const std::string& format, std::vector<uint8_t>& data) override;
    bool GetBitmap(TBitmap& bitmap) override;
    void SetContents(const TClipboardContents& contents) override;

private:
    TClipboardContents FContents;
};

// Loads a picture kept on the clipboard in its own file format (through LoadFromStream) or in the picture format
// (through a bitmap and Assign). False for any other format, or when the clipboard holds nothing under it: the
// caller raises its own error.
bool LoadPictureFromClipboard(
    TGraphic& graphic, const std::string& format, const std::string& ownFormat, IClipboardService& clipboard);

// The program's clipboard.
IClipboardService& Clipboard();
// Installs the clipboard (nullptr goes back to the one in memory) and returns the one installed before. The
// caller keeps ownership and uninstalls it before it goes.
IClipboardService* SetClipboardService(IClipboardService* service);
