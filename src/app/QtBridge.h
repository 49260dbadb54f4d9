#pragma once

#include "Graphics.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <functional>
#include <string>

// Conversions between the platform's picture and colour types and Qt's.

// System colours resolve through the platform's table.
QColor QColorOf(TColor color);

// A view of a 24-bit bitmap's pixels without copying (valid while the bitmap keeps its size), or a converted
// copy for any other pixel format.
QImage ImageOf(const TBitmap& bitmap);

// Replaces the bitmap's contents with a 24-bit copy of the image.
void AssignImage(TBitmap& bitmap, const QImage& image);

inline QString QStr(const std::string& s)
{
    return QString::fromStdString(s);
}
inline std::string StdStr(const QString& s)
{
    return s.toStdString();
}

// A hint that shows outside text (file names, language files) as it is, never as markup.
QString PlainHint(const std::string& text);
