#!/usr/bin/python3
"""Pictures whose facts kv-info prints. Usage: make_fact_pictures.py OUTDIR
Small real pictures written by Pillow and ImageMagick (37 x 21 unless named otherwise), and big_* files: headers of a
16384 x 16384 picture followed by a few bytes of data, which no decoder can turn into that picture."""
import io
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image

SIDE = 16384
BODY = bytes(range(7, 23))  # what follows the headers of a big_* file


def picture(mode='RGB', size=(37, 21)):
    im = Image.new(mode, size)
    for x in range(size[0]):
        for y in range(size[1]):
            im.putpixel((x, y), (x * 7 % 256, y * 11 % 256, (x + y) % 256) if mode == 'RGB' else (x + y) % 256)
    return im


def saved(im, fmt, **options):
    buffer = io.BytesIO()
    im.save(buffer, fmt, **options)
    return buffer.getvalue()


def magick(fmt):
    """The picture as ImageMagick writes it in fmt."""
    return subprocess.run(['convert', 'ppm:-', fmt + ':-'], input=saved(picture(), 'PPM'), capture_output=True,
                          check=True).stdout


def gif_frames(count, size):
    frames = [Image.new('P', size, i + 1) for i in range(count)]
    for f in frames:
        f.putpalette([v for i in range(256) for v in (i, 255 - i, (i * 7) % 256)])
    return saved(frames[0], 'GIF', save_all=True, append_images=frames[1:], duration=50, loop=0, optimize=False)


def png_chunk(name, data):
    return struct.pack('>I', len(data)) + name + data + struct.pack('>I', zlib.crc32(name + data))


def tiff_header(tags):
    """A little-endian TIFF whose directory holds one value per tag; the data follows the directory."""
    ifd = struct.pack('<H', len(tags))
    for code, kind, value in tags:
        ifd += struct.pack('<HHI', code, kind, 1) + struct.pack('<I' if kind == 4 else '<H', value).ljust(4, b'\0')
    return b'II*\x00' + struct.pack('<I', 8) + ifd + b'\0\0\0\0'


def big_tiff():
    data_at = 8 + 2 + 12 * 8 + 4
    return tiff_header([(256, 4, SIDE), (257, 4, SIDE), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, data_at),
                        (278, 4, SIDE), (279, 4, SIDE * SIDE)]) + BODY


def big_gif():
    """Three frames of the whole screen, each with one sub-block of data, after a graphic control extension."""
    out = b'GIF89a' + struct.pack('<HHBBB', SIDE, SIDE, 0x80, 0, 0) + bytes(6)
    for _ in range(3):
        out += b'!\xF9\x04\x00\x05\x00\x00\x00'
        out += b',' + struct.pack('<HHHHB', 0, 0, SIDE, SIDE, 0) + b'\x08' + bytes([len(BODY)]) + BODY + b'\x00'
    return out + b';'


def big_bmp():
    info = struct.pack('<IiiHHIIiiII', 40, SIDE, SIDE, 1, 24, 0, 0, 2835, 2835, 0, 0)
    size = 14 + len(info) + len(BODY)
    return b'BM' + struct.pack('<IHHI', size, 0, 0, 14 + len(info)) + info + BODY


def big_pcx():
    header = struct.pack('<BBBBHHHHHH', 10, 5, 1, 8, 0, 0, SIDE - 1, SIDE - 1, 72, 72) + bytes(48)
    header += struct.pack('<BBHH', 0, 3, SIDE, 1)
    return header.ljust(128, b'\0') + BODY


def eps(tiff):
    """A binary EPS file of no PostScript whose preview is the TIFF file."""
    return struct.pack('<IIIIIIIH', 0xC6D3D0C5, 32, 0, 0, 0, 32, len(tiff), 0xFFFF) + b'\0\0' + tiff


def big_jpeg():
    """A real JPEG whose frame header says 16384 x 16384, cut a few bytes into its scan."""
    data = bytearray(saved(picture(), 'JPEG'))
    frame = data.index(b'\xFF\xC0')
    data[frame + 5:frame + 9] = struct.pack('>HH', SIDE, SIDE)
    return bytes(data[:data.index(b'\xFF\xDA') + 30])


def main():
    folder = sys.argv[1]
    files = {
        'real.bmp': saved(picture(), 'BMP'),
        'real.png': saved(picture(), 'PNG'),
        'real.jpg': saved(picture(), 'JPEG'),
        'real_lzw.tif': saved(picture(), 'TIFF', compression='tiff_lzw'),
        'real_jpeg.tif': saved(picture(size=(40, 24)), 'TIFF', compression='jpeg'),
        'real.tga': saved(picture(), 'TGA', compression='tga_rle'),
        'real.pcx': saved(picture(), 'PCX'),
        'real.sgi': saved(picture(), 'SGI'),
        'real.ppm': saved(picture(), 'PPM'),
        'real.pgm': saved(picture('L'), 'PPM'),
        'real.pbm': saved(picture('1'), 'PPM'),
        'real.ico': saved(picture(size=(48, 48)), 'ICO', sizes=[(48, 48)]),
        'real.psd': magick('psd'),
        'real.wbmp': magick('wbmp'),
        'real.eps': eps(saved(picture(), 'TIFF', compression='tiff_lzw')),
        'three_frames.gif': gif_frames(3, (40, 30)),
        'big.bmp': big_bmp(),
        'big.png': b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', SIDE, SIDE, 8, 2, 0, 0, 0))
        + png_chunk(b'IDAT', zlib.compress(bytes(64))) + png_chunk(b'IEND', b''),
        'big.gif': big_gif(),
        'big.tif': big_tiff(),
        'big.psd': b'8BPS' + struct.pack('>H6xHIIHH', 1, 3, SIDE, SIDE, 8, 3) + bytes(12) + b'\0\0' + BODY,
        'big.tga': struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, SIDE, SIDE, 24, 0) + BODY,
        'big.pcx': big_pcx(),
        'big.sgi': struct.pack('>HBBHHHH', 474, 0, 1, 3, SIDE, SIDE, 3).ljust(512, b'\0') + BODY,
        'big.ppm': b'P6\n%d %d\n255\n' % (SIDE, SIDE) + BODY,
        'big.wbmp': b'\0\0\x81\x80\x00\x81\x80\x00' + BODY,
        'big.cut': struct.pack('<HHH', SIDE, SIDE, 0) + BODY,
        'big.jpg': big_jpeg(),
        # Headers the readers refuse: a header chunk whose check sum is wrong, a screen descriptor cut short, two
        # colour planes.
        'bad_header.png': b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', 37, 21, 8, 2, 0, 0, 0))[:-1]
        + b'\0' + png_chunk(b'IEND', b''),
        'bad_header.gif': b'GIF89a\x25\x00\x15',
        'bad_header.bmp': big_bmp()[:26] + b'\2' + big_bmp()[27:],
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), 'wb') as fh:
            fh.write(data)


if __name__ == '__main__':
    main()
