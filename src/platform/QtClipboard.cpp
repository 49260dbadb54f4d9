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
    return format == CF_BITMAP ? data->hasImage() : data->hasFormat(QString::fromStdString(format));
}

bool TQtClipboard::GetData(const std::string& format, std::vector<uint8_t>& data)
{
    const QMimeData* mime = CurrentMimeData();
    const QString name = QString::fromStdString(format);
    if (mime == nullptr || !mime->hasFormat(name))
        return false;
    const QByteArray bytes = mime->data(name);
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
    image = image.convertToFormat(QImage::Format_RGB888);
    TBitmap result(image.width(), image.height(), pf24bit);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        uint8_t* out = result.ScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            out[x * 3] = in[x * 3 + 2];
            out[x * 3 + 1] = in[x * 3 + 1];
            out[x * 3 + 2] = in[x * 3];
        }
    }
    bitmap.Assign(&result);
    return true;
}

void TQtClipboard::SetContents(const TClipboardContents& contents)
{
    auto* mime = new QMimeData();
    for (const auto& [format, bytes] : contents.Formats)
        mime->setData(QString::fromStdString(format),
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    if (const TBitmap* bitmap = contents.Bitmap.get(); bitmap && !bitmap->Empty()) {
        QImage image(bitmap->Width(), bitmap->Height(), QImage::Format_RGB888);
        for (int y = 0; y < bitmap->Height(); ++y) {
            const uint8_t* in = bitmap->ScanLine(y);
            uchar* out = image.scanLine(y);
            for (int x = 0; x < bitmap->Width(); ++x) {
                out[x * 3] = in[x * 3 + 2];
                out[x * 3 + 1] = in[x * 3 + 1];
                out[x * 3 + 2] = in[x * 3];
            }
        }
        mime->setImageData(image);
    }
    // The clipboard owns the data from here on.
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}
