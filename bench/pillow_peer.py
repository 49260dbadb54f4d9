"""Pillow as the peer of a benchmark, timed inside one long-lived process so that start-up is not counted.

  pillow_peer.py PICTURE.ppm   loads the picture, prints "ready", then answers each command on stdin with the
                               seconds it took:
    rotate90   transpose to our clockwise quarter turn      rotate270   the counter-clockwise one
    jpeg90     save as JPEG quality 90 (4:2:0, baseline) into memory
"""
import io
import sys
import time

from PIL import Image

picture = Image.open(sys.argv[1])
picture.load()
print("ready", flush=True)
for line in sys.stdin:
    command = line.strip()
    start = time.perf_counter()
    if command == "rotate90":
        picture.transpose(Image.Transpose.ROTATE_270)
    elif command == "rotate270":
        picture.transpose(Image.Transpose.ROTATE_90)
    elif command == "jpeg90":
        picture.save(io.BytesIO(), "JPEG", quality=90, subsampling="4:2:0")
    else:
        print("unknown", flush=True)
        continue
    print(time.perf_counter() - start, flush=True)
