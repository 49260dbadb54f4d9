#!/usr/bin/python3
"""The Photoshop benchmark's helper.

pillow_psd.py make FILE      writes a 4000 x 3000 picture with flat areas and noise as a PPM for ImageMagick
pillow_psd.py time FILE      prints the seconds of one Image.open and load of FILE, after one warm-up load
"""
import random
import sys
import time

from PIL import Image


def make(path):
    width, height = 4000, 3000
    rng = random.Random(1)
    # Bands of one colour (long PackBits runs) between bands of noise (literals), as photos and drawings mix them.
    rows = []
    for y in range(height):
        if (y // 50) % 2:
            rows.append(bytes((y * 7 + x // 200 * 40) % 256 for x in range(width * 3)))
        else:
            rows.append(rng.randbytes(width * 3))
    Image.frombytes('RGB', (width, height), b''.join(rows)).save(path)


def timed(path):
    with Image.open(path) as im:
        im.load()
    start = time.perf_counter()
    with Image.open(path) as im:
        im.load()
    print('%.9f' % (time.perf_counter() - start))


if __name__ == '__main__':
    {'make': make, 'time': timed}[sys.argv[1]](sys.argv[2])
