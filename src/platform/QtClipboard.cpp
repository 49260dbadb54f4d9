/*
 * Adapts Qt's system clipboard to a clipboard keyed by format strings, with each name used as a
 * MIME type and CF_BITMAP standing for Qt's image data. Each read asks Qt for the current mime
 * data again, so nothing is cached between calls. SetContents builds one QMimeData holding every
 * byte format plus an optional 24-bit bitmap and passes it to Qt in a single call.
 */
#include "QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstring>

namespace {

const QMimeData* CurrentMimeData()
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

} // namespace

bool TQtClipboard::HasFormat(const std::string& format)
{
    const QMimeData* data = CurrentMimeData();
    if (data == nullptr)
        return false;
    // Only this query treats CF_BITMAP as image data; GetData looks every name up as a plain MIME
    // type.
    return format == CF_BITMAP ? data->hasImage() : data->hasFormat(QString::fromStdString(format));
}

bool TQtClipboard::GetData(const std::string& format, std::vector<uint8_t>& data)
{
    const QMimeData* mime = CurrentMimeData();
    const QString name = QString::fromStdString(format);
    if (mime == nullptr || !mime->hasFormat(name))
        return false;
    const QByteArray bytes = mime->data(name);
    // The vector is replaced, not appended to, and is left untouched whenever false is returned.
    data.assign(bytes.begin(), bytes.end());
    return true;
}

bool TQtClipboard::GetBitmap(TBitmap& bitmap)
{
    const QMimeData* mime = CurrentMimeData();
    if (mime == nullptr || !mime->hasImage())
        return false;
    QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        return false;
    // Pixels under a transparent part land on black, as a picture drawn on a fresh bitmap would.
    // Qt's BGR888 rows are the bitmap's own byte order.
    image = image.convertToFormat(QImage::Format_BGR888);
    TBitmap result(image.width(), image.height(), pf24bit);
    // QImage lines are padded to four bytes, so each row is copied alone: width 5 moves 15 pixel
    // bytes out of a 16-byte line.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(result.ScanLine(y), image.constScanLine(y), size_t(image.width()) * 3);
    bitmap.Assign(&result);
    return true;
}

void TQtClipboard::SetContents(const TClipboardContents& contents)
{
    auto* mime = new QMimeData();
    for (const auto& [format, bytes] : contents.Formats)
        mime->setData(QString::fromStdString(format),
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    // An empty bitmap is skipped, leaving only the byte formats on the clipboard.
    if (const TBitmap* bitmap = contents.Bitmap.get(); bitmap && !bitmap->Empty()) {
        QImage image(bitmap->Width(), bitmap->Height(), QImage::Format_BGR888);
        for (int y = 0; y < bitmap->Height(); ++y)
            std::memcpy(image.scanLine(y), bitmap->ScanLine(y), size_t(bitmap->Width()) * 3);
        mime->setImageData(image);
    }
    // The clipboard owns the data from here on.
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}
