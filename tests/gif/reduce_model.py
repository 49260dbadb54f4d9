"""A plain model of the colour reduction's lookups and error-diffusion kernels, for the reduction tests.

usage: reduce_model.py METHOD DITHER IN.ppm OUT.idx [SKIP.pbm]
       reduce_model.py --batch LIST      (LIST holds one such argument list per line)
METHOD: web, gray256, mono, gray4, windows20 (nearest entry, ties to the lower index)
DITHER: 0 nearest, 1 Floyd-Steinberg, 2 Stucki, 3 Sierra, 4 Jarvis-Judice-Ninke, 5 Stevenson-Arce, 6 Burkes
Writes one index byte per pixel, rows from the top. Pixels set in SKIP (a P4 file) are left 0 and count as a step
with no error.
"""
import sys

SYSTEM20 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
            (192, 192, 192), (192, 220, 192), (166, 202, 240), (255, 251, 240), (160, 160, 164), (128, 128, 128),
            (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def web(c):
    r, g, b = ((v + 3) // 51 for v in c)
    return 36 * r + 6 * g + b, (51 * r, 51 * g, 51 * b)


def gray256(c):
    v = (77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8
    return v, (v, v, v)


def mono(c):
    if 77 * c[0] + 150 * c[1] + 29 * c[2] > 32512:
        return 1, (255, 255, 255)
    return 0, (0, 0, 0)


def nearest(palette):
    def lookup(c):
        best = min(range(len(palette)), key=lambda i: (sum((palette[i][k] - c[k]) ** 2 for k in range(3)), i))
        return best, palette[best]
    return lookup


LOOKUPS = {"web": web, "gray256": gray256, "mono": mono,
           "gray4": nearest([(v, v, v) for v in (0, 128, 192, 255)]), "windows20": nearest(SYSTEM20)}

# (row below, offset along the scan, weight), divisor, margin
KERNELS = {
    2: ([(0, 1, 8), (0, 2, 4)] + [(1, d, w) for d, w in zip(range(-2, 3), (2, 4, 8, 4, 2))]
        + [(2, d, w) for d, w in zip(range(-2, 3), (1, 2, 4, 2, 1))], 42, 2),
    3: ([(0, 1, 5), (0, 2, 3)] + [(1, d, w) for d, w in zip(range(-2, 3), (2, 4, 5, 4, 2))]
        + [(2, d, w) for d, w in zip(range(-1, 2), (2, 3, 2))], 32, 2),
    4: ([(0, 1, 7), (0, 2, 5)] + [(1, d, w) for d, w in zip(range(-2, 3), (3, 5, 7, 5, 3))]
        + [(2, d, w) for d, w in zip(range(-2, 3), (1, 3, 5, 3, 1))], 48, 2),
    5: ([(0, 2, 32), (1, -3, 12), (1, -1, 26), (1, 1, 30), (1, 3, 16), (2, -2, 12), (2, 0, 26), (2, 2, 12),
         (3, -3, 5), (3, -1, 12), (3, 1, 12), (3, 3, 5)], 200, 3),
    6: ([(0, 1, 8), (0, 2, 4)] + [(1, d, w) for d, w in zip(range(-2, 3), (2, 4, 8, 4, 2))], 32, 2),
}


def div(a, b):
    """Division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def columns(width, y):
    return range(width) if y % 2 == 0 else range(width - 1, -1, -1)


def dither(pixels, width, height, lookup, kind, skip):
    out = [[0] * width for _ in range(height)]
    if kind == 0:
        for y in range(height):
            for x in columns(width, y):
                if not skip[y][x]:
                    out[y][x] = lookup(pixels[y][x])[0]
        return out
    if kind == 1:
        # Floyd-Steinberg: the error of each pixel goes 7 ahead, and 3, 5, 1 to the row below (behind, under,
        # ahead); the sums are divided by 16 with 8 added when read.
        below = [[0, 0, 0] for _ in range(width)]
        for y in range(height):
            step = 1 if y % 2 == 0 else -1
            nxt = [[0, 0, 0] for _ in range(width)]
            ahead = [0, 0, 0]
            for x in columns(width, y):
                if skip[y][x]:
                    err = [0, 0, 0]
                else:
                    v = [clamp(pixels[y][x][c] + div(below[x][c] + ahead[c] + 8, 16)) for c in range(3)]
                    index, chosen = lookup(tuple(v))
                    out[y][x] = index
                    err = [v[c] - chosen[c] for c in range(3)]
                ahead = [7 * e for e in err]
                for d, w in ((-step, 3), (0, 5), (step, 1)):
                    if 0 <= x + d < width:
                        for c in range(3):
                            nxt[x + d][c] += w * err[c]
            below = nxt
        return out
    kernel, divisor, _ = KERNELS[kind]
    rows = max(r for r, _, _ in kernel) + 1
    errors = [[[0, 0, 0] for _ in range(width)] for _ in range(rows)]
    for y in range(height):
        step = 1 if y % 2 == 0 else -1
        for x in columns(width, y):
            if skip[y][x]:
                continue
            v = [clamp(pixels[y][x][c] + div(errors[0][x][c] + divisor // 2, divisor)) for c in range(3)]
            index, chosen = lookup(tuple(v))
            out[y][x] = index
            for c in range(3):
                err = v[c] - chosen[c]
                for r, d, w in kernel:
                    if 0 <= x + d * step < width:
                        errors[r][x + d * step][c] += w * err
        errors = errors[1:] + [[[0, 0, 0] for _ in range(width)]]
    return out


def header_fields(data, count):
    """The first count whitespace-separated fields of a netpbm header and the offset just after them."""
    fields, at = [], 0
    while len(fields) < count:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return fields, at + 1


def read_ppm(name):
    data = open(name, "rb").read()
    fields, at = header_fields(data, 4)
    width, height = int(fields[1]), int(fields[2])
    raw = data[at:]
    return width, height, [[tuple(raw[3 * (y * width + x):3 * (y * width + x) + 3]) for x in range(width)]
                           for y in range(height)]


def read_pbm(name, width, height):
    data = open(name, "rb").read()
    raw = data[header_fields(data, 3)[1]:]
    stride = (width + 7) // 8
    return [[bool(raw[y * stride + x // 8] & (0x80 >> (x % 8))) for x in range(width)] for y in range(height)]


def run(args):
    method, kind, source, target = args[0], int(args[1]), args[2], args[3]
    width, height, pixels = read_ppm(source)
    skip = read_pbm(args[4], width, height) if len(args) > 4 else [[False] * width for _ in range(height)]
    out = dither(pixels, width, height, LOOKUPS[method], kind, skip)
    with open(target, "wb") as f:
        f.write(bytes(v for row in out for v in row))


if __name__ == "__main__":
    if sys.argv[1] == "--batch":
        with open(sys.argv[2]) as listing:
            for line in listing:
                if line.strip():
                    run(line.split())
    else:
        run(sys.argv[1:])
