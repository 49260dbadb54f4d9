#!/usr/bin/python3
"""Expected drawing of PNG files by Pillow plus the viewer's documented display rules.

usage: png_oracle.py RRGGBB IN.png OUT.ppm [IN.png OUT.ppm ...]

Rules applied on top of Pillow's samples: the gamma table built from gAMA (255 * (i/255) ** (1 / (gamma * 2.2)),
rounded half to even), 16-bit samples reduced to their high byte, grey + alpha drawn without gamma, and every
transparent or translucent pixel blended over the background as (C*a + 255 + (255-a)*B) >> 8.
"""
import struct
import sys

from PIL import Image


def gamma_table(info):
    gamma = info.get("gamma")
    if gamma is None:
        return list(range(256))
    g = round(gamma * 100000)
    if g == 0:
        return list(range(256))
    e = 1.0 / ((g / 100000.0) * 2.2)
    return [0 if i == 0 else round(255 * (i / 255.0) ** e) for i in range(256)]


def header(path):
    with open(path, "rb") as f:
        data = f.read(26)
    width, height, depth, color_type = struct.unpack(">IIBB", data[16:26])
    return depth, color_type


def expected(path, bg):
    depth, color_type = header(path)
    im = Image.open(path)
    im.load()
    g = gamma_table(im.info)
    w, h = im.size
    trns = im.info.get("transparency")
    out = bytearray()
    mode = im.mode
    if mode == "P":
        pal = im.getpalette()
        alphas = [255] * 256
        if isinstance(trns, int):
            alphas[trns] = 0
        elif isinstance(trns, bytes):
            alphas[: len(trns)] = list(trns)
        px = im.getdata()
        pixels = [((g[pal[3 * i]], g[pal[3 * i + 1]], g[pal[3 * i + 2]]), alphas[i]) for i in px]
    elif mode in ("1", "L"):
        scale = 255 // ((1 << depth) - 1)
        pixels = []
        for v in im.convert("L").getdata():
            a = 0 if trns is not None and v // scale == trns else 255
            pixels.append(((g[v],) * 3, a))
    elif mode.startswith("I"):
        pixels = []
        for v in im.getdata():
            a = 0 if trns is not None and v == trns else 255
            pixels.append(((g[v >> 8],) * 3, a))
    elif mode == "RGB":
        t = None
        if trns is not None:
            t = tuple(c >> 8 for c in trns) if depth == 16 else tuple(trns)
        pixels = [((g[r], g[gg], g[b]), 0 if (r, gg, b) == t else 255) for r, gg, b in im.getdata()]
    elif mode == "RGBA":
        # Pillow widens 16-bit grey + alpha to RGBA; grey + alpha is drawn without gamma.
        gg_ = list(range(256)) if color_type == 4 else g
        pixels = [((gg_[r], gg_[gg], gg_[b]), a) for r, gg, b, a in im.getdata()]
    elif mode == "LA":
        pixels = [((v,) * 3, a) for v, a in im.getdata()]
    else:
        raise SystemExit("unexpected mode %s in %s" % (mode, path))
    for (c, a) in pixels:
        for ch in range(3):
            out.append((c[ch] * a + 255 + (255 - a) * bg[ch]) >> 8)
    return w, h, bytes(out)


def main():
    bg_hex = sys.argv[1]
    bg = tuple(int(bg_hex[i : i + 2], 16) for i in (0, 2, 4))
    args = sys.argv[2:]
    for src, dst in zip(args[0::2], args[1::2]):
        w, h, data = expected(src, bg)
        with open(dst, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h))
            f.write(data)


if __name__ == "__main__":
    main()
