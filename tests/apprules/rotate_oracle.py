"""Pillow turns a PPM picture, as the independent reference of the bitmap rotation tests.

  rotate_oracle.py IN.ppm CW.ppm CCW.ppm   writes IN turned a quarter clockwise and a quarter counter-clockwise
"""
import sys

from PIL import Image

source = Image.open(sys.argv[1])
# Pillow's angles count counter-clockwise.
source.transpose(Image.Transpose.ROTATE_270).save(sys.argv[2])
source.transpose(Image.Transpose.ROTATE_90).save(sys.argv[3])
