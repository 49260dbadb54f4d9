#!/usr/bin/python3
"""Draws the built-in button strip Data/DefaultSkin.bmp: 17 cells of 25 x 19 pixels in three rows
(normal, down, up). Run it again after changing a glyph and commit the BMP it writes."""

import os
import sys

from PIL import Image, ImageDraw

CELL_W, CELL_H, COLUMNS = 25, 19, 17
# Row backgrounds and glyph colours: normal, down (pressed, darker, glyph one pixel lower), up (hovered).
ROWS = [((128, 128, 128), (235, 235, 235), 0),
        ((72, 72, 72), (200, 200, 200), 1),
        ((160, 160, 160), (255, 255, 255), 0)]


def glyph(d, col, ox, oy, c):
    def p(x, y):
        return (ox + x, oy + y)

    if col == 0:  # open: a folder
        d.polygon([p(5, 5), p(10, 5), p(12, 7), p(19, 7), p(19, 14), p(5, 14)], outline=c)
        d.line([p(5, 9), p(19, 9)], fill=c)
    elif col == 1:  # save: a disk
        d.rectangle([p(6, 4), p(18, 15)], outline=c)
        d.rectangle([p(9, 4), p(15, 8)], fill=c)
        d.rectangle([p(8, 11), p(16, 15)], outline=c)
    elif col == 2:  # settings: a cog
        d.ellipse([p(8, 5), p(16, 13)], outline=c, width=2)
        for a, b in [((12, 3), (12, 5)), ((12, 13), (12, 15)), ((6, 9), (8, 9)), ((16, 9), (18, 9))]:
            d.line([p(*a), p(*b)], fill=c, width=2)
    elif col == 3:  # information: i in a circle
        d.ellipse([p(6, 3), p(18, 15)], outline=c)
        d.point(p(12, 6), fill=c)
        d.line([p(12, 8), p(12, 12)], fill=c, width=2)
    elif col == 4:  # to desktop: a monitor
        d.rectangle([p(5, 4), p(19, 12)], outline=c)
        d.line([p(12, 12), p(12, 14)], fill=c)
        d.line([p(8, 15), p(16, 15)], fill=c)
    elif col in (5, 6):  # turn left / right: an arc over the top with the head at its end
        d.arc([p(6, 5), p(18, 17)], 180, 360, fill=c, width=2)
        x = 7 if col == 5 else 17
        d.polygon([p(x - 3, 10), p(x + 3, 10), p(x, 14)], fill=c)
    elif col == 7:  # previous
        d.polygon([p(8, 9), p(15, 4), p(15, 14)], fill=c)
    elif col == 8:  # next
        d.polygon([p(16, 9), p(9, 4), p(9, 14)], fill=c)
    elif col == 10:  # full screen: four corners
        for (x, y, dx, dy) in [(5, 3, 1, 1), (19, 3, -1, 1), (5, 15, 1, -1), (19, 15, -1, -1)]:
            d.line([p(x, y), p(x + 4 * dx, y)], fill=c)
            d.line([p(x, y), p(x, y + 3 * dy)], fill=c)
    elif col == 11:  # minimise
        d.line([p(7, 14), p(17, 14)], fill=c, width=2)
    elif col == 12:  # maximise
        d.rectangle([p(7, 4), p(17, 14)], outline=c)
        d.line([p(7, 5), p(17, 5)], fill=c)
    elif col == 13:  # close
        d.line([p(8, 5), p(16, 13)], fill=c, width=2)
        d.line([p(16, 5), p(8, 13)], fill=c, width=2)
    elif col == 14:  # play
        d.polygon([p(9, 4), p(17, 9), p(9, 14)], fill=c)
    elif col == 15:  # pause
        d.rectangle([p(8, 4), p(10, 14)], fill=c)
        d.rectangle([p(14, 4), p(16, 14)], fill=c)
    elif col == 16:  # stop
        d.rectangle([p(8, 5), p(16, 13)], fill=c)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "Data",
                                                              "DefaultSkin.bmp")
    img = Image.new("RGB", (CELL_W * COLUMNS, CELL_H * 3))
    d = ImageDraw.Draw(img)
    for row, (back, fore, shift) in enumerate(ROWS):
        for col in range(COLUMNS):
            x0, y0 = col * CELL_W, row * CELL_H
            d.rectangle([x0, y0, x0 + CELL_W - 1, y0 + CELL_H - 1], fill=back)
            # A bevel: light top-left, dark bottom-right, swapped when pressed.
            hi, lo = ((40, 40, 40), (200, 200, 200)) if row == 1 else ((200, 200, 200), (40, 40, 40))
            d.line([(x0, y0), (x0 + CELL_W - 1, y0)], fill=hi)
            d.line([(x0, y0), (x0, y0 + CELL_H - 1)], fill=hi)
            d.line([(x0, y0 + CELL_H - 1), (x0 + CELL_W - 1, y0 + CELL_H - 1)], fill=lo)
            d.line([(x0 + CELL_W - 1, y0), (x0 + CELL_W - 1, y0 + CELL_H - 1)], fill=lo)
            if col != 9:
                glyph(d, col, x0 + shift, y0 + shift, fore)
    img.save(out, "BMP")


if __name__ == "__main__":
    main()
