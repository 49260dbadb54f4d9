#!/usr/bin/python3
"""Times Pillow's octree quantization with Floyd-Steinberg dithering for the GIF writer's benchmark.

pillow_quantize.py IN.ppm: loads the picture, then prints the seconds of the two steps and their sum:
q = im.quantize(256, method=FASTOCTREE) and im.quantize(palette=q, dither=FLOYDSTEINBERG).
"""
import sys
import time

from PIL import Image


def main():
    im = Image.open(sys.argv[1])
    im.load()
    start = time.perf_counter()
    q = im.quantize(256, method=Image.Quantize.FASTOCTREE)
    middle = time.perf_counter()
    out = im.quantize(palette=q, dither=Image.Dither.FLOYDSTEINBERG)
    end = time.perf_counter()
    assert out.mode == "P"
    print("%.9f %.9f %.9f" % (middle - start, end - middle, end - start))


if __name__ == "__main__":
    main()
