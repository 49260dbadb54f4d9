#include "SaveAndLoadFunctions.h"

#include "Exceptions.h"
#include "GifCodec.h"
#include "Graphics.h"
#include "Icon.h"
#include "Jpeg.h"
#include "KvApplication.h"
#include "Main_Form.h"
#include "Metafile.h"
#include "PngCodec.h"
#include "RasterFormats.h"
#include "Resize.h"

#include <memory>

namespace {

// The readers of these formats come with the second half of the raster library; until then their files are refused.
[[noreturn]] void NotAvailable(const char* format)
{
    throw EInvalidGraphic(std::string(format) + " pictures are not available in this build");
}

// Switches painting of the view and the box off while their bounds and bitmap change; on again at the end.
class TRedrawLock {
public:
    TRedrawLock()
    {
        ImageView->setUpdatesEnabled(false);
        MainForm->ScrollBox->setUpdatesEnabled(false);
    }
    ~TRedrawLock()
    {
        ImageView->setUpdatesEnabled(true);
        MainForm->ScrollBox->setUpdatesEnabled(true);
        MainForm->ScrollBox->update();
        ImageView->update();
    }
    TRedrawLock(const TRedrawLock&) = delete;
    TRedrawLock& operator=(const TRedrawLock&) = delete;
};

void PlaceView(const TFitSize& fit)
{
    TPoint origin = CalcImageOrigin(fit.Width, fit.Height);
    ImageView->setGeometry(origin.X, origin.Y, fit.Width, fit.Height);
}

void FillInternalBitmap()
{
    TCanvas& canvas = ImageView->FInternalBMP->Canvas();
    canvas.FillRect(canvas.ClipRect());
}

void ResampleIntoView(TBitmap& source, const TFitSize& fit, bool fillFirst)
{
    TBitmap target(fit.Width, fit.Height, pf24bit);
    ResizeWithFilter(source, target, fit.Width > OriginalWidth ? Filter1 : Filter2, source.Width(), source.Height(),
        fit.Width, fit.Height);
    TRedrawLock lock;
    PlaceView(fit);
    ImageView->FInternalBMP->SetPixelFormat(pf24bit);
    ImageView->FInternalBMP->SetSize(fit.Width, fit.Height);
    if (fillFirst)
        FillInternalBitmap();
    BitBlt(*ImageView->FInternalBMP, 0, 0, fit.Width, fit.Height, target, 0, 0, cmSrcCopy);
    ScaledAtLoad = true;
}

// The path without resampling: the view takes the fit size, its bitmap the original size; where one side of the
// fit differs, the view's margin fill covers the difference.
template <class TPaint> void PutIntoView(const TFitSize& fit, bool fillFirst, TPaint paint)
{
    TRedrawLock lock;
    PlaceView(fit);
    TBitmap& view = *ImageView->FInternalBMP;
    view.SetPixelFormat(pf24bit);
    view.SetSize(OriginalWidth, OriginalHeight);
    if (fillFirst)
        FillInternalBitmap();
    paint(view);
}

void DrawIntoView(TGraphic& picture, const TFitSize& fit, bool fillFirst)
{
    PutIntoView(fit, fillFirst, [&](TBitmap& view) { view.Canvas().Draw(0, 0, &picture); });
}

// The plain routine after loading: original size, fit, then resample or draw.
void ShowPicture(TGraphic& picture, bool fillFirst)
{
    OriginalWidth = picture.Width();
    OriginalHeight = picture.Height();
    TFitSize fit = CalcFitSize(OriginalWidth, OriginalHeight);
    if (NeedsResampling(OriginalWidth, OriginalHeight, fit)) {
        // A plain 24-bit bitmap (the raster readers' pictures) is resampled where it is: drawing it into a
        // second one of its size would copy it unchanged.
        auto* bitmap = dynamic_cast<TBitmap*>(&picture);
        if (bitmap != nullptr && bitmap->PixelFormat() == pf24bit && !bitmap->Transparent()) {
            ResampleIntoView(*bitmap, fit, fillFirst);
            return;
        }
        TBitmap source(OriginalWidth, OriginalHeight, pf24bit);
        source.Canvas().Draw(0, 0, &picture);
        ResampleIntoView(source, fit, fillFirst);
    } else {
        DrawIntoView(picture, fit, fillFirst);
    }
}

template <class TPictureClass> void ShowPlainFile(bool fillFirst = false)
{
    auto picture = std::make_unique<TPictureClass>();
    picture->LoadFromFile(CurrentFile);
    ShowPicture(*picture, fillFirst);
}

} // namespace

TFitSize CalcFitSize(int Width, int Height)
{
    int mode = FullScreen ? ImageScaleFullScr : ImageScale;
    return CalcFitSizeFor(Width, Height, mode, MainForm->ScrollBox->width(), MainForm->ScrollBox->height());
}

TPoint CalcImageOrigin(int Width, int Height)
{
    TScrollBox* box = MainForm->ScrollBox;
    box->setUpdatesEnabled(false);
    box->SetHorzPosition(0);
    box->SetVertPosition(0);
    box->setUpdatesEnabled(true);
    // The scroll bars' thumb sizes stand for the room the other bar takes; the style's bar extent is ours.
    int thumb = box->ScrollBarExtent();
    return CalcImageOriginFor(Width, Height, box->width(), box->height(), thumb, thumb);
}

void ShowBmpFile()
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromFile(CurrentFile);
    bitmap->SetPixelFormat(pf24bit);
    OriginalWidth = bitmap->Width();
    OriginalHeight = bitmap->Height();
    TFitSize fit = CalcFitSize(OriginalWidth, OriginalHeight);
    if (NeedsResampling(OriginalWidth, OriginalHeight, fit)) {
        ResampleIntoView(*bitmap, fit, false);
        return;
    }
    PutIntoView(
        fit, false, [&](TBitmap& view) { BitBlt(view, 0, 0, fit.Width, fit.Height, *bitmap, 0, 0, cmSrcCopy); });
}

void ShowJpegFile()
{
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->SetPerformance(jpBestSpeed);
    jpeg->LoadFromFile(CurrentFile);
    OriginalWidth = jpeg->Width();
    OriginalHeight = jpeg->Height();
    TFitSize fit = CalcFitSize(OriginalWidth, OriginalHeight);
    if (!NeedsResampling(OriginalWidth, OriginalHeight, fit)) {
        DrawIntoView(*jpeg, fit, false);
        return;
    }
    switch (ChooseJpegScale(OriginalWidth, fit.Width)) {
    case 8:
        jpeg->SetScale(jsEighth);
        break;
    case 4:
        jpeg->SetScale(jsQuarter);
        break;
    case 2:
        jpeg->SetScale(jsHalf);
        break;
    default:
        jpeg->SetScale(jsFullSize);
        break;
    }
    TBitmap source(jpeg->Width(), jpeg->Height(), pf24bit);
    source.Canvas().Draw(0, 0, jpeg.get());
    ResampleIntoView(source, fit, false);
}

void ShowMetafileFile()
{
    ShowPlainFile<TMetafile>(true);
}

void ShowIconFile()
{
    auto icon = std::make_unique<TIcon>();
    icon->LoadFromFile(CurrentFile);
    // The icon shows at the system icon size, whatever sizes the file holds.
    OriginalWidth = kSystemIconSize;
    OriginalHeight = kSystemIconSize;
    TFitSize fit = CalcFitSize(OriginalWidth, OriginalHeight);
    if (NeedsResampling(OriginalWidth, OriginalHeight, fit)) {
        TBitmap source(OriginalWidth, OriginalHeight, pf24bit);
        source.Canvas().Draw(0, 0, icon.get());
        ResampleIntoView(source, fit, false);
    } else {
        DrawIntoView(*icon, fit, true);
    }
}

void ShowPngFile()
{
    auto png = std::make_unique<TPngPicture>();
    png->LoadFromFile(CurrentFile);
    png->RemoveTransparency();
    ShowPicture(*png, true);
}

void ShowTargaFile()
{
    ShowPlainFile<TTargaGraphic>();
}
void ShowPcxFile()
{
    ShowPlainFile<TPCXGraphic>();
}
void ShowSgiFile()
{
    ShowPlainFile<TSGIGraphic>();
}
void ShowPpmFile()
{
    ShowPlainFile<TPPMGraphic>();
}

void ShowPsdFile()
{
    ShowPlainFile<TPSDGraphic>();
}
void ShowPddFile()
{
    ShowPlainFile<TPSDGraphic>();
}
void ShowTiffFile()
{
    auto tiff = std::make_unique<TTIFFGraphic>();
    tiff->LoadFromFile(CurrentFile);
    ShowPicture(*tiff, false);
    // The decoders' warnings wait until the picture is shown: a box inside the load would run an event loop there.
    for (const std::string& text : tiff->Warnings)
        ApplicationMessageBox(text, "Warning", TMessageKind::Warning);
}
void ShowPspFile()
{
    ShowPlainFile<TPSPGraphic>();
}
void ShowCutFile()
{
    ShowPlainFile<TCUTGraphic>();
}
void ShowWbmpFile()
{
    NotAvailable("WBMP");
}

void ShowGifFile()
{
    AnimatedGif = new TGifPicture();
    GifActive = true;
    try {
        AnimatedGif->LoadFromFile(CurrentFile);
        OriginalWidth = AnimatedGif->Width();
        OriginalHeight = AnimatedGif->Height();
        if (AnimatedGif->Frames().ItemCount() == 1) {
            ShowPicture(*AnimatedGif, true);
            return;
        }
        // Several frames (or none): the painter draws every frame at the fit size; nothing is resampled.
        TFitSize fit = CalcFitSize(OriginalWidth, OriginalHeight);
        PlaceView(fit);
        TBitmap& view = *ImageView->FInternalBMP;
        view.SetPixelFormat(pf24bit);
        view.SetSize(fit.Width, fit.Height);
        FillInternalBitmap();
        view.OnChange = [](TObject*) { MainForm->GifFrameChanged(); };
        AnimatedGif->StartAnimation(view.Canvas(), view.Canvas().ClipRect(), 0x065F);
        if (NeedsResampling(OriginalWidth, OriginalHeight, fit))
            ScaledAtLoad = true;
    } catch (...) {
        FreeAnimatedGif();
        throw;
    }
}

void FreeAnimatedGif()
{
    if (AnimatedGif) {
        AnimatedGif->StopAnimation();
        delete AnimatedGif;
        AnimatedGif = nullptr;
    }
    GifActive = false;
    if (ImageView)
        ImageView->FInternalBMP->OnChange = nullptr;
}
