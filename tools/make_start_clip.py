#!/usr/bin/python3
"""Makes "Kestrom Viewer Flash.swf", the start clip: a few seconds of logo that ends on stop().

Usage: make_start_clip.py OUT.swf
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from swfwriter import *  # noqa: E402,F401,F403

W, H = 400, 300
FRAMES = 36


def circle(cx, cy, r, fill1=1):
    """A circle of eight quadratic curves."""
    p = Path().move(cx + r, cy, fill1=fill1)
    k = math.tan(math.pi / 8)
    for i in range(8):
        a0 = i * math.pi / 4
        a1 = (i + 1) * math.pi / 4
        am = (a0 + a1) / 2
        rc = r / math.cos(math.pi / 8)
        p.curve(round(cx + rc * math.cos(am)), round(cy + rc * math.sin(am)),
                round(cx + r * math.cos(a1)), round(cy + r * math.sin(a1)))
    del k
    return p


def square_as_circle_path(cx, cy, r):
    """A square with the same eight-edge layout as circle(), for the morph."""
    p = Path().move(cx + r, cy, fill1=1)
    corners = [(r, r), (0, r), (-r, r), (-r, 0), (-r, -r), (0, -r), (r, -r), (r, 0)]
    for i, (x, y) in enumerate(corners):
        mx = (corners[i - 1][0] + x) / 2 if i else (r + x) / 2
        my = (corners[i - 1][1] + y) / 2 if i else (0 + y) / 2
        p.curve(round(cx + mx), round(cy + my), round(cx + x), round(cy + y))
    return p


def main():
    out = sys.argv[1]
    tags = [background((20, 20, 20))]
    # A disc with a radial gradient, the viewer's lens.
    disc = radial([(0, (120, 200, 255, 255)), (180, (30, 90, 200, 255)), (255, (10, 30, 80, 255))],
                  mtx=matrix(a=0.12, d=0.12))
    tags.append(define_shape(1, (-2000, 2000, -2000, 2000), [disc], [(60, (230, 240, 255, 255))],
                             circle(0, 0, 1900, fill1=1), version=3))
    # A bar with a linear gradient under the lens.
    bar = linear([(0, (255, 140, 0, 255)), (255, (255, 220, 60, 255))], mtx=matrix(a=0.2, d=0.2))
    tags.append(define_shape(2, (-3000, 3000, -200, 200), [bar], [], Path().rect(-3000, -200, 3000, 200), version=3))
    # A morph from a square to a circle.
    tags.append(define_morph(3, (-800, 800, -800, 800), (-800, 800, -800, 800),
                             [((255, 255, 255, 255), (120, 200, 255, 255))],
                             square_as_circle_path(0, 0, 700), circle(0, 0, 700)))
    # A sprite that fades in over its frames.
    sprite = []
    for i in range(12):
        a = int(256 * (i + 1) / 12)
        sprite.append(place2(1, None if i else 2, mtx=matrix(), cx=cxform_alpha(mult=[256, 256, 256, a]), move=i > 0))
        sprite.append(show_frame())
    sprite.append(do_action(act_stop()))
    sprite.append(show_frame())
    tags.append(define_sprite(4, sprite))

    cx, cy = W * 10, H * 10
    for f in range(FRAMES):
        t = f / (FRAMES - 1)
        s = 0.3 + 0.7 * min(1.0, t * 1.5)
        if f == 0:
            tags.append(place2(1, 4, mtx=matrix(tx=cx, ty=cy + 1900)))
            tags.append(place2(2, 1, mtx=matrix(a=s, d=s, tx=cx, ty=cy - 400)))
            tags.append(place2(3, 3, mtx=matrix(tx=cx, ty=cy - 400), ratio=0))
        else:
            tags.append(place2(2, mtx=matrix(a=s, d=s, tx=cx, ty=cy - 400), move=True))
            tags.append(place2(3, mtx=matrix(a=0.8, d=0.8, b=math.sin(t * math.pi) * 0.3,
                                             c=-math.sin(t * math.pi) * 0.3, tx=cx, ty=cy - 400),
                               ratio=int(65535 * t), move=True))
        if f == FRAMES - 1:
            tags.append(do_action(act_stop()))
        tags.append(show_frame())
    data = movie(tags, width=W, height=H, rate=12, version=8, compress=True)
    with open(out, 'wb') as fh:
        fh.write(data)


if __name__ == '__main__':
    main()
