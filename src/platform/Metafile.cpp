/*
 * Reads, plays and records Windows metafiles (WMF and EMF) as graphics. LoadFromStream takes the
 * whole rest of the stream, tells the two formats apart, and checks every record up front. It also
 * derives the picture size in hundredths of a millimetre and, for WMF, the frame and object count
 * that Draw later hands to TMetafilePlayer. Draw paints the kept bytes through a QPainter onto the
 * canvas bitmap's own pixels. TMetafileCanvas gathers stretched-bitmap records while it lives,
 * then its destructor wraps them in an EMF header and end record and stores them into the target
 * metafile through SetRecords.
 */
#include "Metafile.h"

#include "MetafilePlayer.h"
#include "SysUtils.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using metafile::TRecordView;

const char* const SInvalidMetafile = "Metafile is not valid";

// Marks a placeable WMF, whose 22-byte header with the frame and units per inch comes before the
// standard header.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr size_t kPlaceableSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr size_t kEmfMinHeaderSize = 88;
constexpr int kScreenDpi = 96;
constexpr int kHmmPerInch = 2540;

// What our recordings claim as the reference device: 960 pixels in 254 mm, so 96 per inch both ways.
constexpr int32_t kRefDevicePixels = 960;
constexpr int32_t kRefDeviceMillimetres = 254;

// Every format check ends here, so callers see one exception type and message for any malformed
// file.
[[noreturn]] void InvalidMetafile()
{
    throw EInvalidGraphic(SInvalidMetafile);
}

// Logical units per inch of the fixed mapping modes, for a WMF that has no placeable header.
int UnitsPerInch(int mapMode)
{
    // Mapping modes not listed here, such as text mode, fall back to 96 units per inch, the screen
    // rate used everywhere else in this file.
    switch (mapMode) {
    case 2:
        return 254; // MM_LOMETRIC
    case 3:
        return 2540; // MM_HIMETRIC
    case 4:
        return 100; // MM_LOENGLISH
    case 5:
        return 1000; // MM_HIENGLISH
    case 6:
        return 1440; // MM_TWIPS
    default:
        return kScreenDpi;
    }
}

// Little-endian writers into a vector the caller has already sized; they never grow it.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

// Rounded up, so that readers which truncate the frame back to pixels get the same size.
int PixelsToHmm(int pixels)
{
    // Negative pixel counts count as zero and the result is capped at INT32_MAX. Example: 100
    // pixels gives (254000 + 95) / 96 = 2646, which Width turns back into 100.
    return int(
        std::min<int64_t>((int64_t(std::max(pixels, 0)) * kHmmPerInch + kScreenDpi - 1) / kScreenDpi, INT32_MAX));
}

} // namespace

void TMetafile::Clear()
{
    FData.clear();
    FEnhanced = true;
    FMMWidth = FMMHeight = 0;
    FFrameLeft = FFrameTop = FFrameRight = FFrameBottom = 0;
    FRecordsOffset = 0;
    FObjectCount = 0;
}

void TMetafile::Assign(const TPersistent* source)
{
    // A null source clears the picture but still signals Changed, as a normal assign does.
    if (source == nullptr) {
        Clear();
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<const TMetafile*>(source)) {
        // Self-assignment skips the copy but still reports a change; types other than TMetafile go
        // to the base class.
        if (other != this) {
            FData = other->FData;
            FEnhanced = other->FEnhanced;
            FMMWidth = other->FMMWidth;
            FMMHeight = other->FMMHeight;
            FFrameLeft = other->FFrameLeft, FFrameTop = other->FFrameTop;
            FFrameRight = other->FFrameRight, FFrameBottom = other->FFrameBottom;
            FRecordsOffset = other->FRecordsOffset;
            FObjectCount = other->FObjectCount;
        }
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

int TMetafile::Width() const
{
    // Converts the stored size in hundredths of a millimetre to 96-per-inch pixels; 2540 gives 96.
    return MulDiv(FMMWidth, kScreenDpi, kHmmPerInch);
}

int TMetafile::Height() const
{
    return MulDiv(FMMHeight, kScreenDpi, kHmmPerInch);
}

void TMetafile::SetWidth(int value)
{
    FMMWidth = PixelsToHmm(value);
    Changed(this);
}

void TMetafile::SetHeight(int value)
{
    FMMHeight = PixelsToHmm(value);
    Changed(this);
}

void TMetafile::LoadFromStream(TStream& stream)
{
    int64_t available = stream.Size() - stream.Position();
    // The bytes are read before the format is known, so only the smaller WMF header size can be
    // checked here; LoadEmf checks its own header length.
    if (available < int64_t(kWmfHeaderSize))
        InvalidMetafile();
    if (available > metafile::kMaxMetafileBytes)
        throw EInvalidGraphic(SInvalidMetafile);
    std::vector<uint8_t> data(static_cast<size_t>(available));
    stream.ReadBuffer(data.data(), available);

    TRecordView v(data.data(), data.size());
    // FData is replaced first because LoadEmf and LoadWmf read it, and the old bytes come back if
    // either one throws. The size fields can still be partly updated by then.
    std::vector<uint8_t> old = std::move(FData);
    FData = std::move(data);
    try {
        // An EMF starts with a header record of type 1 and has the signature at offset 40;
        // anything else is tried as WMF.
        if (v.U32(0) == 1 && v.U32(40) == kEmfSignature)
            LoadEmf();
        else
            LoadWmf();
    } catch (...) {
        FData = std::move(old);
        throw;
    }
    Changed(this);
}

void TMetafile::LoadWmf()
{
    TRecordView v(FData.data(), FData.size());
    size_t header = 0;
    // The fields at offsets 6 to 14 read below are the placeable header's frame and units per
    // inch; they are used only when this key matched.
    bool placeable = v.U32(0) == kPlaceableKey;
    if (placeable)
        header = kPlaceableSize;
    uint16_t type = v.U16(header), headerWords = v.U16(header + 2);
    if (!v.Has(header, kWmfHeaderSize) || (type != 1 && type != 2) || headerWords != 9)
        InvalidMetafile();
    FObjectCount = v.U16(header + 10);
    FRecordsOffset = header + kWmfHeaderSize;

    // Walk the record list once so that playing never meets a record that leaves the data; note the first
    // window origin, extent and mapping mode for a file without the placeable header.
    bool haveOrg = false, haveExt = false, haveMode = false;
    int orgX = 0, orgY = 0, extX = 0, extY = 0, mapMode = 1;
    uint64_t off = FRecordsOffset;
    while (v.Has(off, 6)) {
        // The WMF record size is counted in 16-bit words; a 5-word record is 10 bytes. Anything
        // under the 6-byte record header would stop the walk from moving forward.
        uint64_t bytes = uint64_t(v.U32(off)) * 2;
        uint16_t function = v.U16(off + 4);
        if (bytes < 6 || !v.Has(off, bytes))
            InvalidMetafile();
        // A zero function code ends the record list, and nothing after it is checked or played.
        if (function == 0)
            break;
        // The record that sets the window origin, then the one that sets the extent, then the one
        // that sets the mapping mode; only the first of each counts. Each stores its Y before its
        // X, and the byte checks keep each read inside the record.
        if (function == 0x020B && !haveOrg && bytes >= 10) {
            orgY = v.S16(off + 6), orgX = v.S16(off + 8), haveOrg = true;
        } else if (function == 0x020C && !haveExt && bytes >= 10) {
            extY = v.S16(off + 6), extX = v.S16(off + 8), haveExt = true;
        } else if (function == 0x0103 && !haveMode && bytes >= 8) {
            mapMode = v.U16(off + 6), haveMode = true;
        }
        off += bytes;
    }

    FEnhanced = false;
    int left = v.S16(6), top = v.S16(8), right = v.S16(10), bottom = v.S16(12);
    int inch = v.U16(14);
    // A frame of zero or negative size makes the file behave like one without a placeable header.
    // A units-per-inch value of 0 is read as 1440.
    if (placeable && right > left && bottom > top) {
        if (inch == 0)
            inch = 1440;
        FFrameLeft = left, FFrameTop = top, FFrameRight = right, FFrameBottom = bottom;
    } else {
        // Without a usable placeable header the first window the records set is the picture.
        inch = UnitsPerInch(mapMode);
        FFrameLeft = orgX, FFrameTop = orgY;
        // Without an extent record the frame has zero size, so Draw plays nothing.
        FFrameRight = orgX + (haveExt ? extX : 0), FFrameBottom = orgY + (haveExt ? extY : 0);
    }
    // Example: a placeable frame 1440 units wide at 1440 per inch gives 2540, so Width is 96
    // pixels.
    FMMWidth = MulDiv(std::abs(FFrameRight - FFrameLeft), kHmmPerInch, inch);
    FMMHeight = MulDiv(std::abs(FFrameBottom - FFrameTop), kHmmPerInch, inch);
}

void TMetafile::LoadEmf()
{
    TRecordView v(FData.data(), FData.size());
    uint32_t headerSize = v.U32(4);
    if (headerSize < kEmfMinHeaderSize || !v.Has(0, headerSize) || (headerSize & 3))
        InvalidMetafile();
    // Bytes after the declared length are not part of the picture.
    uint32_t declared = v.U32(48);
    // A declared length smaller than the header is ignored rather than used to cut the data.
    if (declared >= headerSize && declared < FData.size())
        FData.resize(declared);
    v = TRecordView(FData.data(), FData.size());

    uint64_t off = 0;
    while (v.Has(off, 8)) {
        uint32_t type = v.U32(off);
        uint64_t bytes = v.U32(off + 4);
        // EMF record sizes are in bytes and must be multiples of four; the walk stops at the
        // end-of-file record or when fewer than 8 bytes are left.
        if (bytes < 8 || (bytes & 3) || !v.Has(off, bytes))
            InvalidMetafile();
        if (type == 14) // EMR_EOF
            break;
        off += bytes;
    }

    FEnhanced = true;
    // The header frame at offsets 24 to 36 is already in hundredths of a millimetre, so when it
    // has positive size it is the stored size.
    int64_t frameW = int64_t(v.S32(32)) - v.S32(24), frameH = int64_t(v.S32(36)) - v.S32(28);
    if (frameW <= 0 || frameH <= 0) {
        // No frame: take the bounds in reference pixels (inclusive) to hundredths of a millimetre.
        int64_t devX = v.S32(72), devY = v.S32(76), mmX = v.S32(80), mmY = v.S32(84);
        // The bounds are inclusive, so 0..95 is 96 pixels. With no device size in the header, 96 *
        // 2540 / 96 gives 2540.
        int64_t bw = int64_t(v.S32(16)) - v.S32(8) + 1, bh = int64_t(v.S32(20)) - v.S32(12) + 1;
        double hmmPerPixelX = devX > 0 && mmX > 0 ? mmX * 100.0 / devX : double(kHmmPerInch) / kScreenDpi;
        double hmmPerPixelY = devY > 0 && mmY > 0 ? mmY * 100.0 / devY : double(kHmmPerInch) / kScreenDpi;
        frameW = bw > 0 ? int64_t(std::min(std::round(bw * hmmPerPixelX), 2e9)) : 0;
        frameH = bh > 0 ? int64_t(std::min(std::round(bh * hmmPerPixelY), 2e9)) : 0;
    }
    FMMWidth = int(std::clamp<int64_t>(frameW, 0, INT32_MAX));
    FMMHeight = int(std::clamp<int64_t>(frameH, 0, INT32_MAX));
}

void TMetafile::SaveToStream(TStream& stream)
{
    if (!FData.empty())
        stream.WriteBuffer(FData.data(), int64_t(FData.size()));
}

void TMetafile::SetRecords(std::vector<uint8_t> data, bool enhanced)
{
    FData = std::move(data);
    FEnhanced = enhanced;
    Changed(this);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect)
{
    TBitmap& bitmap = canvas.Bitmap();
    // Nothing is drawn for an empty picture, an empty target rectangle or an empty canvas bitmap.
    if (FData.empty() || rect.IsEmpty() || bitmap.Empty())
        return;
    TPixelFormat format = bitmap.PixelFormat();
    // This path calls Draw again on a 24-bit copy and then converts the result back to the
    // original format, so the recursion goes one level deep.
    if (format != pf24bit && format != pfDevice && format != pf32bit) {
        // Indexed and 16-bit surfaces are drawn through a 24-bit copy.
        TBitmap work;
        work.Assign(&bitmap);
        work.SetPixelFormat(pf24bit);
        Draw(work.Canvas(), rect);
        work.SetPixelFormat(format);
        bitmap.Assign(&work);
        return;
    }
    EnsureGuiApplication();
    // The QImage wraps the bitmap's own rows without copying them, so painting writes straight
    // into the bitmap. The 24-bit layout is blue, green, red, which matches Format_BGR888.
    QImage image(bitmap.Bits(), bitmap.Width(), bitmap.Height(), qsizetype(bitmap.RowBytes()),
        format == pf32bit ? QImage::Format_RGB32 : QImage::Format_BGR888);
    QRect target = QRect(rect.Left, rect.Top, rect.Width(), rect.Height()).intersected(image.rect());
    if (target.isEmpty())
        return;
    // Qt fills 24-bit pixels on a general path that hands every fill of more than a few dozen rows to worker
    // threads: 60,000 small fills cost seconds of hand-offs alone. It fills its own 32-bit pixels in place on this
    // thread, so a 24-bit target is drawn on a 32-bit copy of it.
    QImage scratch;
    // The scratch image spans from the origin to the target's far corner, so it can use the
    // bitmap's row and column numbers unchanged. Above kMaxScratchPixels the slower direct 24-bit
    // drawing is used instead.
    if (format != pf32bit && int64_t(target.right() + 1) * (target.bottom() + 1) <= metafile::kMaxScratchPixels)
        scratch = QImage(target.right() + 1, target.bottom() + 1, QImage::Format_RGB32);
    // Copies only the target rectangle in one direction: bitmap to scratch before playing, scratch
    // back to bitmap afterwards.
    auto copyTarget = [&](bool toScratch) {
        for (int y = target.top(); y <= target.bottom(); ++y) {
            uint8_t* bgr = bitmap.Bits() + size_t(y) * bitmap.RowBytes() + size_t(target.left()) * 3;
            auto* rgb = reinterpret_cast<QRgb*>(scratch.scanLine(y)) + target.left();
            for (int x = 0; x < target.width(); ++x, bgr += 3) {
                if (toScratch) {
                    rgb[x] = qRgb(bgr[2], bgr[1], bgr[0]);
                } else {
                    bgr[0] = uint8_t(qBlue(rgb[x]));
                    bgr[1] = uint8_t(qGreen(rgb[x]));
                    bgr[2] = uint8_t(qRed(rgb[x]));
                }
            }
        }
    };
    if (!scratch.isNull())
        copyTarget(true);
    {
        QPainter painter(scratch.isNull() ? &image : &scratch);
        metafile::TMetafilePlayer player(painter, target);
        QRectF dest(rect.Left, rect.Top, rect.Width(), rect.Height());
        if (FEnhanced) {
            TRecordView v(FData.data(), FData.size());
            // The header frame is converted to reference pixels with the factor
            // ReferencePixelsPerHmm returns, and the transform then maps it onto dest. Example: a
            // frame 96 reference pixels wide drawn into a 192-wide rectangle scales by 2.
            QPointF perHmm = metafile::ReferencePixelsPerHmm(v);
            double ppx = perHmm.x(), ppy = perHmm.y();
            // The frame, in reference pixels, fills the rectangle.
            double fx = v.S32(24) * ppx, fy = v.S32(28) * ppy;
            double fw = (v.S32(32) - double(v.S32(24))) * ppx, fh = (v.S32(36) - double(v.S32(28))) * ppy;
            if (fw <= 0 || fh <= 0) {
                // With no usable frame, the inclusive bounds, already in reference pixels, stand
                // in for it.
                fx = v.S32(8), fy = v.S32(12);
                fw = double(v.S32(16)) - v.S32(8) + 1, fh = double(v.S32(20)) - v.S32(12) + 1;
            }
            if (fw > 0 && fh > 0) {
                QTransform toDest = QTransform::fromTranslate(-fx, -fy)
                    * QTransform::fromScale(dest.width() / fw, dest.height() / fh)
                    * QTransform::fromTranslate(dest.left(), dest.top());
                player.PlayEmf(FData.data(), FData.size(), toDest);
            }
        } else if (FFrameRight != FFrameLeft && FFrameBottom != FFrameTop) {
            QRectF frame(QPointF(FFrameLeft, FFrameTop), QPointF(FFrameRight, FFrameBottom));
            // WMF records are played from just after the header, with the frame found at load
            // mapped onto the rectangle.
            player.PlayWmf(FData.data() + FRecordsOffset, FData.size() - FRecordsOffset, frame, dest, FObjectCount);
        }
    }
    if (!scratch.isNull())
        copyTarget(false);
    canvas.Changed();
}

// ---- recording ----

TMetafileCanvas::TMetafileCanvas(TMetafile& metafile, void* referenceDevice)
    : FMetafile(metafile)
{
    (void)referenceDevice;
}

void TMetafileCanvas::Draw(int x, int y, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty())
        return;
    // Draws at the graphic's own size by stretching it into a rectangle of exactly that size.
    StretchDraw(Bounds(x, y, graphic->Width(), graphic->Height()), graphic);
}

void TMetafileCanvas::StretchDraw(const TRect& rect, TGraphic* graphic)
{
    if (graphic == nullptr || graphic->Empty())
        return;
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) {
        // Only 24-bit and device bitmaps are stored as they are. Other bitmaps go through a 24-bit
        // copy, and any other graphic is drawn onto white, because the record stores 24-bit pixels
        // only.
        if (bitmap->PixelFormat() == pf24bit || bitmap->PixelFormat() == pfDevice) {
            AddStretchDib(rect, *bitmap);
            return;
        }
    }
    TBitmap work(graphic->Width(), graphic->Height(), pf24bit);
    if (auto* bitmap = dynamic_cast<TBitmap*>(graphic)) {
        work.Assign(bitmap);
        work.SetPixelFormat(pf24bit);
    } else {
        work.Canvas().Brush.Color = clWhite;
        work.Canvas().FillRect(work.Canvas().ClipRect());
        work.Canvas().Draw(0, 0, graphic);
    }
    AddStretchDib(rect, work);
}

void TMetafileCanvas::AddStretchDib(const TRect& rect, const TBitmap& bitmap)
{
    // EMR_STRETCHDIBITS with a 24-bit bottom-up DIB: 80 bytes of fields, a 40-byte header, then the rows.
    constexpr size_t kFields = 80, kInfo = 40;
    // Each row is padded by BytesPerScanline. The padding, like the unset header fields, stays
    // zero from the resize.
    int64_t stride = BytesPerScanline(bitmap.Width(), 24);
    int64_t bitsSize = stride * bitmap.Height();
    int64_t total = int64_t(kFields + kInfo) + bitsSize;
    // Keeps the record and the whole file small enough for their 32-bit size fields, with headroom
    // for the header and end record added later.
    if (total > int64_t(INT32_MAX) - int64_t(FRecords.size()) - 4096)
        throw EOutOfResources("Metafile record too large");
    size_t at = FRecords.size();
    FRecords.resize(at + size_t(total), 0);
    std::vector<uint8_t>& o = FRecords;
    // The record and the bounds use inclusive corners, while TRect's right and bottom are
    // exclusive.
    TRect inclusive = Rect(rect.Left, rect.Top, rect.Right - 1, rect.Bottom - 1);
    Put32(o, at + 0, 81);
    Put32(o, at + 4, uint32_t(total));
    Put32(o, at + 8, uint32_t(inclusive.Left));
    Put32(o, at + 12, uint32_t(inclusive.Top));
    Put32(o, at + 16, uint32_t(inclusive.Right));
    Put32(o, at + 20, uint32_t(inclusive.Bottom));
    Put32(o, at + 24, uint32_t(rect.Left));
    Put32(o, at + 28, uint32_t(rect.Top));
    Put32(o, at + 32, 0);
    Put32(o, at + 36, 0);
    Put32(o, at + 40, uint32_t(bitmap.Width()));
    Put32(o, at + 44, uint32_t(bitmap.Height()));
    Put32(o, at + 48, kFields);
    Put32(o, at + 52, kInfo);
    Put32(o, at + 56, kFields + kInfo);
    Put32(o, at + 60, uint32_t(bitsSize));
    Put32(o, at + 64, 0); // DIB_RGB_COLORS
    Put32(o, at + 68, SRCCOPY);
    Put32(o, at + 72, uint32_t(rect.Width()));
    Put32(o, at + 76, uint32_t(rect.Height()));
    size_t info = at + kFields;
    Put32(o, info + 0, kInfo);
    Put32(o, info + 4, uint32_t(bitmap.Width()));
    Put32(o, info + 8, uint32_t(bitmap.Height()));
    Put16(o, info + 12, 1);
    Put16(o, info + 14, 24);
    Put32(o, info + 20, uint32_t(bitsSize));
    Put32(o, info + 24, 3780); // 96 per inch in pixels per metre
    Put32(o, info + 28, 3780);
    size_t bits = info + kInfo;
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(&o[bits + size_t(bitmap.Height() - 1 - y) * size_t(stride)], bitmap.ScanLine(y),
            size_t(bitmap.Width()) * 3);
    ++FRecordCount;
    // Keeps the union of all drawn rectangles; the destructor uses it as the file's bounds.
    if (!FHasBounds) {
        FBounds = inclusive;
        FHasBounds = true;
    } else {
        FBounds = Rect(std::min(FBounds.Left, inclusive.Left), std::min(FBounds.Top, inclusive.Top),
            std::max(FBounds.Right, inclusive.Right), std::max(FBounds.Bottom, inclusive.Bottom));
    }
}

TMetafileCanvas::~TMetafileCanvas()
{
    try {
        constexpr size_t kHeader = 108, kEof = 20;
        std::vector<uint8_t> out(kHeader, 0);
        // A size already set on the metafile is kept. Otherwise it is taken from the drawn area
        // from the origin to the far inclusive corner, which is why 1 is added.
        int mmW = FMetafile.FMMWidth, mmH = FMetafile.FMMHeight;
        if ((mmW <= 0 || mmH <= 0) && FHasBounds) {
            mmW = PixelsToHmm(FBounds.Right + 1);
            mmH = PixelsToHmm(FBounds.Bottom + 1);
        }
        TRect bounds = FHasBounds ? FBounds : TRect {};
        Put32(out, 0, 1); // EMR_HEADER
        Put32(out, 4, kHeader);
        Put32(out, 8, uint32_t(bounds.Left));
        Put32(out, 12, uint32_t(bounds.Top));
        Put32(out, 16, uint32_t(bounds.Right));
        Put32(out, 20, uint32_t(bounds.Bottom));
        Put32(out, 24, 0);
        Put32(out, 28, 0);
        Put32(out, 32, uint32_t(std::max(mmW, 0)));
        Put32(out, 36, uint32_t(std::max(mmH, 0)));
        Put32(out, 40, kEmfSignature);
        Put32(out, 44, 0x10000);
        // The total length and a record count that includes the header and end record; LoadEmf
        // trims the data to this length.
        Put32(out, 48, uint32_t(kHeader + FRecords.size() + kEof));
        Put32(out, 52, FRecordCount + 2);
        Put16(out, 56, 1); // handle 0 is reserved
        Put32(out, 72, kRefDevicePixels);
        Put32(out, 76, kRefDevicePixels);
        Put32(out, 80, kRefDeviceMillimetres);
        Put32(out, 84, kRefDeviceMillimetres);
        Put32(out, 100, kRefDeviceMillimetres * 1000);
        Put32(out, 104, kRefDeviceMillimetres * 1000);
        out.insert(out.end(), FRecords.begin(), FRecords.end());
        size_t eof = out.size();
        out.resize(eof + kEof, 0);
        Put32(out, eof, 14); // EMR_EOF: no palette; the last field repeats the record size
        Put32(out, eof + 4, kEof);
        Put32(out, eof + 12, 16);
        Put32(out, eof + 16, kEof);
        FMetafile.SetRecords(std::move(out), true);
        // Set after SetRecords, which does not touch the size, so the stored size matches the new
        // header's frame.
        FMetafile.FMMWidth = std::max(mmW, 0);
        FMetafile.FMMHeight = std::max(mmH, 0);
    } catch (...) {
        // A destructor cannot report; the metafile keeps what it had.
    }
}

void EnsureGuiApplication()
{
    // Qt painting needs a GUI application object; an existing one is used as is.
    if (QCoreApplication::instance())
        return;
    // The arguments are static because the application object keeps referring to them. It is
    // created once and never deleted.
    static int argc = 1;
    static char name[] = "kestrom-viewer";
    static char* argv[] = { name, nullptr };
    // Without a platform chosen in the environment, the offscreen one is used, so drawing works
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
}
