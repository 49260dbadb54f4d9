#pragma once

#include "Graphics.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <vector>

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

// Runs a program with an argument vector (never through a shell) and a time limit. Its exit code; -1 when it could
// not start, crashed or outlived the limit (it is then killed). Its standard output goes to Output when given.
int RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs, std::string* output);
