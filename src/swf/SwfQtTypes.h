#pragma once

// The movie's plain records as Qt's types, for the units that draw with QPainter.

#include "SwfRecords.h"

#include <QColor>
#include <QTransform>

namespace swf {

inline QTransform ToQt(const Matrix& m)
{
    return QTransform(m.A, m.B, m.C, m.D, m.Tx, m.Ty);
}

inline QColor ToQColor(Rgba c)
{
    return QColor(c.R, c.G, c.B, c.A);
}

} // namespace swf
