"""Decodes BMP files with an independent reader and writes each as a binary PPM.

usage: bmp_oracle.py OUTDIR NAME=DECODER:FILE ...

DECODER is pil (Pillow, converted to RGB: an alpha channel is dropped, not composed, as our 32-bit drawing
ignores it), magick (ImageMagick's convert) or netpbm (bmptopnm). Each result goes to OUTDIR/NAME.ppm; a file
the decoder refuses gets no output and a line on stderr.
"""
import io
import subprocess
import sys

from PIL import Image


def decode(decoder, path):
    if decoder == "pil":
        return Image.open(path).convert("RGB")
    command = {"magick": ["convert", path, "ppm:-"], "netpbm": ["bmptopnm", path]}[decoder]
    result = subprocess.run(command, capture_output=True, check=True)
    return Image.open(io.BytesIO(result.stdout)).convert("RGB")


def main():
    outdir = sys.argv[1]
    status = 0
    for job in sys.argv[2:]:
        name, rest = job.split("=", 1)
        decoder, path = rest.split(":", 1)
        try:
            decode(decoder, path).save(f"{outdir}/{name}.ppm")
        except Exception as error:  # the caller reports the missing output
            print(f"{name}: {decoder} failed: {error}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
