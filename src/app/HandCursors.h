#pragma once

// The screen cursors of the picture view: 1, an open hand over a picture larger than the view, and 2, the hand
// grabbing while the picture is dragged. Both are 32 x 32 monochrome with the hot spot at (8, 15).

#include <QCursor>

enum TScreenCursor { crDefault = 0, crOpenHand = 1, crGrabbingHand = 2 };

// The cursor of a screen cursor number; 0 is the default arrow.
QCursor ScreenCursor(TScreenCursor cursor);
