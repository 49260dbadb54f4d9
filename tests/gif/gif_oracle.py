"""Pillow's reading of GIF files, for the writer's tests.

frames FILE...      one line per file: the file name, then per frame the MD5 of the composed RGBA frame
info FILE           one line per frame: duration loop transparency disposal (- for a missing value)
indexes LIST        LIST names pairs "gif idx pal": the first frame's indexes must equal the bytes of idx and
                    its palette must begin with the RGB bytes of pal; prints "ok NAME" or "bad NAME reason"
"""
import hashlib
import sys

from PIL import Image


def frames(names):
    for name in names:
        im = Image.open(name)
        digests = []
        for i in range(getattr(im, "n_frames", 1)):
            im.seek(i)
            digests.append(hashlib.md5(im.convert("RGBA").tobytes()).hexdigest())
        print(name, " ".join(digests))


def info(name):
    im = Image.open(name)
    for i in range(getattr(im, "n_frames", 1)):
        im.seek(i)
        # Pillow keeps the transparency of frames after the first apart from the info it reports.
        transparency = im.info.get("transparency", getattr(im, "_frame_transparency", None))
        values = [im.info.get("duration"), im.info.get("loop"), transparency, getattr(im, "disposal_method", None)]
        print(" ".join("-" if v is None else str(v) for v in values))


def indexes(listing):
    with open(listing) as f:
        for line in f:
            gif, idx, pal = line.split()
            im = Image.open(gif)
            want = open(idx, "rb").read()
            palette = open(pal, "rb").read()
            if im.mode != "P":
                print("bad", gif, "mode", im.mode)
            elif im.tobytes() != want:
                print("bad", gif, "indexes")
            elif bytes(im.getpalette()[: len(palette)]) != palette:
                print("bad", gif, "palette")
            else:
                print("ok", gif)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "frames":
        frames(sys.argv[2:])
    elif command == "info":
        info(sys.argv[2])
    elif command == "indexes":
        indexes(sys.argv[2])
