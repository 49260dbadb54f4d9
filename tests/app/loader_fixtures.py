"""Pillow writes the pictures of the full-resolution loader tests, with its own reading of each beside it.

  loader_fixtures.py DIR   writes pic.<Ext> files (extensions in mixed case) and pic.<Ext>.ppm references
"""
import os
import sys

from PIL import Image

folder = sys.argv[1]


def pattern(w, h, seed):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 37 + y * 11 + seed) % 256, (y * 53 + seed * 7) % 256, (x * 7 + 100 + seed) % 256)
    return im


def save(im, name, reference, **options):
    im.save(os.path.join(folder, name), **options)
    reference.convert("RGB").save(os.path.join(folder, name + ".ppm"))


rgb = pattern(37, 23, 0)
save(rgb, "pic.BmP", rgb)
save(rgb, "pic.tGa", rgb, format="TGA")
save(rgb, "pic.Pcx", rgb, format="PCX")
save(rgb, "pic.sGi", rgb, format="SGI")
save(rgb, "pic.Ppm", rgb, format="PPM")
save(rgb.convert("L"), "pic.pGm", rgb.convert("L"), format="PPM")

# Transparent PNG: the loader draws it over the caller's black bitmap.
rgba = pattern(37, 23, 5).convert("RGBA")
alpha = Image.new("L", rgba.size)
alpha.putdata([(x * 7 + y * 13) % 256 for y in range(23) for x in range(37)])
rgba.putalpha(alpha)
black = Image.new("RGBA", rgba.size, (0, 0, 0, 255))
save(rgba, "pic.pnG", Image.alpha_composite(black, rgba), format="PNG")

# Animated GIF: the loader gives the first frame.
frames = [pattern(37, 23, s).quantize(colors=64, dither=Image.Dither.NONE) for s in (0, 90)]
frames[0].save(os.path.join(folder, "anim.GiF"), save_all=True, append_images=frames[1:], duration=100, loop=0)
frames[0].convert("RGB").save(os.path.join(folder, "anim.GiF.ppm"))
one = pattern(37, 23, 40).quantize(colors=64, dither=Image.Dither.NONE)
save(one, "one.gif", one)

# An icon of the system icon size, stored as a bitmap image.
icon = pattern(32, 32, 3)
save(icon, "pic.iCo", icon, format="ICO", sizes=[(32, 32)], bitmap_format="bmp")

# JPEG: the reference is djpeg's fast decode, made by the test.
pattern(37, 23, 9).save(os.path.join(folder, "pic.JpE"), format="JPEG", quality=85)
