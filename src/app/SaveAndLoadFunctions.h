#pragma once

// The open-fit-show routines: each loads CurrentFile with its format's picture class, records the original
// size, fits it to the scroll box by the current scale mode and puts the result into the picture view.
// They work on the viewer's unit variables and raise the picture class's exception on a failed load.

#include "FitRules.h"
#include "Graphics.h"
#include "Types.h"

#include <string>

// Switches painting of the view and the box off while their bounds and bitmap change; on again at the end.
class TRedrawLock {
public:
    TRedrawLock();
    ~TRedrawLock();
    TRedrawLock(const TRedrawLock&) = delete;
    TRedrawLock& operator=(const TRedrawLock&) = delete;
};

// The fit size of a width x height picture in the scroll box, by ImageScale (ImageScaleFullScr in full screen).
TFitSize CalcFitSize(int Width, int Height);
// The top-left that centres a width x height view in the scroll box; scrolls the box back to its origin.
TPoint CalcImageOrigin(int Width, int Height);

void ShowBmpFile();
void ShowJpegFile();
void ShowGifFile();
void ShowMetafileFile();
void ShowIconFile();
void ShowPsdFile();
void ShowPngFile();
void ShowTargaFile();
void ShowTiffFile();
void ShowPddFile();
void ShowPspFile();
void ShowPcxFile();
void ShowSgiFile();
void ShowCutFile();
void ShowPpmFile();
void ShowWbmpFile();

// Stops and frees the GIF being shown, if any.
void FreeAnimatedGif();

// Loads CurrentFile at its own size into the caller's bitmap, by its upper-case extension; an extension no loader
// takes leaves the bitmap as it was (callers treat an empty bitmap as nothing to do). StopAnimation stops the
// animation of the shown GIF when the file is an animated GIF, so that the view no longer follows its frames.
// A load error reaches the caller with the bitmap unchanged.
void LoadCurrentFileToBitmap(TBitmap& Bitmap, bool StopAnimation);

// ---- picture writers ----

// Writes the bitmap by the file name's upper-case extension (.BMP, .JPG/.JPEG/.JPE, .TIF/.TIFF, .EMF, .PNG, .HTML,
// .WBMP). The JPEG and PNG options come from the quality window. Every file goes through a temporary that replaces
// the target only when complete, so a failure never truncates the old file. An extension without a writer, or a
// writer not in this build, raises before anything is touched (EnsureWriterFor).
void SaveImageAs(TBitmap& Bitmap, const std::string& FileName);
void EnsureWriterFor(const std::string& FileName);

void SaveBitmapAsBmp(TBitmap& Bitmap, const std::string& FileName);
void SaveBitmapAsJpeg(TBitmap& Bitmap, const std::string& FileName, bool Grayscale, int Quality);
void SaveBitmapAsTiff(TBitmap& Bitmap, const std::string& FileName);
void SaveBitmapAsEmf(TBitmap& Bitmap, const std::string& FileName);
void SaveBitmapAsPng(TBitmap& Bitmap, const std::string& FileName, int Level, bool Interlace);
void SaveBitmapAsWbmp(TBitmap& Bitmap, const std::string& FileName);
// A picture over 640 x 480 shows TooBigText and writes nothing.
void SaveBitmapAsHtml(TBitmap& Bitmap, const std::string& FileName, const std::string& TooBigText);
