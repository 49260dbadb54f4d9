// The picture writers of SaveAndLoadFunctions: one per output kind, chosen by the file name's extension.

#include "SaveAndLoadFunctions.h"

#include "ChangeQuality.h"
#include "Classes.h"
#include "Jpeg.h"
#include "KvApplication.h"
#include "Main_Form.h"
#include "Metafile.h"
#include "PngCodec.h"
#include "SaveRules.h"
#include "SysUtils.h"
#include "TiffWriter.h"
#include "WBMPImage.h"

#include <QCheckBox>
#include <QSlider>

namespace {

// The designed values of the quality window, for a run that has none.
constexpr int kDefaultJpegQuality = 100;
constexpr int kDefaultPngLevel = 9;

} // namespace

// Throws EInvalidGraphic, naming the extension, when WriterFor finds no writer for the file name;
// SaveImageAs calls it first, so an unknown extension fails before any writing starts.
void EnsureWriterFor(const std::string& FileName)
{
    if (WriterFor(FileName) == TWriterKind::None)
        throw EInvalidGraphic("No picture type is written under the extension \"" + ExtractFileExt(FileName) + "\"");
}

void SaveImageAs(TBitmap& Bitmap, const std::string& FileName)
{
    EnsureWriterFor(FileName);
    // ChangeQualityForm may be null when the run has no quality window; then JPEG uses quality 100
    // without grayscale and PNG uses level 9 without interlacing.
    TChangeQualityForm* quality = ChangeQualityForm;
    switch (WriterFor(FileName)) {
    case TWriterKind::Bmp:
        return SaveBitmapAsBmp(Bitmap, FileName);
    case TWriterKind::Jpeg:
        // The grayscale box and the quality slider are read at save time, so a slider at 75 gives
        // a JPEG compressed at quality 75.
        return SaveBitmapAsJpeg(Bitmap, FileName, quality && quality->GrayscaleCheckBox->isChecked(),
            quality ? quality->JpegQualityTrackBar->value() : kDefaultJpegQuality);
    case TWriterKind::Tiff:
        return SaveBitmapAsTiff(Bitmap, FileName);
    case TWriterKind::Emf:
        return SaveBitmapAsEmf(Bitmap, FileName);
    case TWriterKind::Png:
        return SaveBitmapAsPng(Bitmap, FileName, quality ? quality->PNGTrackBar->value() : kDefaultPngLevel,
            quality && quality->InterlacedCheckBox->isChecked());
    case TWriterKind::Html:
        return SaveBitmapAsHtml(Bitmap, FileName, MsgImageTooBig);
    case TWriterKind::Wbmp:
        return SaveBitmapAsWbmp(Bitmap, FileName);
    case TWriterKind::None:
        return;
    }
}

void SaveBitmapAsBmp(TBitmap& Bitmap, const std::string& FileName)
{
    Bitmap.SaveToFile(FileName);
}

void SaveBitmapAsJpeg(TBitmap& Bitmap, const std::string& FileName, bool Grayscale, int Quality)
{
    TJPEGImage jpeg;
    jpeg.SetGrayscale(Grayscale);
    // Grayscale is set before the bitmap is assigned, and quality before Compress, so the
    // compressed data written out reflects both settings.
    jpeg.Assign(&Bitmap);
    jpeg.SetCompressionQuality(Quality);
    jpeg.Compress();
    jpeg.SaveToFile(FileName);
}

void SaveBitmapAsTiff(TBitmap& Bitmap, const std::string& FileName)
{
    WriteTiffToFile(FileName, Bitmap);
}

void SaveBitmapAsEmf(TBitmap& Bitmap, const std::string& FileName)
{
    TMetafile metafile;
    // The metafile gets the bitmap's size before recording, so the drawing at 0,0 fills it
    // exactly.
    metafile.SetHeight(Bitmap.Height());
    metafile.SetWidth(Bitmap.Width());
    {
        // The recording ends when the canvas goes.
        TMetafileCanvas canvas(metafile, nullptr);
        canvas.Draw(0, 0, &Bitmap);
    }
    metafile.SaveToFile(FileName);
}

void SaveBitmapAsPng(TBitmap& Bitmap, const std::string& FileName, int Level, bool Interlace)
{
    TPngPicture png;
    png.Assign(&Bitmap);
    // The slider value (or the default 9) goes through PngLevelFor before it is narrowed to the
    // codec's byte-sized level.
    png.CompressionLevel = uint8_t(PngLevelFor(Level));
    png.InterlaceMethod = Interlace ? ilAdam7 : ilNone;
    png.Filters = rfAll;
    png.SaveToFile(FileName);
}

void SaveBitmapAsWbmp(TBitmap& Bitmap, const std::string& FileName)
{
    TWBMPImage wbmp;
    wbmp.Assign(&Bitmap);
    wbmp.SaveToFile(FileName);
}

void SaveBitmapAsHtml(TBitmap& Bitmap, const std::string& FileName, const std::string& TooBigText)
{
    // A picture too big for a page gets only an information box: nothing is written and no
    // exception is thrown, so the caller cannot tell this from a save.
    if (!HtmlSizeAccepted(Bitmap.Width(), Bitmap.Height())) {
        ApplicationMessageBox(TooBigText, ProgramTitle, TMessageKind::Information);
        return;
    }
    // The whole page is built before SaveFileAtomically is called, and its bytes are then written
    // through the stream callback.
    const std::string page = HtmlPage(Bitmap);
    SaveFileAtomically(FileName, [&](TStream& out) { out.WriteBuffer(page.data(), int64_t(page.size())); });
}
