#include "Jpeg.h"
#include "JpegBudget.h"
#include "UserText.h"

#include <algorithm>
#include <cstring>

namespace {

// libjpeg reports fatal errors through error_exit, which must not return: we throw, and the library's state is
// released by the owner's jpeg_destroy. Warnings (a truncated or damaged file) are counted and decoding goes on.
[[noreturn]] void ThrowJpegError(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    throw EJPEG(text);
}

void SilentOutput(j_common_ptr) { }

[[noreturn]] void RefuseScans(TJpegScanRefusal reason)
{
    if (reason == TJpegScanRefusal::Repeats)
        throw TWordedError<EJPEG>(JpegScanRepeatsText());
    throw TWordedError<EJPEG>(JpegTooManyScansText());
}

void InitErrors(jpeg_error_mgr& err)
{
    jpeg_std_error(&err);
    err.error_exit = [](j_common_ptr c) { ThrowJpegError(c); };
    err.output_message = SilentOutput;
}

struct TDecompressor {
    jpeg_decompress_struct Info {};
    jpeg_error_mgr Errors {};
    TJpegScanBudget Scans { RefuseScans };
    const std::vector<uint8_t>* Data = nullptr;

    explicit TDecompressor(const std::vector<uint8_t>& data)
    {
        Info.err = &Errors;
        InitErrors(Errors);
        jpeg_create_decompress(&Info);
        Info.mem->max_memory_to_use = kJpegLibraryMemory;
        Data = &data;
    }
    ~TDecompressor() { jpeg_destroy_decompress(&Info); }
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;

    // Not in the constructor: the library may raise here, and only a constructed object releases its state.
    void ReadHeader()
    {
        jpeg_mem_src(&Info, Data->data(), static_cast<unsigned long>(Data->size()));
        jpeg_read_header(&Info, TRUE);
        const int64_t pixels = int64_t(Info.image_width) * int64_t(Info.image_height);
        if (pixels > TJPEGImage::MaxPixels)
            throw EJPEG("JPEG image is too large");
        // A small file may not ask for a huge picture: the data after the first scan header must be able to fill
        // it, and the coefficients of a progressive picture must fit the library's memory, before any is set up.
        if (JpegDataTooShort(Info, Info.src->bytes_in_buffer)
            || JpegCoefficientBytes(Info) > uint64_t(kJpegLibraryMemory))
            throw EJPEG("JPEG image is too large");
        Scans.Start(Info);
    }
};

constexpr unsigned kScaleDenominator[4] = { 1, 2, 4, 8 };
constexpr size_t kMaxReserve = size_t(1) << 30;

// Compressed output collected in a vector, so that nothing leaks when the library throws mid-way.
struct TVectorDestination {
    jpeg_destination_mgr Manager {};
    std::vector<uint8_t>* Out = nullptr;
    static constexpr size_t Chunk = 64 * 1024;
};

void DestinationInit(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<TVectorDestination*>(cinfo->dest);
    d->Out->resize(TVectorDestination::Chunk);
    d->Manager.next_output_byte = d->Out->data();
    d->Manager.free_in_buffer = d->Out->size();
}

boolean DestinationGrow(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<TVectorDestination*>(cinfo->dest);
    const size_t used = d->Out->size();
    d->Out->resize(used + TVectorDestination::Chunk);
    d->Manager.next_output_byte = d->Out->data() + used;
    d->Manager.free_in_buffer = TVectorDestination::Chunk;
    return TRUE;
}

void DestinationTerm(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<TVectorDestination*>(cinfo->dest);
    d->Out->resize(d->Out->size() - d->Manager.free_in_buffer);
}

struct TCompressor {
    jpeg_compress_struct Info {};
    jpeg_error_mgr Errors {};
    TVectorDestination Destination;

    explicit TCompressor(std::vector<uint8_t>& out)
    {
        Info.err = &Errors;
        InitErrors(Errors);
        jpeg_create_compress(&Info);
        Destination.Out = &out;
        Destination.Manager.init_destination = DestinationInit;
        Destination.Manager.empty_output_buffer = DestinationGrow;
        Destination.Manager.term_destination = DestinationTerm;
        Info.dest = &Destination.Manager;
    }
    ~TCompressor() { jpeg_destroy_compress(&Info); }
    TCompressor(const TCompressor&) = delete;
    TCompressor& operator=(const TCompressor&) = delete;
};

// CMYK rows to B,G,R. The samples are taken as Adobe writes them, inverted (255 = no ink), with or without its
// APP14 marker: CMYK files of other writers are too rare to tell apart reliably, and this reading is the common one.
// Each channel is the product of what the colour ink and the black ink leave.
void CmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, unsigned width)
{
    for (unsigned x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        bgr[0] = static_cast<uint8_t>((y * k + 127) / 255);
        bgr[1] = static_cast<uint8_t>((m * k + 127) / 255);
        bgr[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

} // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::LoadFromStream(TStream& stream)
{
    // The whole file is kept compressed; a stream longer than a real JPEG can be is refused before reading.
    const int64_t size = stream.Remaining();
    if (size > (int64_t(1) << 31))
        throw EJPEG("JPEG file is too large");
    std::vector<uint8_t> data(static_cast<size_t>(size));
    stream.ReadBuffer(data.data(), size);

    std::vector<uint8_t> previous;
    previous.swap(FData);
    FData.swap(data);
    try {
        ReadHeader();
    } catch (...) {
        FData.swap(previous);
        throw;
    }
    FBitmap.reset();
    FBitmapValid = false;
    Changed(this);
}

void TJPEGImage::ReadHeader()
{
    TDecompressor d(FData);
    d.ReadHeader();
    for (int s = jsFullSize; s <= jsEighth; ++s) {
        d.Info.scale_num = 1;
        d.Info.scale_denom = kScaleDenominator[s];
        jpeg_calc_output_dimensions(&d.Info);
        FScaledSize[s] = TPoint { static_cast<int>(d.Info.output_width), static_cast<int>(d.Info.output_height) };
    }
}

void TJPEGImage::Decode(TBitmap& target) const
{
    TDecompressor d(FData);
    d.ReadHeader();
    d.Info.scale_num = 1;
    d.Info.scale_denom = kScaleDenominator[FScale];
    if (FPerformance == jpBestSpeed) {
        d.Info.dct_method = JDCT_IFAST;
        d.Info.do_fancy_upsampling = FALSE;
    }
    const bool cmyk = d.Info.jpeg_color_space == JCS_CMYK || d.Info.jpeg_color_space == JCS_YCCK;
    d.Info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&d.Info);

    const unsigned width = d.Info.output_width;
    target.SetPixelFormat(pf24bit);
    target.SetSize(static_cast<int>(width), static_cast<int>(d.Info.output_height));
    std::vector<uint8_t> cmykRow(cmyk ? size_t(width) * 4 : 0);
    while (d.Info.output_scanline < d.Info.output_height) {
        uint8_t* row = target.ScanLine(static_cast<int>(d.Info.output_scanline));
        JSAMPROW rows[1] = { cmyk ? cmykRow.data() : row };
        if (jpeg_read_scanlines(&d.Info, rows, 1) != 1)
            break; // suspended source: cannot happen with a memory source, but never spin
        if (cmyk)
            CmykRowToBgr(cmykRow.data(), row, width);
    }
    jpeg_finish_decompress(&d.Info);
}

int TJPEGImage::Width() const
{
    if (!FData.empty())
        return FScaledSize[FScale].X;
    return FBitmap ? FBitmap->Width() : 0;
}

int TJPEGImage::Height() const
{
    if (!FData.empty())
        return FScaledSize[FScale].Y;
    return FBitmap ? FBitmap->Height() : 0;
}

bool TJPEGImage::Empty() const
{
    return FData.empty() && (!FBitmap || FBitmap->Empty());
}

void TJPEGImage::SetPerformance(TJPEGPerformance value)
{
    if (value != FPerformance) {
        FPerformance = value;
        if (!FData.empty())
            FBitmapValid = false;
    }
}

void TJPEGImage::SetScale(TJPEGScale value)
{
    if (value < jsFullSize || value > jsEighth)
        throw EInvalidGraphicOperation("Invalid JPEG scale");
    if (value != FScale) {
        FScale = value;
        if (!FData.empty())
            FBitmapValid = false;
    }
}

void TJPEGImage::SetCompressionQuality(int value)
{
    FQuality = std::clamp(value, 1, 100);
}

bool TJPEGImage::DecodedCurrent() const
{
    return FBitmapValid && FBitmap && FDecodedScale == FScale && FDecodedPerformance == FPerformance;
}

void TJPEGImage::DIBNeeded()
{
    if (FData.empty()) {
        if (!FBitmap)
            FBitmap = std::make_unique<TBitmap>();
        return;
    }
    if (DecodedCurrent())
        return;
    auto bitmap = std::make_unique<TBitmap>();
    Decode(*bitmap);
    FBitmap = std::move(bitmap);
    FBitmapValid = true;
    FDecodedScale = FScale;
    FDecodedPerformance = FPerformance;
}

const TBitmap& TJPEGImage::Bitmap()
{
    DIBNeeded();
    return *FBitmap;
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty())
        return;
    DIBNeeded();
    FBitmap->Draw(canvas, rect);
}

void TJPEGImage::JPEGNeeded()
{
    if (FData.empty())
        Compress();
}

void TJPEGImage::Compress()
{
    if (!FBitmap || FBitmap->Empty())
        throw EJPEG("Cannot compress an empty picture");
    std::vector<uint8_t> out;
    {
        TCompressor c(out);
        const TBitmap& source = *FBitmap;
        c.Info.image_width = static_cast<JDIMENSION>(source.Width());
        c.Info.image_height = static_cast<JDIMENSION>(source.Height());
        c.Info.input_components = 3;
        c.Info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&c.Info);
        if (FGrayscale)
            jpeg_set_colorspace(&c.Info, JCS_GRAYSCALE);
        jpeg_set_quality(&c.Info, FQuality, TRUE);
        // Room for half the raw pixels up front: growing by copies costs fresh pages and a copy of every byte
        // written so far each time, twice the encode itself on a large photo; untouched room costs nothing.
        out.reserve(std::min<size_t>(size_t(source.Width()) * size_t(source.Height()) * 3 / 2, kMaxReserve));
        jpeg_start_compress(&c.Info, TRUE);
        while (c.Info.next_scanline < c.Info.image_height) {
            JSAMPROW rows[1] = { const_cast<uint8_t*>(source.ScanLine(static_cast<int>(c.Info.next_scanline))) };
            jpeg_write_scanlines(&c.Info, rows, 1);
        }
        jpeg_finish_compress(&c.Info);
    }
    FData.swap(out);
    ReadHeader();
    // The pixels stay as assigned until a scale or speed change asks for a decode of the new data.
    FBitmapValid = true;
    FDecodedScale = jsFullSize;
    FDecodedPerformance = FPerformance;
}

void TJPEGImage::SaveToStream(TStream& stream)
{
    JPEGNeeded();
    stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TJPEGImage::Assign(const TPersistent* source)
{
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(bitmap);
        copy->SetPixelFormat(pf24bit);
        FBitmap = std::move(copy);
        FData.clear();
        FScaledSize = {};
        FBitmapValid = true;
        Changed(this);
        return;
    }
    if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
        if (jpeg == this)
            return;
        FData = jpeg->FData;
        FScaledSize = jpeg->FScaledSize;
        FBitmap.reset();
        if (jpeg->FBitmap) {
            FBitmap = std::make_unique<TBitmap>();
            FBitmap->Assign(jpeg->FBitmap.get());
        }
        FBitmapValid = jpeg->FBitmapValid;
        FDecodedScale = jpeg->FDecodedScale;
        FDecodedPerformance = jpeg->FDecodedPerformance;
        FPerformance = jpeg->FPerformance;
        FScale = jpeg->FScale;
        FGrayscale = jpeg->FGrayscale;
        FQuality = jpeg->FQuality;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TJPEGImage::AssignTo(TPersistent* dest) const
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        // Decoding is not a change of the picture, so a const copy may decode through a scratch bitmap.
        if (!FData.empty() && !DecodedCurrent()) {
            TBitmap decoded;
            Decode(decoded);
            bitmap->Assign(&decoded);
        } else if (FBitmap) {
            bitmap->Assign(FBitmap.get());
        } else {
            bitmap->SetSize(0, 0);
        }
        return;
    }
    TGraphic::AssignTo(dest);
}

TPoint ReadJpegSize(TStream& stream)
{
    const int64_t size = stream.Remaining();
    if (size > (int64_t(1) << 31))
        throw EJPEG("JPEG file is too large");
    std::vector<uint8_t> data(static_cast<size_t>(size));
    stream.ReadBuffer(data.data(), size);
    TDecompressor d(data);
    jpeg_mem_src(&d.Info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d.Info, TRUE);
    if (int64_t(d.Info.image_width) * int64_t(d.Info.image_height) > TJPEGImage::MaxPixels)
        throw EJPEG("JPEG image is too large");
    return TPoint { static_cast<int>(d.Info.image_width), static_cast<int>(d.Info.image_height) };
}

void RegisterJpegFormats()
{
    const TGraphicClass& jpeg = GraphicClassOf<TJPEGImage>();
    TPicture::RegisterFileFormat("jpg", "JPG images", jpeg);
    TPicture::RegisterFileFormat("jpeg", "JPEG images", jpeg);
    TPicture::RegisterFileFormat("jpe", "JPE images", jpeg);
}
