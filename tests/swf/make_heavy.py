#!/usr/bin/python3
"""Writes small movies that ask the renderer's layers and filters for a great deal of work. Usage:
make_heavy.py OUTDIR"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from swfwriter import *  # noqa: E402,F403

BG = background((255, 255, 255))


def rect_shape(shape_id, color, x0, y0, x1, y1):
    return define_shape(shape_id, (x0, x1, y0, y1), [solid(color)], [], Path().rect(x0, y0, x1, y1))


def stage_shape(shape_id, color, w, h):
    """The whole stage, its sides cut in four: one edge spans at most 65535 twips."""
    path = Path().move(0, 0, fill1=1)
    corners = [(w * 20, 0), (w * 20, h * 20), (0, h * 20), (0, 0)]
    x, y = 0, 0
    for cx, cy in corners:
        for k in range(1, 5):
            path.line(x + (cx - x) * k // 4, y + (cy - y) * k // 4)
        x, y = cx, cy
    return define_shape(shape_id, (0, w * 20, 0, h * 20), [solid(color)], [], path)


def nested_masks(count, w, h, side=None):
    """count masks at depths 1..count, each masking everything above it: as many layers nested. The masks cover the
    whole stage, or a square of side pixels in its middle."""
    mask = stage_shape(1, (255, 0, 0, 255), w, h) if side is None else rect_shape(
        1, (255, 0, 0, 255), w * 10 - side * 10, h * 10 - side * 10, w * 10 + side * 10, h * 10 + side * 10)
    tags = [BG, mask, rect_shape(2, (0, 0, 255, 255), w * 5, h * 5, w * 15, h * 15)]
    for d in range(1, count + 1):
        tags.append(place2(d, 1, mtx=matrix(), clip_depth=2 * count))
    tags.append(place2(count + 1, 2, mtx=matrix()))
    return movie(tags + [show_frame()], width=w, height=h)


def nested_blends(count, w, h, rows=1):
    """count sprites, each holding the next, each placed with a blend mode; a blue square at the heart. The outermost
    is placed rows times, each with multiply."""
    tags = [BG, rect_shape(1, (0, 0, 255, 255), w * 5, h * 5, w * 15, h * 15)]
    inner = 1
    for i in range(count):
        sprite_id = 10 + i
        # Subtract, invert, alpha and erase over an empty layer would leave nothing to see.
        mode = [2, 3, 4, 5, 6, 7, 8, 13, 14][i % 9]
        tags.append(define_sprite(sprite_id, [place3(1, inner, mtx=matrix(), blend=mode), show_frame()]))
        inner = sprite_id
    for r in range(rows):
        tags.append(place3(r + 1, inner, mtx=matrix(), blend=3))
    return movie(tags + [show_frame()], width=w, height=h)


def two_fills_that_meet(shape_id, w, h):
    """The stage in two halves of two blues that meet down the middle: drawn, their coverages add up there."""
    right, bottom, middle = w * 20, h * 20, w * 10
    path = Path().move(0, 0, fill1=1).line(middle, 0).line(middle, bottom).line(0, bottom).line(0, 0)
    path.move(middle, 0, fill0=1, fill1=2).line(right, 0).line(right, bottom).line(middle, bottom)
    return define_shape(shape_id, (0, right, 0, bottom), [solid((0, 0, 255, 255)), solid((0, 0, 230, 255))], [],
                        path)


def seams_under_masks_and_blends(count, w, h):
    """count masks over the whole stage in a row, each masking a shape of two fills that meet placed with a blend
    mode that keeps blue over blue."""
    tags = [BG, stage_shape(1, (255, 0, 0, 255), w, h), two_fills_that_meet(2, w, h)]
    for i in range(count):
        tags.append(place2(2 * i + 1, 1, mtx=matrix(), clip_depth=2 * i + 2))
        tags.append(place3(2 * i + 2, 2, mtx=matrix(), blend=[3, 6, 13, 14][i % 4]))
    return movie(tags + [show_frame()], width=w, height=h, compress=True)


def masks_in_a_row(count, w, h):
    """count masks one after another, each over the whole stage and masking one square."""
    tags = [BG, stage_shape(1, (255, 0, 0, 255), w, h),
            rect_shape(2, (0, 0, 255, 255), w * 5, h * 5, w * 15, h * 15)]
    for i in range(count):
        tags.append(place2(2 * i + 1, 1, mtx=matrix(), clip_depth=2 * i + 2))
        tags.append(place2(2 * i + 2, 2, mtx=matrix()))
    return movie(tags + [show_frame()], width=w, height=h)


def big_convolution(w, h):
    """One object under a 255 x 255 convolution of ones."""
    f = convolution_filter(255, 255, [1.0] * (255 * 255), divisor=255.0 * 255)
    return movie([BG, rect_shape(1, (0, 0, 255, 255), w * 5, h * 5, w * 15, h * 15),
                  place3(1, 1, mtx=matrix(), filters=[f]), show_frame()], width=w, height=h, compress=True)


def many_blurs(objects, filters, w, h):
    """objects squares, each under filters blurs of 255 pixels and 15 passes."""
    blurs = [blur_filter(255, 255, 15)] * filters
    tags = [BG, rect_shape(1, (0, 0, 255, 255), w * 5, h * 5, w * 15, h * 15)]
    for i in range(objects):
        tags.append(place3(i + 1, 1, mtx=matrix(), filters=blurs))
    return movie(tags + [show_frame()], width=w, height=h, compress=True)


def heavy():
    return {
        'nested_masks_4000': nested_masks(300, 4000, 4000),
        # Thousands nested: whole-stage masks, and small ones that each get their layers up to the depth limit.
        'nested_masks_4000_deep': nested_masks(4000, 4000, 4000),
        'nested_small_masks_1080': nested_masks(4000, 1920, 1080, side=400),
        'nested_masks_1080': nested_masks(300, 1920, 1080),
        # 63 sprites and the root's placement: 64 blended objects, as deep as sprites nest.
        'nested_blends_4000': nested_blends(63, 4000, 4000),
        'nested_blends_1080': nested_blends(63, 1920, 1080),
        # 60 rows of eight nested, each layer of a row done before the next row's are made.
        'nested_blend_rows_4000': nested_blends(8, 4000, 4000, rows=60),
        'seams_under_masks_and_blends': seams_under_masks_and_blends(2000, 1920, 1080),
        'masks_in_a_row': masks_in_a_row(2000, 1920, 1080),
        'big_convolution': big_convolution(550, 400),
        'many_blurs': many_blurs(200, 255, 1920, 1080),
    }


if __name__ == '__main__':
    write_movies(sys.argv[1], heavy())
