"""Pillow reads back what the picture writers wrote.

  writer_oracle.py ppm FILE OUT.ppm   writes Pillow's RGB reading of FILE
  writer_oracle.py jpeg FILE          prints the mode, then each quantization table as one line of numbers
"""
import sys

from PIL import Image

command, path = sys.argv[1], sys.argv[2]
image = Image.open(path)
if command == "ppm":
    image.convert("RGB").save(sys.argv[3], "PPM")
elif command == "jpeg":
    print(image.mode)
    for index in sorted(image.quantization):
        print(index, " ".join(str(v) for v in image.quantization[index]))
