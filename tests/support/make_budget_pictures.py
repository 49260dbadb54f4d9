#!/usr/bin/python3
"""Writes pictures that ask a reader for far more work or memory than their data holds, and real pictures that a
budget must not refuse. Usage: make_budget_pictures.py OUTDIR [NAME...] (all of them without names)."""
import io
import os
import struct
import subprocess
import sys
import tempfile


def segment(marker, body):
    return struct.pack('>BBH', 0xFF, marker, len(body) + 2) + body


def jpeg_progressive(width, height, components, scans, tail=b''):
    """A progressive JPEG with flat tables: the one DC code '0' means "no change", the one AC code '0' ends the
    band. scans: (component numbers, Ss, Se, entropy-coded bytes) each."""
    out = b'\xFF\xD8' + segment(0xDB, b'\x00' + bytes([1] * 64))
    frame = struct.pack('>BHHB', 8, height, width, components)
    for c in range(1, components + 1):
        frame += bytes([c, 0x11, 0])
    out += segment(0xC2, frame)
    one_code = bytes([1] + [0] * 15)
    out += segment(0xC4, b'\x00' + one_code + b'\x00' + b'\x10' + one_code + b'\x00')
    for comps, ss, se, data in scans:
        body = bytes([len(comps)])
        for c in comps:
            body += bytes([c, 0x00])
        out += segment(0xDA, body + bytes([ss, se, 0])) + data
    return out + tail + b'\xFF\xD9'


def empty_scans(count, components):
    """DC scans of one component each, in turn, without data: the decoder runs each over every block."""
    return [([1 + i % components], 0, 0, b'') for i in range(count)]


def progressive_1000_scans():
    return jpeg_progressive(8192, 8192, 3, empty_scans(1000, 3))


def progressive_1200_scans():
    return jpeg_progressive(8192, 8192, 3, empty_scans(1200, 3))


def progressive_header_16384():
    return jpeg_progressive(16384, 16384, 3, [([1, 2, 3], 0, 0, b'')])


def progressive_filled_1000_scans():
    """One DC scan whose data fills every block (one bit each), then 999 empty scans."""
    blocks = 3 * (4096 // 8) ** 2
    return jpeg_progressive(4096, 4096, 3, [([1, 2, 3], 0, 0, bytes(blocks // 8))] + empty_scans(999, 3))


def psd_rle_truncated():
    """16384 x 16384 RGB whose row counts promise 256 bytes for every row, with the rows of about 1,000 there."""
    width = height = 16384
    row = b'\x81\x00' * (width // 128)
    out = b'8BPS' + struct.pack('>H6xHIIHH', 1, 3, height, width, 8, 3)
    out += struct.pack('>III', 0, 0, 0) + struct.pack('>H', 1)
    out += struct.pack('>H', len(row)) * (3 * height)
    return out + row * 1000


def gif_clear_code_bomb():
    """Eight 65535 x 4095 frames, each made of clear codes alone: every frame is data-less beyond its header."""
    width, height = 65535, 4095
    out = b'GIF89a' + struct.pack('<HHBBB', width, height, 0x80, 0, 0) + bytes(6)
    # A 2-bit code size: codes of 3 bits, the clear code 4, packed eight at a time into three bytes.
    clears = bytes([0x24, 0x49, 0x92]) * 85  # 255 bytes: 680 clear codes
    for _ in range(8):
        out += b',' + struct.pack('<HHHHB', 0, 0, width, height, 0) + b'\x02'
        for _ in range(780):
            out += b'\xFF' + clears
        out += b'\x00'
    return out + b';'


def gif_animation_300():
    """300 full 1280 x 720 frames written by Pillow: a real animation, small because each frame is one colour."""
    from PIL import Image
    frames = [Image.new('P', (1280, 720), i % 200) for i in range(300)]
    for f in frames:
        f.putpalette([v for i in range(256) for v in (i, 255 - i, (i * 7) % 256)])
    buffer = io.BytesIO()
    frames[0].save(buffer, 'GIF', save_all=True, append_images=frames[1:], duration=40, loop=0, optimize=False)
    return buffer.getvalue()


def tiff(tags, data):
    """A little-endian TIFF: the directory after the 8-byte header, arrays of values after it, then data. Values
    given as None are the data's offset."""
    entries = sorted(tags)

    def packed(kind, values):
        return struct.pack('<%d%s' % (len(values), 'I' if kind == 4 else 'H'), *values)

    arrays_at = 8 + 2 + 12 * len(entries) + 4
    data_at = arrays_at + sum(len(packed(k, [0] * len(v))) for _, k, v in entries if len(packed(k, [0] * len(v))) > 4)
    ifd, extra = struct.pack('<H', len(entries)), b''
    for code, kind, values in entries:
        value_bytes = packed(kind, [data_at if v is None else v for v in values])
        if len(value_bytes) > 4:
            ifd += struct.pack('<HHII', code, kind, len(values), arrays_at + len(extra))
            extra += value_bytes
        else:
            ifd += struct.pack('<HHI', code, kind, len(values)) + value_bytes.ljust(4, b'\0')
    return b'II*\x00' + struct.pack('<I', 8) + ifd + b'\0\0\0\0' + extra + data


def tiff_arithmetic_jpeg():
    """A 3000 x 3000 grey strip of cjpeg -arithmetic: 249 bytes for 140,625 blocks."""
    with tempfile.TemporaryDirectory() as d:
        pgm = os.path.join(d, 'grey.pgm')
        with open(pgm, 'wb') as f:
            f.write(b'P5 3000 3000 255\n' + bytes([128]) * (3000 * 3000))
        strip = subprocess.run(['cjpeg', '-arithmetic', '-grayscale', pgm], check=True, capture_output=True).stdout
    tags = [(256, 3, [3000]), (257, 3, [3000]), (258, 3, [8]), (259, 3, [7]), (262, 3, [1]), (273, 4, [None]),
            (277, 3, [1]), (278, 3, [3000]), (279, 4, [len(strip)])]
    return tiff(tags, strip)


def lzw_codes(codes, width=9):
    """MSB-first packing of fixed-width LZW codes, as TIFF stores them."""
    bits, count, out = 0, 0, bytearray()
    for c in codes:
        bits = (bits << width) | c
        count += width
        while count >= 8:
            count -= 8
            out.append((bits >> count) & 0xFF)
    if count:
        out.append((bits << (8 - count)) & 0xFF)
    return bytes(out)


def tiff_shared_strips():
    """2000 x 4000 LZW grey whose 4,000 one-row strips all point at the same 74 bytes: one row of 2000 pixels."""
    # Clear, then runs of zeros that grow by one pixel each: 1 + 2 + ... + 62 = 1953 pixels, a run of 47 the rest.
    # The run of length n >= 2 is code 256 + n, made by the code itself the first time.
    codes = [256, 0] + [256 + n for n in range(2, 63)] + [256 + 47]
    codes.append(257)
    row = lzw_codes(codes)
    return tiff([(256, 3, [2000]), (257, 3, [4000]), (258, 3, [8]), (259, 3, [5]), (262, 3, [1]),
                             (273, 4, [None] * 4000), (277, 3, [1]), (278, 3, [1]), (279, 4, [len(row)] * 4000)], row)


PICTURES = {
    'progressive_1000_scans.jpg': progressive_1000_scans,
    'progressive_1200_scans.jpg': progressive_1200_scans,
    'progressive_header_16384.jpg': progressive_header_16384,
    'progressive_filled_1000_scans.jpg': progressive_filled_1000_scans,
    'psd_rle_truncated.psd': psd_rle_truncated,
    'gif_clear_code_bomb.gif': gif_clear_code_bomb,
    'gif_animation_300.gif': gif_animation_300,
    'tiff_arithmetic_jpeg.tif': tiff_arithmetic_jpeg,
    'tiff_shared_strips.tif': tiff_shared_strips,
}


def main():
    folder = sys.argv[1]
    names = sys.argv[2:] or list(PICTURES)
    for name in names:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(PICTURES[name]())


if __name__ == '__main__':
    main()
