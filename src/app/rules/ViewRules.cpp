/*
 * Computes the viewer's zoom, fit, centring and pan geometry, the movie's rotation offsets, and
 * the keyboard and wheel mapping, all without a window. Zoom works in whole percents.
 * CurrentZoomPercent finds the percent in use, ZoomInStep and ZoomOutStep move along a fixed
 * ladder, and ZoomedSize turns a percent into a view size whose sides swap at 90 and 270 degrees.
 * CentringFor and PanFor both take the view size, the box size and the m9 and m10 amounts, and set
 * top and left offsets for whichever axes need them. KeyActionFor turns a key code and the current
 * upper-case extension into an action, and LatinLetterOf maps letter keys of other scripts to the
 * Latin letter at the same key position.
 */
#include "ViewRules.h"

#include "SysUtils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

// The zoom ladder in percent. ZoomInStep and ZoomOutStep both rely on its ascending order.
constexpr std::array<int, 15> kZoomSteps { 1, 2, 3, 5, 7, 10, 15, 20, 30, 50, 70, 100, 120, 150, 200 };

bool Turned(int rotateAngle)
{
    return rotateAngle == 90 || rotateAngle == 270;
}

int RoundHalf(double value)
{
    return int(Round(value));
}

} // namespace

std::optional<int> CurrentZoomPercent(int zoomPercent, int viewWidth, int base, bool zoomIn)
{
    // A non-zero zoomPercent is a fixed zoom and is returned as it is. A value of 0 derives the
    // percent from viewWidth against base, so a base of 0 gives none. A viewWidth of 337 on a base
    // of 1000 is 33.7: 34 when zooming in and 33 when zooming out.
    if (zoomPercent != 0)
        return zoomPercent;
    if (base == 0)
        return std::nullopt;
    double p = double(viewWidth) * 100 / base;
    return zoomIn ? RoundHalf(p) : int(Trunc(p));
}

std::optional<TZoomStep> ZoomInStep(int p)
{
    // From 200 up there is no larger step. Inside the ladder, p moves to the next rung: 33 lies
    // between 30 and 50 and gives 50, and 30 itself also gives 50. Only a p below 1 falls through;
    // it comes back unchanged and flagged false.
    if (p >= kZoomSteps.back())
        return std::nullopt;
    for (size_t i = 0; i + 1 < kZoomSteps.size(); ++i)
        if (kZoomSteps[i] <= p && p < kZoomSteps[i + 1])
            return TZoomStep { kZoomSteps[i + 1], true };
    return TZoomStep { p, false };
}

std::optional<int> ZoomOutStep(int p)
{
    // Nothing is given at or below 1%. Otherwise the result is the largest rung strictly under p:
    // 33 gives 30, 30 gives 20, and 250 gives 200.
    if (p <= 1)
        return std::nullopt;
    int step = kZoomSteps.front();
    for (int s : kZoomSteps)
        if (s < p)
            step = s;
    return step;
}

TViewSize ZoomedSize(int percent, int originalWidth, int originalHeight, int rotateAngle)
{
    // At 90 or 270 degrees the width comes from the original height: a 400 x 300 picture at 50%
    // and 90 degrees is 150 x 200.
    int w = Turned(rotateAngle) ? originalHeight : originalWidth;
    int h = Turned(rotateAngle) ? originalWidth : originalHeight;
    return { RoundHalf(double(percent) * w / 100), RoundHalf(double(percent) * h / 100) };
}

int ZoomFilterFor(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
{
    constexpr int kSmooth = 9, kStretch = 7;
    // The result is 9 when the picture shrinks or keeps its size on both sides, and 7 when either
    // side grows. A 100 x 50 picture into 200 x 40 grows in width and gets 7.
    return sourceWidth >= targetWidth && sourceHeight >= targetHeight ? kSmooth : kStretch;
}

bool ShownAtOriginalSize(int bitmapWidth, int bitmapHeight, int originalWidth, int originalHeight, int rotateAngle)
{
    // A turned picture matches with its sides swapped: 300 x 400 shown at 90 degrees equals an
    // original of 400 x 300.
    if (Turned(rotateAngle))
        return bitmapWidth == originalHeight && bitmapHeight == originalWidth;
    return bitmapWidth == originalWidth && bitmapHeight == originalHeight;
}

std::optional<TViewSize> FitToggleSize(int rotateAngle, int originalWidth, int originalHeight, int viewWidth,
    int viewHeight, int boxWidth, int boxHeight)
{
    // At angle 0 the source is the original size; at any other angle it is the current view size.
    const bool unturned = rotateAngle == 0;
    const int sw = unturned ? originalWidth : viewWidth;
    const int sh = unturned ? originalHeight : viewHeight;
    // A box that already matches a side of the source gives no size, and so does an empty source,
    // which also keeps the divisions below away from zero.
    if (boxHeight == sh || boxWidth == sw || sw <= 0 || sh <= 0)
        return std::nullopt;
    // t is the source's height at the box's width. A source of 800 x 600 in a 400 x 400 box gives
    // t = 300, under 400, so the size is 400 x 300. A source of 600 x 800 gives t = 533, so the
    // size becomes 300 x 400.
    const int t = int(Trunc(double(sh) / sw * boxWidth));
    if (boxHeight > t)
        return TViewSize { boxWidth, t };
    return TViewSize { int(Trunc(double(sw) / sh * boxHeight)), boxHeight };
}

int FitFilterFor(int boxWidth, int boxHeight, int originalWidth, int originalHeight, int enlargeFilter,
    int reduceFilter)
{
    // The enlarge filter is used only when the box is larger on both sides; being equal on one
    // side already picks the reduce filter.
    return boxHeight > originalHeight && boxWidth > originalWidth ? enlargeFilter : reduceFilter;
}

TCentring CentringFor(int vw, int vh, int bw, int bh, int vertPosition, int horzPosition, int m9, int m10)
{
    TCentring c;
    // A view taller than the box keeps its position, and Top becomes 0 only when vertPosition is
    // 0. A view that fits both ways is centred in bh: bh 600 and vh 400 give Top 100. A view wider
    // than the box is centred in bh - m9 if it fits there; otherwise it is handled like a tall
    // view.
    if (vh > bh) {
        if (vertPosition == 0)
            c.Top = 0;
    } else if (vw <= bw) {
        c.ResetVertical = true;
        c.Top = RoundHalf(bh / 2.0 - vh / 2.0);
    } else if (vh > bh - m9) {
        if (vertPosition == 0)
            c.Top = 0;
    } else {
        c.ResetVertical = true;
        c.Top = RoundHalf((bh - m9) / 2.0 - vh / 2.0);
    }
    // The horizontal side mirrors the vertical one, using m10. HandCursor is set exactly when the
    // view is wider or taller than the box, because the last branch is reached only with vh > bh.
    if (vw > bw) {
        c.HandCursor = true;
        if (horzPosition == 0)
            c.Left = 0;
    } else if (vh <= bh) {
        c.ResetHorizontal = true;
        c.Left = RoundHalf(bw / 2.0 - vw / 2.0);
    } else {
        c.HandCursor = true;
        if (vw > bw - m10) {
            if (horzPosition == 0)
                c.Left = 0;
        } else {
            c.ResetHorizontal = true;
            c.Left = RoundHalf((bw - m10) / 2.0 - vw / 2.0);
        }
    }
    return c;
}

TPan PanFor(int left, int top, int vw, int vh, int bw, int bh, bool fullScreen, int m9, int m10)
{
    // Each clamp keeps the offset between 0 and the lowest value that still shows the view's far
    // edge inside the box less a. With bh 600, vh 1000 and a = 0, a top of -500 rises to -400, and
    // a top of 50 drops to 0.
    auto clampT = [&](int a) { return std::min(std::max(top, bh - a - vh), 0); };
    auto clampL = [&](int a) { return std::min(std::max(left, bw - a - vw), 0); };
    const bool taller = bh < vh;
    const bool wider = bw < vw;
    TPan pan;
    // Usually only the overflowing axis is clamped. Outside full screen, when the other side also
    // fails to fit once m10 or m9 is taken off, both axes are clamped with m9 and m10. Full screen
    // takes nothing off.
    if (taller && wider) {
        pan.Top = clampT(fullScreen ? 0 : m9);
        pan.Left = clampL(fullScreen ? 0 : m10);
    } else if (taller) {
        if (!fullScreen && vw > bw - m10) {
            pan.Top = clampT(m9);
            pan.Left = clampL(m10);
        } else {
            pan.Top = clampT(0);
        }
    } else if (wider) {
        if (!fullScreen && vh > bh - m9) {
            pan.Top = clampT(m9);
            pan.Left = clampL(m10);
        } else {
            pan.Left = clampL(0);
        }
    }
    return pan;
}

TMovieTurn MovieTurnFor(const std::string& rotation, int angle, std::optional<TStageSize> stage)
{
    TMovieTurn turn;
    // The rotation text plus the angle: 270 plus 90 gives 360, which wraps to 0. Only one 360 is
    // taken off.
    turn.Rotation = StrToInt(rotation) + angle;
    if (turn.Rotation >= 360)
        turn.Rotation -= 360;
    // Without a stage size, only the rotation is set.
    if (!stage)
        return turn;
    const std::string w = std::to_string(stage->Width), h = std::to_string(stage->Height);
    // For a 550 x 400 stage, 90 gives X "400" and Y "0", and 270 gives X "0" and Y "550". A
    // rotation that is not a multiple of 90 leaves X and Y as they were.
    switch (turn.Rotation) {
    case 0:
        turn.X = "0", turn.Y = "0";
        break;
    case 90:
        turn.X = h, turn.Y = "0";
        break;
    case 180:
        turn.X = w, turn.Y = h;
        break;
    case 270:
        turn.X = "0", turn.Y = w;
        break;
    default:
        break;
    }
    return turn;
}

int SeekFrameFor(int currentFrame, int delta, int totalFrames)
{
    // Frame 5 plus 10 in a 12-frame movie gives 11, the last frame. With no frames, both bounds
    // are 0.
    return std::clamp(currentFrame + delta, 0, std::max(totalFrames - 1, 0));
}

TKeyAction KeyActionFor(int key, const std::string& ext)
{
    // Space, Backspace, L and R do nothing in a movie, and F12 acts only in one. ext must be upper
    // case, since "swf" does not count as a movie.
    const bool movie = ext == "SWF";
    switch (key) {
    case vk::Return:
        return TKeyAction::FullScreen;
    case vk::Space:
        return movie ? TKeyAction::None : TKeyAction::NextFile;
    case vk::Next:
        return TKeyAction::NextFile;
    case vk::Back:
        return movie ? TKeyAction::None : TKeyAction::PrevFile;
    case vk::Prior:
        return TKeyAction::PrevFile;
    case vk::Home:
        return TKeyAction::FirstFile;
    case vk::End:
        return TKeyAction::LastFile;
    case vk::Up:
        return TKeyAction::ScrollUp;
    case vk::Down:
        return TKeyAction::ScrollDown;
    case vk::Left:
        return TKeyAction::ScrollLeft;
    case vk::Right:
        return TKeyAction::ScrollRight;
    case vk::F1:
        return TKeyAction::Settings;
    case vk::F2:
        return TKeyAction::Rename;
    case vk::F4:
        return TKeyAction::BrowserCache;
    case vk::F11:
        return TKeyAction::InfoPanel;
    case vk::F12:
        return movie ? TKeyAction::PlayerRow : TKeyAction::None;
    case vk::Multiply:
        return TKeyAction::FitToggle;
    case vk::Add:
        return TKeyAction::ZoomIn;
    case vk::Subtract:
        return TKeyAction::ZoomOut;
    case 'L':
        return movie ? TKeyAction::None : TKeyAction::RotateLeft;
    case 'R':
        return movie ? TKeyAction::None : TKeyAction::RotateRight;
    case vk::Delete:
        return TKeyAction::Delete;
    default:
        return TKeyAction::None;
    }
}

int WheelNotches(TWheelSum& sum, int delta)
{
    // A turn in the opposite direction first drops the remainder of the previous turn. A delta of
    // one and a half notches returns 1 and keeps half a notch; a following opposite delta clears
    // that half before counting.
    if ((delta > 0 && sum.Units < 0) || (delta < 0 && sum.Units > 0))
        sum.Units = 0;
    // In 64 bits: the kept remainder plus any delta the event can carry.
    const int64_t units = int64_t(sum.Units) + delta;
    const int64_t notches = units / WheelNotch; // toward zero, so the remainder keeps the turn's sign
    sum.Units = int(units - notches * WheelNotch);
    return int(notches);
}

char LatinLetterOf(int key, unsigned scanCode)
{
    // A key code from A to Z is already the letter.
    if (key >= 'A' && key <= 'Z')
        return char(key);
    // Key codes of the letter keys on a standard keyboard (evdev, as X11 and Wayland number them).
    static constexpr std::pair<unsigned, char> places[] = { { 24, 'Q' }, { 25, 'W' }, { 26, 'E' }, { 27, 'R' },
        { 28, 'T' }, { 29, 'Y' }, { 30, 'U' }, { 31, 'I' }, { 32, 'O' }, { 33, 'P' }, { 38, 'A' }, { 39, 'S' },
        { 40, 'D' }, { 41, 'F' }, { 42, 'G' }, { 43, 'H' }, { 44, 'J' }, { 45, 'K' }, { 46, 'L' }, { 52, 'Z' },
        { 53, 'X' }, { 54, 'C' }, { 55, 'V' }, { 56, 'B' }, { 57, 'N' }, { 58, 'M' } };
    // Only keys that give a letter of another script take the letter of their place; digits, signs and the
    // function keys keep their own meaning.
    const bool otherLetter = key > 0x7F && key < 0x01000000;
    // With a key in that range, scan code 38 gives 'A'. Any other key, or a scan code missing from
    // the table, gives 0.
    if (!otherLetter)
        return 0;
    for (auto [code, letter] : places)
        if (code == scanCode)
            return letter;
    return 0;
}

const char* KeyActionName(TKeyAction action)
{
    static constexpr const char* names[] = { "None", "FullScreen", "NextFile", "PrevFile", "FirstFile", "LastFile",
        "ScrollUp", "ScrollDown", "ScrollLeft", "ScrollRight", "Settings", "Rename", "BrowserCache", "InfoPanel",
        "PlayerRow", "FitToggle", "ZoomIn", "ZoomOut", "RotateLeft", "RotateRight", "Delete" };
    // Indexed by the enum's value, so this list must follow TKeyAction's declaration order.
    return names[size_t(action)];
}
