#!/usr/bin/python3
"""Times one Pillow resize for the resample benchmark: pillow_resize.py FILTER SW SH DW DH [REPEATS].

Prints the best seconds of one Image.resize of a SW x SH RGB noise picture to DW x DH with the filter
(LANCZOS, BICUBIC, BOX or BILINEAR), after one warm-up run.
"""
import random
import sys
import time

from PIL import Image


def main():
    name = sys.argv[1]
    sw, sh, dw, dh = (int(v) for v in sys.argv[2:6])
    repeats = int(sys.argv[6]) if len(sys.argv) > 6 else 9
    rng = random.Random(1)
    picture = Image.frombytes('RGB', (sw, sh), rng.randbytes(sw * sh * 3))
    resample = getattr(Image.Resampling, name)
    picture.resize((dw, dh), resample)
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        picture.resize((dw, dh), resample)
        times.append(time.perf_counter() - start)
    print('%.9f' % min(times))


if __name__ == '__main__':
    main()
