/*
 * Drives TSkinButton with synthesized mouse, enter and leave events. It checks the state the
 * button shows after each event, the clicks and mouse-ups it reports, the state image it paints
 * and the size it takes from that image. It also checks that the button refuses a state image
 * whose size differs from the others. Send turns each abstract step into one event sent straight
 * to the button, so no real pointer is involved.
 */
#include "SkinButton.h"
#include "QtTestApp.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using kvtest::ClearMessages;
using kvtest::Messages;

namespace {

// MoveOut and MoveIn report the left button as held, which models a drag with the button pressed.
enum Step { Hover, Press, PressRight, MoveOut, MoveIn, Release, ReleaseOutside, ReleaseRight, Leave, Enter };

void Send(TSkinButton& b, Step step)
{
    // (60, 40) lies beyond the button's default 20x17 size, and (5, 5) lies inside it.
    const QPointF inside(5, 5), outside(60, 40);
    auto mouse = [&](QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons held) {
        // The global position is derived from the button, so it agrees with the local point.
        QMouseEvent e(type, pos, b.mapToGlobal(pos), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&b, &e);
    };
    switch (step) {
    case Hover:
        mouse(QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton);
        break;
    case Press:
        mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
        break;
    case PressRight:
        mouse(QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton);
        break;
    case MoveOut:
        mouse(QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
        break;
    case MoveIn:
        mouse(QEvent::MouseMove, inside, Qt::NoButton, Qt::LeftButton);
        break;
    case Release:
        mouse(QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
        break;
    case ReleaseOutside:
        mouse(QEvent::MouseButtonRelease, outside, Qt::LeftButton, Qt::NoButton);
        break;
    case ReleaseRight:
        mouse(QEvent::MouseButtonRelease, inside, Qt::RightButton, Qt::NoButton);
        break;
    case Leave: {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(&b, &e);
        break;
    }
    case Enter: {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), b.mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(&b, &e);
        break;
    }
    }
}

// One scripted run: the state count, the AutoSetState setting, each step with the state expected
// after it, and the expected numbers of click and mouse-up callbacks.
struct Sequence {
    const char* what;
    TSkinButtonStateCount count;
    bool autoSet;
    std::vector<std::pair<Step, TSkinButtonState>> steps;
    int clicks;
    int mouseUps;
};

TEST(SkinButton, FollowsTheMouse)
{
    // Dragging out shows bsUp instead of bsDown, and coming back shows bsDown again. A release
    // inside counts as a click; a release outside still reports a mouse-up but no click.
    const Sequence sequences[] = {
        { "press, drag out and back, release inside", sc3, true,
            { { Enter, bsNormal }, { Hover, bsUp }, { Press, bsDown }, { MoveOut, bsUp }, { MoveIn, bsDown },
                { Release, bsNormal } },
            1, 1 },
        { "press, drag out, release outside", sc3, true,
            { { Hover, bsUp }, { Press, bsDown }, { MoveOut, bsUp }, { ReleaseOutside, bsNormal },
                { Leave, bsNormal } },
            0, 1 },
        { "hover and leave without pressing", sc3, true, { { Enter, bsNormal }, { Hover, bsUp }, { Leave, bsNormal } },
            0, 0 },
        { "two states: no hover image, normal image while outside", sc2, true,
            { { Hover, bsNormal }, { Press, bsDown }, { MoveOut, bsNormal }, { MoveIn, bsDown },
                { Release, bsNormal } },
            1, 1 },
        { "without AutoSetState a hover still shows up, nothing else changes", sc3, false,
            { { Hover, bsUp }, { Leave, bsUp }, { Press, bsUp }, { MoveOut, bsUp }, { Release, bsUp } }, 1, 1 },
        { "the right button neither presses nor clicks", sc3, true,
            { { Hover, bsUp }, { PressRight, bsUp }, { Leave, bsNormal }, { ReleaseRight, bsNormal } }, 0, 1 },
    };
    for (const auto& s : sequences) {
        SCOPED_TRACE(s.what);
        TSkinButton b(nullptr, "b");
        b.SetStateCount(s.count);
        b.SetAutoSetState(s.autoSet);
        int clicks = 0, mouseUps = 0;
        // Starts at bsDown, so the check below passes only if the handler saw the button already
        // back in bsNormal.
        TSkinButtonState stateAtMouseUp = bsDown;
        b.OnClick = [&](QWidget*) { ++clicks; };
        b.OnMouseUp = [&](QWidget*, TMouseButton, Qt::KeyboardModifiers, int, int) {
            ++mouseUps;
            stateAtMouseUp = b.State();
        };
        int i = 0;
        for (const auto& [step, expected] : s.steps) {
            Send(b, step);
            EXPECT_EQ(b.State(), expected) << "after step " << i++;
        }
        // Every sequence ends with the button released.
        EXPECT_FALSE(b.Pressed());
        EXPECT_EQ(clicks, s.clicks);
        EXPECT_EQ(mouseUps, s.mouseUps);
        if (mouseUps > 0 && s.autoSet) {
            EXPECT_EQ(stateAtMouseUp, bsNormal) << "the button draws before its owner hears of the release";
        }
    }
}

std::unique_ptr<TBitmap> Solid(int w, int h, TColor color)
{
    auto bmp = std::make_unique<TBitmap>(w, h, pf24bit);
    bmp->Canvas().Brush.Color = color;
    bmp->Canvas().FillRect(Rect(0, 0, w, h));
    return bmp;
}

QRgb PixelAt(QWidget& w, int x, int y)
{
    // grab renders the widget; the alpha byte is masked off so that pixels compare as 0xRRGGBB.
    return w.grab().toImage().pixel(x, y) & 0xFFFFFF;
}

TEST(SkinButton, DrawsTheImageOfItsStateAndTakesItsSize)
{
    TSkinButton b(nullptr, "b");
    // Empty images: the whole client area in the background colour, size kept.
    EXPECT_EQ(b.size(), QSize(20, 17));
    EXPECT_EQ(PixelAt(b, 0, 0), 0xFF0000u) << "red by default";
    EXPECT_EQ(PixelAt(b, 19, 16), 0xFF0000u);
    b.SetBackgroundColor(clLime);
    EXPECT_EQ(PixelAt(b, 10, 10), 0x00FF00u);

    b.BMPDown().Assign(Solid(30, 20, clBlue).get());
    b.BMPUp().Assign(Solid(30, 20, clYellow).get());
    b.SetBMPNormal(Solid(30, 20, clWhite).get());
    // The down and up images are assigned through their references. SetBMPNormal then draws, and
    // its 30x20 image resizes the button.
    EXPECT_EQ(b.size(), QSize(30, 20)) << "drawing a non-empty image resizes the button";
    EXPECT_EQ(PixelAt(b, 29, 19), 0xFFFFFFu);
    b.SetState(bsDown);
    EXPECT_EQ(PixelAt(b, 0, 0), 0x0000FFu);
    b.SetState(bsUp);
    EXPECT_EQ(PixelAt(b, 0, 0), 0xFFFF00u);

    // Images assigned directly (as a skin does) take effect at the next draw.
    b.BMPNormal().Assign(Solid(25, 19, clGray).get());
    // Assigning through BMPNormal() neither redraws nor resizes; the SetState call below does
    // both.
    EXPECT_EQ(b.size(), QSize(30, 20));
    b.SetState(bsNormal);
    EXPECT_EQ(b.size(), QSize(25, 19));
    EXPECT_EQ(PixelAt(b, 24, 18), 0x808080u);
}

TEST(SkinButton, StateImagesMustMatchTheOtherImagesSize)
{
    // The normal and down images are filled as given, with 0x0 leaving one empty. A new up image
    // is then set over an old 25x19 one.
    const struct {
        const char* what;
        QSize normal, down, newUp;
        bool accepted;
    } cases[] = {
        { "other size than the normal image", { 25, 19 }, { 0, 0 }, { 30, 20 }, false },
        { "other size than the down image", { 0, 0 }, { 25, 19 }, { 25, 20 }, false },
        { "no other image set", { 0, 0 }, { 0, 0 }, { 30, 20 }, true },
        { "same size as both", { 25, 19 }, { 25, 19 }, { 25, 19 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearMessages();
        TSkinButton b(nullptr, "b");
        if (!c.normal.isEmpty())
            b.BMPNormal().Assign(Solid(c.normal.width(), c.normal.height(), clWhite).get());
        if (!c.down.isEmpty())
            b.BMPDown().Assign(Solid(c.down.width(), c.down.height(), clBlue).get());
        b.BMPUp().Assign(Solid(25, 19, clRed).get()); // the old image, kept on refusal
        auto up = Solid(c.newUp.width(), c.newUp.height(), clYellow);
        b.SetBMPUp(up.get());
        // On refusal, the old 25x19 up image stays.
        QSize expected = c.accepted ? c.newUp : QSize(25, 19);
        EXPECT_EQ(QSize(b.BMPUp().Width(), b.BMPUp().Height()), expected);
        ASSERT_EQ(Messages().size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            // The warning carries the Russian caption, and its text starts with the Russian
            // refusal sentence; rfind at position 0 tests the prefix.
            EXPECT_EQ(Messages()[0].Caption, "Внимание!");
            EXPECT_EQ(Messages()[0].Text.rfind("Вы пытаетесь установить неверное изображение состояния.", 0), 0u);
        }
    }
    // nullptr empties an image and is always accepted.
    TSkinButton b(nullptr, "b");
    b.SetBMPNormal(Solid(25, 19, clWhite).get());
    // nullptr skips the size check and empties the image.
    b.SetBMPNormal(nullptr);
    EXPECT_TRUE(b.BMPNormal().Empty());
}

} // namespace
