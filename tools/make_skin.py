#!/usr/bin/python3
"""Builds the shipped skin archive Data/Skins/Graphite.kvskin: Buttons.bmp with sixteen 30 x 20 buttons in three
states and SkinInfo.txt with their rectangles and the panel and bar colours. The archive carries fixed
timestamps, so running it again gives the same bytes; commit the archive it writes.

The tests import skin_archive() to build their own archives."""

import io
import os
import sys
import zipfile

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_default_skin import glyph  # noqa: E402  (the glyphs of the built-in strip, drawn in larger cells)

CELL_W, CELL_H = 30, 20
# Column of each button's glyph in the built-in strip, buttons in the skin table's order.
GLYPH_COLUMNS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16]
# Normal, down (darker, glyph one pixel lower), up (hovered).
STATES = [((58, 63, 68), (210, 222, 230), 0),
          ((34, 37, 40), (170, 182, 190), 1),
          ((84, 92, 100), (255, 255, 255), 0)]
PARAMS = [("ButtonsPanelHeight", "20"), ("ButtonsPanelColor", "#3A3F44"), ("FlashPanelHeight", "20"),
          ("FlashPanelColor", "#3A3F44"), ("BetweenWidth", "2"),
          ("FrameBarBorderColor", "#1E2226"), ("FrameBarBackColorFace", "#545C64"),
          ("FrameBarBackColorGrad", "#6C757E"), ("FrameBarForeColorFace", "#8FB8DE"),
          ("FrameBarForeColorGrad", "#3C7FBF"),
          ("LoadBarBorderColor", "#1E2226"), ("LoadBarBackColorFace", "#545C64"),
          ("LoadBarBackColorGrad", "#6C757E"), ("LoadBarForeColorFace", "#8FB8DE"),
          ("LoadBarForeColorGrad", "#3C7FBF")]
FIXED_TIME = (2020, 1, 1, 0, 0, 0)


def buttons_bmp():
    """The 480 x 60 button sheet: one column per button, rows normal, down, up."""
    img = Image.new("RGB", (CELL_W * 16, CELL_H * 3))
    d = ImageDraw.Draw(img)
    for row, (back, fore, shift) in enumerate(STATES):
        for k, col in enumerate(GLYPH_COLUMNS):
            x, y = CELL_W * k, CELL_H * row
            d.rectangle([x, y, x + CELL_W - 1, y + CELL_H - 1], fill=back)
            glyph(d, col, x + 2, y + shift, fore)
    out = io.BytesIO()
    img.save(out, "BMP")
    return out.getvalue()


def button_rects():
    """Keys 1 to 48 of section Buttons: normal, down, up of each button."""
    return ["%d,%d,%d,%d" % (CELL_W * (key // 3), CELL_H * (key % 3), CELL_W, CELL_H) for key in range(48)]


def skin_info(rects=None, params=None):
    rects = button_rects() if rects is None else rects
    params = PARAMS if params is None else params
    lines = ["[Buttons]"] + ["%d=%s" % (i + 1, r) for i, r in enumerate(rects)]
    if params:
        lines += ["", "[Param]"] + ["%s=%s" % kv for kv in params]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def skin_archive(members):
    """A ZIP archive of (name, bytes) members with fixed timestamps."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            z.writestr(info, data)
    return out.getvalue()


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "Data", "Skins", "Graphite.kvskin")
    data = skin_archive([("Buttons.bmp", buttons_bmp()), ("SkinInfo.txt", skin_info())])
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
