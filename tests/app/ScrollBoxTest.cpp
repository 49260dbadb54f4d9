#include "ScrollBox.h"
#include "QtTestApp.h"

#include <QStyle>
#include <gtest/gtest.h>

namespace {

TEST(ScrollBox, BarsFollowTheChildrenAndScrollingMovesThem)
{
    TScrollBox box(nullptr, "box");
    box.resize(300, 200);
    box.show(); // Qt holds back the geometry events of widgets never shown
    const int extent = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &box);
    ASSERT_GT(extent, 0);
    QWidget child(box.Viewport());
    child.setGeometry(0, 0, 100, 50);
    child.show();
    EXPECT_FALSE(box.HorzScrollBarVisible());
    EXPECT_FALSE(box.VertScrollBarVisible());
    EXPECT_EQ(box.ClientWidth(), 300);

    // Wider only: a horizontal bar, which narrows the height the child may use.
    child.resize(500, 190);
    EXPECT_TRUE(box.HorzScrollBarVisible());
    EXPECT_TRUE(box.VertScrollBarVisible()) << "190 fits 200 but not 200 minus the horizontal bar";
    EXPECT_EQ(box.ClientWidth(), 300 - extent);
    EXPECT_EQ(box.ClientHeight(), 200 - extent);
    EXPECT_EQ(box.width(), 300) << "the outer size includes the bars";
    EXPECT_EQ(box.HorzRange(), 500);

    // Positions move the children and clamp to what can be scrolled.
    box.SetHorzPosition(50);
    EXPECT_EQ(child.x(), -50);
    box.SetHorzPosition(10000);
    EXPECT_EQ(box.HorzPosition(), 500 - box.ClientWidth());
    EXPECT_EQ(child.x(), -(500 - box.ClientWidth()));
    box.SetHorzPosition(-5);
    EXPECT_EQ(box.HorzPosition(), 0);
    EXPECT_EQ(child.x(), 0);

    // A child placed while scrolled counts from the visible origin.
    child.resize(500, 400);
    box.SetVertPosition(30);
    EXPECT_EQ(child.y(), -30);
    child.move(0, 0);
    EXPECT_EQ(box.VertRange(), 400 + 30);

    // Shrinking the child takes the bars away and scrolls back.
    child.resize(50, 50);
    EXPECT_FALSE(box.HorzScrollBarVisible());
    EXPECT_FALSE(box.VertScrollBarVisible());
    EXPECT_EQ(box.VertPosition(), 0);

    // Without automatic scrolling nothing shows a bar.
    child.resize(900, 900);
    box.SetAutoScroll(false);
    EXPECT_FALSE(box.HorzScrollBarVisible());
    EXPECT_EQ(box.ClientWidth(), 300);
}

} // namespace
