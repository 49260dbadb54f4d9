#!/usr/bin/python3
"""Writes one movie per filter case and, beside it, the frame that a plain model of the filter gives (PPM).
Usage: make_filter_cases.py OUTDIR

The model works in floating point on a 60 x 60 stage: a pixel-aligned square, its alpha plane blurred by passes of
a centred box as wide as the blur (each pass across then down, nothing beyond the edges), moved by the
distance along the angle in whole pixels, scaled by the strength and coloured; then joined to the square and drawn
over a white background."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from swfwriter import *  # noqa: E402,F403

SIZE = 60
X0, X1 = 20, 40  # the square, in pixels
SQUARE = (40, 120, 200, 255)


def square_alpha():
    return [[255.0 if X0 <= x < X1 and X0 <= y < X1 else 0.0 for x in range(SIZE)] for y in range(SIZE)]


def box_pass(plane, width, pad, across):
    """A centred box exactly width pixels wide: whole pixels in the middle, the fraction left over at both ends."""
    reach = int(math.floor((width - 1) / 2))
    end = (width - (2 * reach + 1)) / 2
    weights = [(k, 1.0) for k in range(-reach, reach + 1)] + [(-reach - 1, end), (reach + 1, end)]
    out = [row[:] for row in plane]
    for y in range(SIZE):
        for x in range(SIZE):
            total = 0.0
            for k, w in weights:
                sx, sy = (x + k, y) if across else (x, y + k)
                total += w * (plane[sy][sx] if 0 <= sx < SIZE and 0 <= sy < SIZE else pad)
            out[y][x] = total / width
    return out


def blur(plane, bx, by, passes, pad=0.0):
    for _ in range(passes):
        if bx > 1:
            plane = box_pass(plane, bx, pad, True)
        if by > 1:
            plane = box_pass(plane, by, pad, False)
    return plane


def at(plane, x, y, pad):
    return plane[y][x] if 0 <= x < SIZE and 0 <= y < SIZE else pad


def offsets(angle, distance):
    fixed = fixed_bits(angle) / 65536.0
    return int(round(math.cos(fixed) * distance)), int(round(math.sin(fixed) * distance))


def colored(color, amount):
    """A premultiplied pixel of color at amount 0-255 of its alpha, as floats (a, r, g, b) in 0-255."""
    a = min(255.0, max(0.0, amount)) * color[3] / 255.0
    return (a, color[0] * a / 255.0, color[1] * a / 255.0, color[2] * a / 255.0)


def over(top, under):
    k = 1 - top[0] / 255.0
    return tuple(t + u * k for t, u in zip(top, under))


def scaled(p, k):
    return tuple(c * k for c in p)


def square_pixel(x, y):
    return colored(SQUARE, 255) if X0 <= x < X1 and X0 <= y < X1 else (0.0, 0.0, 0.0, 0.0)


def join(effect, placement, knockout, hide):
    """effect(x, y) -> premultiplied pixel; placement inner, outer, outer_cut or full."""
    out = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            obj = square_pixel(x, y)
            a = obj[0] / 255.0
            e = effect(x, y)
            if placement == 'inner':
                e = scaled(e, a)
                p = e if knockout or hide else over(e, obj)
            elif placement in ('outer', 'outer_cut'):
                cut = scaled(e, 1 - a)
                shown = e if placement == 'outer' else cut
                p = cut if knockout else (shown if hide else over(obj, shown))
            else:
                p = e if knockout or hide else over(e, obj)
            row.append(p)
        out.append(row)
    return out


def shadow(color, bx, by, angle, distance, strength, passes, inner=False, knockout=False, hide=False):
    alpha = square_alpha()
    if inner:
        alpha = [[255 - v for v in row] for row in alpha]
    pad = 255.0 if inner else 0.0
    alpha = blur(alpha, bx, by, passes, pad)
    dx, dy = offsets(angle, distance)
    return join(lambda x, y: colored(color, at(alpha, x - dx, y - dy, pad) * strength),
                'inner' if inner else 'outer', knockout, hide)


def bevel(highlight, shadow_color, bx, by, angle, distance, strength, passes, kind, knockout=False):
    alpha = blur(square_alpha(), bx, by, passes)
    dx, dy = offsets(angle, distance)

    def effect(x, y):
        slope = (at(alpha, x + dx, y + dy, 0.0) - at(alpha, x - dx, y - dy, 0.0)) * strength
        return colored(highlight, slope) if slope >= 0 else colored(shadow_color, -slope)
    return join(effect, {'inner': 'inner', 'outer': 'outer_cut', 'full': 'full'}[kind], knockout, False)


def plain_blur(bx, by, passes):
    planes = []
    for i in range(4):
        planes.append(blur([[square_pixel(x, y)[i] for x in range(SIZE)] for y in range(SIZE)], bx, by, passes))
    return [[tuple(planes[i][y][x] for i in range(4)) for x in range(SIZE)] for y in range(SIZE)]


def convolution(kernel, mx, my, divisor, bias):
    """On straight colours; beyond the layer its edge repeats, which around the square is nothing."""
    def straight(x, y):
        return SQUARE if X0 <= x < X1 and X0 <= y < X1 else (0, 0, 0, 0)
    out = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            acc = [0.0] * 4
            for j in range(my):
                for i in range(mx):
                    p = straight(x + i - mx // 2, y + j - my // 2)
                    for c in range(4):
                        acc[c] += kernel[j * mx + i] * p[c]
            r, g, b, a = (max(0.0, min(255.0, round(v / divisor + bias))) for v in acc)
            row.append((a, r * a / 255, g * a / 255, b * a / 255))
        out.append(row)
    return out


def cases():
    q = math.pi / 4
    black, white, red = (0, 0, 0, 255), (255, 255, 255, 255), (255, 0, 0, 255)
    sharpen = [0, -1, 0, -1, 6, -1, 0, -1, 0]
    return {
        'shadow_outer': (drop_shadow_filter(black, 4, 4, q, 5, passes=1), shadow(black, 4, 4, q, 5, 1, 1)),
        'shadow_far': (drop_shadow_filter((0, 0, 128, 200), 6, 2, 2.0, 7, strength=1.5, passes=2),
                       shadow((0, 0, 128, 200), 6, 2, 2.0, 7, 1.5, 2)),
        'shadow_inner': (drop_shadow_filter(black, 4, 4, q, 5, passes=1, inner=True),
                         shadow(black, 4, 4, q, 5, 1, 1, inner=True)),
        'shadow_knockout': (drop_shadow_filter(black, 4, 4, q, 5, passes=1, knockout=True),
                            shadow(black, 4, 4, q, 5, 1, 1, knockout=True)),
        'shadow_inner_knockout': (drop_shadow_filter(black, 4, 4, q, 5, passes=1, inner=True, knockout=True),
                                  shadow(black, 4, 4, q, 5, 1, 1, inner=True, knockout=True)),
        'shadow_hidden_object': (drop_shadow_filter(black, 4, 4, q, 5, passes=1, hide=True),
                                 shadow(black, 4, 4, q, 5, 1, 1, hide=True)),
        'glow_outer': (drop_shadow_filter(red, 6, 6, 0, 0, strength=2, passes=2, glow=True),
                       shadow(red, 6, 6, 0, 0, 2, 2)),
        'glow_inner': (drop_shadow_filter(red, 6, 6, 0, 0, strength=2, passes=2, glow=True, inner=True),
                       shadow(red, 6, 6, 0, 0, 2, 2, inner=True)),
        'bevel_inner': (bevel_filter(white, black, 4, 4, q, 3, passes=1, kind='inner'),
                        bevel(white, black, 4, 4, q, 3, 1, 1, 'inner')),
        'bevel_outer': (bevel_filter(white, black, 4, 4, q, 3, passes=1, kind='outer'),
                        bevel(white, black, 4, 4, q, 3, 1, 1, 'outer')),
        'bevel_full': (bevel_filter((255, 255, 0, 255), (0, 0, 128, 160), 4, 4, 1.0, 3, strength=2, passes=2,
                                    kind='full'),
                       bevel((255, 255, 0, 255), (0, 0, 128, 160), 4, 4, 1.0, 3, 2, 2, 'full')),
        'bevel_knockout': (bevel_filter(white, black, 4, 4, q, 3, passes=1, kind='inner', knockout=True),
                           bevel(white, black, 4, 4, q, 3, 1, 1, 'inner', knockout=True)),
        'blur_passes': (blur_filter(6, 4, 3), plain_blur(6, 4, 3)),
        'blur_fractional': (blur_filter(5.5, 2.25, 2), plain_blur(5.5, 2.25, 2)),
        'convolution_sharpen': (convolution_filter(3, 3, sharpen, divisor=2.0),
                                convolution(sharpen, 3, 3, 2.0, 0.0)),
        'convolution_wide': (convolution_filter(5, 1, [1, 1, 1, 1, 1], divisor=5.0),
                             convolution([1, 1, 1, 1, 1], 5, 1, 5.0, 0.0)),
    }


def write_ppm(path, pixels):
    data = bytearray()
    for row in pixels:
        for a, r, g, b in row:
            k = 255 - a
            data += bytes(max(0, min(255, int(round(c + k)))) for c in (r, g, b))
    with open(path, 'wb') as fh:
        fh.write(b'P6\n%d %d\n255\n' % (SIZE, SIZE) + bytes(data))


def main():
    out = sys.argv[1]
    shape = define_shape(1, (X0 * 20, X1 * 20, X0 * 20, X1 * 20), [solid(SQUARE)], [],
                         Path().rect(X0 * 20, X0 * 20, X1 * 20, X1 * 20))
    all_cases = cases()
    write_movies(out, {name: movie([background((255, 255, 255)), shape,
                                    place3(1, 1, mtx=matrix(), filters=[filt]), show_frame()],
                                   width=SIZE, height=SIZE) for name, (filt, _) in all_cases.items()})
    for name, (_, model) in all_cases.items():
        write_ppm(os.path.join(out, name + '.ppm'), model)

if __name__ == '__main__':
    main()
