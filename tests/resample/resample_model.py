#!/usr/bin/python3
"""Reference arithmetic for the resamplers, written out plainly in Python.

Usage: resample_model.py IN OUT
IN holds one case as whitespace-separated tokens:
  METHOD ARGS... SW SH <SW*SH*3 source bytes, rows top-down, B G R> [DW DH <dest bytes> for smart]
  smooth DW DH
  filtered KERNEL DW DH
  smart SX1 SY1 SX2 SY2 DX1 DY1 DX2 DY2 PRECISION   (the destination picture follows the source)
OUT gets "ok W H" and the W*H*3 bytes, or "error TEXT", or for smart "code N W H bytes".
Single-precision rounding is done with struct so the model needs no numpy.
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def fma32(a, b, c):
    """a * b + c rounded once to single precision.

    The product of a byte and a single is exact in a double; the double sum is made round-to-odd (its last
    bit set when it is inexact), which makes the final rounding to single correct.
    """
    p = a * b
    s = c + p
    bb = s - c
    err = (c - (s - bb)) + (p - bb)
    if err != 0 and struct.unpack('<Q', struct.pack('<d', s))[0] & 1 == 0:
        s = math.nextafter(s, math.inf if err > 0 else -math.inf)
    return f32(s)


def round_even(x):
    return int(round(x))  # Python rounds halves to the even neighbour


def muldiv(a, b, c):
    # a*b/c with halves away from zero
    n = a * b
    neg = (n < 0) != (c < 0)
    q, r = divmod(abs(n), abs(c))
    if 2 * r >= abs(c):
        q += 1
    return -q if neg else q


class RangeError(Exception):
    pass


# ---------------------------------------------------------------- smooth

def smooth(src, sw, sh, dw, dh):
    if dw * dh == 0 or (sw == dw and sh == dh):
        return sw, sh, [row[:] for row in src]
    if dh < 2:
        raise RangeError()
    stepx = muldiv(sw - 1, 65536, dw)
    stepy = muldiv(sh - 1, 65536, dh)
    out = []
    posy = stepy
    for _ in range(dh):
        iy, fy = posy >> 16, posy & 65535
        if iy >= sh - 1:
            up, lo = sh - 2, sh - 1
        else:
            up = max(iy - 1, 0)
            lo = up + 1
        if up < 0 or lo >= sh:
            raise RangeError()
        wa, wb = 65536 - fy, fy + 1
        row = []
        posx = stepx
        for _ in range(dw):
            ix, fx = posx >> 16, posx & 65535
            if sw == 1:
                left = right = 0
            else:
                left = max(ix - 1, 0)
                if left >= sw - 1:
                    left = sw - 2
                right = left + 1
            ur = muldiv(fx, wa, 65536)
            ul = wa - ur
            lr = muldiv(fx, wb, 65536)
            ll = wb - lr
            px = []
            for c in range(3):
                v = (src[up][left][c] * ul + src[up][right][c] * ur +
                     src[lo][left][c] * ll + src[lo][right][c] * lr)
                px.append((v & 0xFFFFFFFF) >> 16)
            row.append(tuple(px))
            posx += stepx
        out.append(row)
        posy += stepy
    return dw, dh, out


# -------------------------------------------------------------- filtered

def sinc(x):
    x = f32(x)
    if x == 0:
        return 1.0
    px = f32(math.pi * x)
    return f32(math.sin(px) / px)


def k_box(x):
    return 1.0 if -0.5 < x <= 0.5 else 0.0


def k_triangle(x):
    t = abs(x)
    return f32(1.0 - t) if t < 1 else 0.0


def k_hermite(x):
    t = abs(x)
    return f32((2.0 * t - 3.0) * t * t + 1.0) if t < 1 else 0.0


def k_bell(x):
    t = abs(x)
    if t < 0.5:
        return f32(0.75 - t * t)
    if t < 1.5:
        u = t - 1.5
        return f32(0.5 * (u * u))
    return 0.0


def k_bspline(x):
    t = abs(x)
    t2 = f32(t * t)
    if t < 1:
        return f32(0.5 * t2 * t - t2 + 2.0 / 3.0)
    if t < 2:
        u = 2.0 - t
        return f32(u * u * u / 6.0)
    return 0.0


def k_lanczos3(x):
    t = abs(x)
    if t < 3:
        return f32(sinc(t) * sinc(f32(t / 3.0)))
    return 0.0


def k_mitchell(x):
    t = abs(x)
    t2 = f32(t * t)
    if t < 1:
        return f32(f32(7.0 * t2 * t - 12.0 * t2 + 16.0 / 3.0) / 6.0)
    if t < 2:
        return f32(f32(-7.0 / 3.0 * t2 * t + 12.0 * t2 - 20.0 * t + 32.0 / 3.0) / 6.0)
    return 0.0


KERNELS = {
    'box': (k_box, 0.5), 'triangle': (k_triangle, 1.0), 'hermite': (k_hermite, 1.0),
    'bell': (k_bell, 1.5), 'bspline': (k_bspline, 2.0), 'lanczos3': (k_lanczos3, 3.0),
    'mitchell': (k_mitchell, 2.0),
}


def contributors(n_src, n_dst, kernel, support):
    scale = f32((n_dst - 1) / (n_src - 1)) if n_src > 1 else f32(n_dst / n_src)
    lists = []
    for i in range(n_dst):
        if scale == 0:
            raise ZeroDivisionError()
        centre = f32(i / scale)
        taps = []
        if scale < 1:
            width = f32(support / scale)
            fscale = f32(1.0 / scale)
            for j in range(math.floor(centre - width), math.ceil(centre + width) + 1):
                w = f32(kernel(f32((centre - j) / fscale)) / fscale)
                if w != 0:
                    taps.append((j, w))
        else:
            for j in range(math.floor(centre - support), math.ceil(centre + support) + 1):
                w = kernel(f32(centre - j))
                if w != 0:
                    taps.append((j, w))
        fixed = []
        for j, w in taps:
            if j < 0:
                j = -j
            elif j >= n_src:
                j = 2 * n_src - j - 1
            j = min(max(j, 0), n_src - 1)
            fixed.append((j, w))
        lists.append(fixed)
    return lists


def to_byte(s):
    if s > 255:
        return 255
    if s < 0:
        return 0
    return round_even(s)


def apply_taps(line, taps):
    px = []
    for c in range(3):
        s = 0.0
        for j, w in taps:
            s = fma32(line[j][c], w, s)
        px.append(to_byte(s))
    return tuple(px)


def filtered(src, sw, sh, kname, dw, dh):
    kernel, support = KERNELS[kname]
    if sw < 1 or sh < 1:
        return 'Source bitmap too small'
    try:
        cols = contributors(sw, dw, kernel, support)
        work = [[apply_taps(src[y], cols[i]) for i in range(dw)] for y in range(sh)]
        rows = contributors(sh, dh, kernel, support)
    except ZeroDivisionError:
        return 'divide'
    if sh < 2 or dh < 2:
        return 'range'
    out = [[None] * dw for _ in range(dh)]
    for x in range(dw):
        column = [work[y][x] for y in range(sh)]
        for i in range(dh):
            out[i][x] = apply_taps(column, rows[i])
    return dw, dh, out


# ----------------------------------------------------------------- smart

def integral(x):
    if x <= 0.5:
        return 8.0 / 3.0 * x * x * x * x - 3.0 * x * x * x + 17.0 / 12.0 * x
    if x <= 1.0:
        return (4.0 / 3.0 * x * x * x * x - 23.0 / 6.0 * x * x * x + 13.0 / 4.0 * x * x
                - 13.0 / 24.0 * x + 17.0 / 48.0)
    if x <= 1.5:
        return (-4.0 / 3.0 * x * x * x * x + 41.0 / 6.0 * x * x * x - 51.0 / 4.0 * x * x
                + 81.0 / 8.0 * x - 37.0 / 16.0)
    return 0.5


def area(hi, lo):
    if lo >= 0 and hi >= 0:
        return integral(hi) - integral(lo)
    if hi <= 0:
        return integral(-lo) - integral(-hi)
    return integral(hi) + integral(-lo)


def edge_weights(lo, hi, index):
    d1 = lo - index - 0.5
    d2 = hi - index - 0.5
    return (f32(area(d2 + 1, d1 + 1)), f32(area(d2, d1)), f32(area(d2 - 1, d1 - 1)))


def match(run_end, run_start, span_end, span_start):
    m = max(run_end - run_start, span_end - span_start)
    return (m - abs(run_start - span_start) - abs(run_end - span_end)) / m


class Span:
    def __init__(self):
        self.start = self.end = self.first = self.last = 0
        self.left = self.right = False
        self.lw = self.rw = (0.0, 0.0, 0.0)
        self.scale = 1.0


def span(count, lo, hi, p):
    s = Span()
    if count == 1 or hi <= 0:
        return s
    if lo >= count:
        s.start = s.end = s.first = s.last = count - 1
        return s
    if lo > 0:
        l = int(lo)
    else:
        lo, l = 0.0, 0
    if hi < count:
        h = int(hi)
    else:
        hi, h = float(count), count - 1
    if h == l:
        if match(l + 1, l, hi, lo) >= p:
            s.start = s.end = s.first = s.last = l
            return s
        s.start, s.end, s.scale = l + 1, l - 1, f32(hi - lo)
        if l + 1 == count:
            s.right = True
            s.first, s.last = l - 1, min(l + 1, count - 1)
            s.rw = edge_weights(lo, hi, l)
        else:
            s.left = True
            s.first, s.last = max(l - 1, 0), l + 1
            s.lw = edge_weights(lo, hi, l)
        return s
    best = None
    for a, b in ((l, h), (l, h + 1), (l + 1, h), (l + 1, h + 1)):
        sc = match(b, a, hi, lo)
        if best is None or sc > best[0]:
            best = (sc, a, b - 1)
    if best[0] >= p:
        centre = (lo + hi) / 2
        st, en = best[1], best[2]
        while True:
            s.start, s.end = st, en
            if (en + 1) - centre >= centre - st:
                en -= 1
            else:
                st += 1
            if not match(en + 1, st, hi, lo) >= p:
                break
        s.scale = f32(s.end - s.start + 1)
    else:
        cands = (
            (match(h, lo, hi, lo), True, False, l + 1, h - 1, h - lo),
            (match(h + 1, lo, hi, lo), True, False, l + 1, h, h + 1 - lo),
            (match(hi, l, hi, lo), False, True, l, h - 1, hi - l),
            (match(hi, l + 1, hi, lo), False, True, l + 1, h - 1, hi - l - 1),
        )
        best = None
        for c in cands:
            if best is None or c[0] > best[0]:
                best = c
        if best[0] >= p:
            _, s.left, s.right, s.start, s.end, sc = best
        else:
            s.left, s.right, s.start, s.end, sc = True, True, l + 1, h - 1, hi - lo
        s.scale = f32(sc)
        if s.left:
            s.lw = edge_weights(lo, l + 1, l)
        if s.right:
            s.rw = edge_weights(h, hi, h)
    s.first = max(s.start - 2, 0) if s.left else s.start
    s.last = min(s.end + 2, count - 1) if s.right else s.end
    return s


def apply_span(line, s):
    px = []
    for c in range(3):
        acc = 0.0
        if s.left:
            acc = f32(acc + line[s.first][c] * s.lw[0] + line[s.start - 1][c] * s.lw[1]
                      + line[s.start][c] * s.lw[2])
        for j in range(s.start, s.end + 1):
            acc = f32(acc + line[j][c])
        if s.right:
            acc = f32(acc + line[s.end][c] * s.rw[0] + line[s.end + 1][c] * s.rw[1]
                      + line[s.last][c] * s.rw[2])
        px.append(to_byte(acc / s.scale))
    return tuple(px)


def smart(src, sw, sh, dst, dw, dh, sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2, precision):
    # The model works on whole lines; tiling must not change the result.
    if sw <= 0 or sh <= 0:
        return 1
    if not (sx1 < sx2 and sy1 < sy2) or not all(map(math.isfinite, (sx1, sy1, sx2, sy2))):
        return 3
    if not (0 <= dx1 <= dx2 < dw and 0 <= dy1 <= dy2 < dh):
        return 4
    if not (0 < precision < 1):
        return 5
    p = math.sqrt(precision)
    nx, ny = dx2 - dx1 + 1, dy2 - dy1 + 1
    cols = [span(sw, sx1 + d / nx * (sx2 - sx1), sx1 + (d + 1) / nx * (sx2 - sx1), p)
            for d in range(nx)]
    rows = [span(sh, sy1 + d / ny * (sy2 - sy1), sy1 + (d + 1) / ny * (sy2 - sy1), p)
            for d in range(ny)]
    if nx < sx2 - sx1:
        work = [[apply_span(src[y], c) for c in cols] for y in range(sh)]
        for x in range(nx):
            column = [work[y][x] for y in range(sh)]
            for y in range(ny):
                dst[dy1 + y][dx1 + x] = apply_span(column, rows[y])
    else:
        work = [[None] * sw for _ in range(ny)]
        for x in range(sw):
            column = [src[y][x] for y in range(sh)]
            for y in range(ny):
                work[y][x] = apply_span(column, rows[y])
        for y in range(ny):
            for x in range(nx):
                dst[dy1 + y][dx1 + x] = apply_span(work[y], cols[x])
    return 0


# ------------------------------------------------------------------ main

def read_image(tokens, pos, w, h):
    img = []
    for _ in range(h):
        row = []
        for _ in range(w):
            row.append(tuple(int(tokens[pos + c]) for c in range(3)))
            pos += 3
        img.append(row)
    return img, pos


def write_image(w, h, img):
    return ' '.join(str(v) for row in img for px in row for v in px)


def main():
    tokens = open(sys.argv[1]).read().split()
    method = tokens[0]
    if method == 'smooth':
        dw, dh, sw, sh = map(int, tokens[1:5])
        src, _ = read_image(tokens, 5, sw, sh)
        try:
            w, h, img = smooth(src, sw, sh, dw, dh)
            text = 'ok %d %d %s' % (w, h, write_image(w, h, img))
        except RangeError:
            text = 'error range'
    elif method == 'filtered':
        kname = tokens[1]
        dw, dh, sw, sh = map(int, tokens[2:6])
        src, _ = read_image(tokens, 6, sw, sh)
        r = filtered(src, sw, sh, kname, dw, dh)
        if isinstance(r, str):
            text = 'error ' + r
        else:
            w, h, img = r
            text = 'ok %d %d %s' % (w, h, write_image(w, h, img))
    elif method == 'smart':
        sx1, sy1, sx2, sy2 = map(float, tokens[1:5])
        dx1, dy1, dx2, dy2 = map(int, tokens[5:9])
        precision = float(tokens[9])
        sw, sh = map(int, tokens[10:12])
        src, pos = read_image(tokens, 12, sw, sh)
        dw, dh = int(tokens[pos]), int(tokens[pos + 1])
        dst, _ = read_image(tokens, pos + 2, dw, dh)
        code = smart(src, sw, sh, dst, dw, dh, sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2, precision)
        text = 'code %d %d %d %s' % (code, dw, dh, write_image(dw, dh, dst))
    else:
        raise SystemExit('unknown method ' + method)
    with open(sys.argv[2], 'w') as f:
        f.write(text + '\n')


if __name__ == '__main__':
    main()
