"""Pillow as the independent reader and writer for the JPEG and icon tests.

  pillow_oracle.py jpeg-fixtures DIR   writes small JPEG files and Pillow's decodes of them (PPM) into DIR
  pillow_oracle.py describe FILE OUT   prints "mode width height q0 qmax" of a JPEG and writes its RGB decode
  pillow_oracle.py sizes FILE...       prints "width height" (or "error") per file, one line each
  pillow_oracle.py ico-fixtures DIR    writes icon files with Pillow (BMP and PNG images)
  pillow_oracle.py ico-decode FILE W H OUT   writes the W x H image of an icon as RGBA raw bytes
  pillow_oracle.py ico-draw FILE W H OUT     writes the W x H image scaled to 32 x 32 over a background (PPM)
"""
import io
import os
import sys

from PIL import Image


def pattern(w, h):
    # Sharp colour edges make chroma subsampling and the decoder's upsampling visible.
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            if (x // 7 + y // 5) % 2:
                px[x, y] = (220, 30 + (x * 3) % 200, 40)
            else:
                px[x, y] = (20, 90, 200 - (y * 2) % 150)
    return im


def strip_app14(data):
    # Drops the Adobe APP14 segment: such files are read with the Adobe (inverted) convention all the same.
    out = bytearray(data[:2])
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        marker = data[i + 1]
        length = (data[i + 2] << 8) | data[i + 3]
        if marker == 0xDA:
            break
        if marker != 0xEE:
            out += data[i:i + 2 + length]
        i += 2 + length
    out += data[i:]
    return bytes(out)


def jpeg_fixtures(folder):
    w, h = 101, 67
    rgb = pattern(w, h)
    rgb.save(os.path.join(folder, "rgb.jpg"), quality=90)
    rgb.save(os.path.join(folder, "progressive.jpg"), quality=85, progressive=True)
    rgb.convert("L").save(os.path.join(folder, "gray.jpg"), quality=90)
    cmyk = rgb.convert("CMYK")
    cmyk.save(os.path.join(folder, "cmyk.jpg"), quality=95)
    with open(os.path.join(folder, "cmyk.jpg"), "rb") as f:
        plain = strip_app14(f.read())
    with open(os.path.join(folder, "cmyk_plain.jpg"), "wb") as f:
        f.write(plain)
    for name in ("rgb", "progressive", "gray", "cmyk", "cmyk_plain"):
        path = os.path.join(folder, name + ".jpg")
        Image.open(path).convert("RGB").save(os.path.join(folder, name + ".ppm"))
        for s in (2, 4, 8):
            im = Image.open(path)
            im.draft(im.mode, (w // s, h // s))
            im.convert("RGB").save(os.path.join(folder, "%s_%d.ppm" % (name, s)))


def describe(path, out):
    im = Image.open(path)
    q = im.quantization[0]
    print(im.mode, im.size[0], im.size[1], q[0], max(max(t) for t in im.quantization.values()))
    im.convert("RGB").save(out)


def sizes(paths):
    for p in paths:
        try:
            im = Image.open(p)
            print("%d %d" % im.size if im.format == "JPEG" else "error")
        except Exception:
            print("error")


def ico_fixtures(folder):
    base = pattern(48, 48).convert("RGBA")
    px = base.load()
    for y in range(48):
        for x in range(48):
            r, g, b, _ = px[x, y]
            px[x, y] = (r, g, b, (x * 11 + y * 5) % 256 if (x + y) % 3 else 0)
    base.save(os.path.join(folder, "bmp32.ico"), sizes=[(16, 16), (32, 32), (48, 48)], bitmap_format="bmp")
    base.save(os.path.join(folder, "png.ico"), sizes=[(16, 16), (32, 32), (48, 48)])
    big = pattern(64, 64).convert("RGBA")
    big.putalpha(Image.linear_gradient("L").resize((64, 64)))
    big.save(os.path.join(folder, "bmp64.ico"), sizes=[(64, 64)], bitmap_format="bmp")


def ico_draw(path, w, h, out):
    # The icon's image box-filtered (premultiplied) to 32 x 32 and laid over a (10, 200, 30) background.
    im = Image.open(path)
    im.size = (int(w), int(h))
    im = im.convert("RGBA").resize((32, 32), Image.BOX)
    bg = Image.new("RGBA", (32, 32), (10, 200, 30, 255))
    Image.alpha_composite(bg, im).convert("RGB").save(out)


def ico_decode(path, w, h, out):
    im = Image.open(path)
    im.size = (int(w), int(h))
    im.load()
    with open(out, "wb") as f:
        f.write(im.convert("RGBA").tobytes())


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "jpeg-fixtures":
        jpeg_fixtures(sys.argv[2])
    elif cmd == "describe":
        describe(sys.argv[2], sys.argv[3])
    elif cmd == "sizes":
        sizes(sys.argv[2:])
    elif cmd == "ico-fixtures":
        ico_fixtures(sys.argv[2])
    elif cmd == "ico-draw":
        ico_draw(*sys.argv[2:6])
    elif cmd == "ico-decode":
        ico_decode(*sys.argv[2:6])
    else:
        sys.exit("unknown command " + cmd)
