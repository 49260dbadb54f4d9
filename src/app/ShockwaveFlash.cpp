#include "ShockwaveFlash.h"

#include "QtBridge.h"

#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
// Property numbers of a clip as the player numbers them.
constexpr int PropertyX = 0;
constexpr int PropertyY = 1;
constexpr int PropertyRotation = 10;

std::string NumberText(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}
} // namespace

TShockwaveFlash::TShockwaveFlash(QWidget* owner)
    : QWidget(owner)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TShockwaveFlash::SetMovie(const std::string& path)
{
    FMovie = path;
    FTotalFrames = 0;
    FCurrentFrame = 0;
    FRootX = FRootY = FRootRotation = 0;
    update();
}

void TShockwaveFlash::Stop()
{
    FPlaying = false;
}

void TShockwaveFlash::GotoFrame(int frame)
{
    FCurrentFrame = std::clamp(frame, 0, std::max(FTotalFrames - 1, 0));
    FPlaying = false;
}

void TShockwaveFlash::Zoom(int)
{
    update();
}

std::string TShockwaveFlash::TGetProperty(const std::string&, int property)
{
    switch (property) {
    case PropertyX:
        return NumberText(FRootX);
    case PropertyY:
        return NumberText(FRootY);
    case PropertyRotation:
        return NumberText(FRootRotation);
    default:
        return "";
    }
}

void TShockwaveFlash::TSetProperty(const std::string&, int property, const std::string& value)
{
    char* end = nullptr;
    double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str())
        return;
    if (property == PropertyX)
        FRootX = v;
    else if (property == PropertyY)
        FRootY = v;
    else if (property == PropertyRotation)
        FRootRotation = v;
}

void TShockwaveFlash::SetBackgroundColor(int value)
{
    FBackgroundColor = value;
    update();
}

TColor TShockwaveFlash::StageColor() const
{
    // The control's colour is 0x00RRGGBB; -1 means the movie's own, which is white without a movie.
    if (FBackgroundColor < 0)
        return clWhite;
    return RGB(uint8_t(FBackgroundColor >> 16), uint8_t(FBackgroundColor >> 8), uint8_t(FBackgroundColor));
}

void TShockwaveFlash::PaintTo(TBitmap& target)
{
    TCanvas& canvas = target.Canvas();
    canvas.Brush.Color = StageColor();
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(Rect(0, 0, target.Width(), target.Height()));
}

void TShockwaveFlash::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColorOf(StageColor()));
}
