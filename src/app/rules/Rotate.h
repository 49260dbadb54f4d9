#pragma once

// Quarter turns of a bitmap in place, for the rotate commands, zoom and fit, and the save command.

#include "Graphics.h"

// Turns the bitmap by a quarter turn: clockwise for Angle 90, counter-clockwise for every other value. The bitmap
// comes back at 24 bits per pixel, its width the old height and its height the old width.
void RotateBitmap(TBitmap& Bitmap, int Angle);

// Turns a bitmap by a view angle: 90 one clockwise quarter, 180 two of them, 270 one counter-clockwise quarter;
// any other angle leaves it as it is.
// Both read the clock as they go inside a decode's ceiling (TDecodeCeiling): once it is reached they put the bitmap
// back as it was and raise ECeilingReached "The picture takes too long to turn".
void TurnBitmapToAngle(TBitmap& Bitmap, int Angle);
