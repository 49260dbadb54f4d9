/*
 * Converts between the platform's TColor and TBitmap types and Qt's QColor and QImage, turns
 * outside text into a plain-text hint, and runs an external program under a time limit through
 * QProcess.
 */
#include "QtBridge.h"

#include <QProcess>
#include <QTextDocument>
#include <cstring>

QColor QColorOf(TColor color)
{
    // ColorToRGB turns system colours into plain RGB before the three channels are split out.
    TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

QImage ImageOf(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        return QImage();
    // For 24-bit and device bitmaps, the QImage wraps the bitmap's own rows and stride, so no
    // pixel is copied.
    if (bitmap.PixelFormat() == pf24bit || bitmap.PixelFormat() == pfDevice)
        return QImage(
            bitmap.Bits(), bitmap.Width(), bitmap.Height(), qsizetype(bitmap.RowBytes()), QImage::Format_BGR888);
    // Any other pixel format is read pixel by pixel into a 32-bit copy.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            TColor c = bitmap.GetPixel(x, y);
            row[x] = qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
        }
    }
    return image;
}

void AssignImage(TBitmap& bitmap, const QImage& image)
{
    // After conversion to BGR888, each image row has the byte layout of a 24-bit bitmap row, so
    // rows can be copied directly.
    QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(rgb.width(), rgb.height());
    // Only width times 3 bytes are copied per row, because either side's rows may carry padding; a
    // width of 5 copies 15 bytes.
    size_t rowBytes = size_t(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(bitmap.ScanLine(y), rgb.constScanLine(y), rowBytes);
}

QString PlainHint(const std::string& text)
{
    return text.empty() ? QString() : Qt::convertFromPlainText(QStr(text), Qt::WhiteSpaceNormal);
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs, std::string* output)
{
    QProcess process;
    QStringList list;
    for (const auto& a : args)
        list << QStr(a);
    process.start(QStr(program), list);
    if (!process.waitForStarted(timeoutMs))
        return -1;
    // A process that outlives the limit is killed, then waited on for up to 1000 ms before the
    // QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput().toStdString();
    // A crash gives -1 whatever exitCode holds.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
