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


# Arithmetic coding (the QM coder): the probability states a context walks while it keeps coding one value, each
# with its estimate of the other value. A flat picture never leaves them: every context codes the same decision for
# every block, after at most one swap of its sense in state 0 (which then goes on at state 1).
QM_ESTIMATES = [0x5A1D, 0x2586, 0x1114, 0x080B, 0x03D8, 0x01DA, 0x00E5, 0x006F, 0x0036, 0x001A, 0x000D, 0x0006,
                0x0003, 0x0001]


class FlatArithmeticCoder:
    """Codes the same decisions for every block of a scan. The code register is a Python integer of unbounded
    precision, so carries need no handling until the value is written out."""

    def __init__(self, contexts):
        self.a, self.c, self.shifts = 0x10000, 0, 0
        self.state, self.sense = [0] * contexts, [0] * contexts

    def code(self, context, bit):
        state = self.state[context]
        estimate = QM_ESTIMATES[state]
        self.a -= estimate
        if bit == self.sense[context]:
            if self.a >= 0x8000:
                return
            if self.a < estimate:
                self.c += self.a
                self.a = estimate
            self.state[context] = min(state + 1, len(QM_ESTIMATES) - 1)
        else:
            if state != 0:
                raise ValueError('the coder handles flat pictures only')
            if self.a >= estimate:
                self.c += self.a
                self.a = estimate
            self.sense[context] ^= 1
            self.state[context] = 1
        while self.a < 0x8000:
            self.a <<= 1
            self.c <<= 1
            self.shifts += 1

    def blocks(self, decisions, count):
        """Codes decisions, (context, bit) pairs, for each of count blocks. Once every context sits in its last
        state coding its likelier value, a block only lowers the interval: whole runs of blocks are taken at once."""
        while count:
            if all(self.state[c] == len(QM_ESTIMATES) - 1 and self.sense[c] == b for c, b in decisions):
                run = min(count, (self.a - 0x8000) // (QM_ESTIMATES[-1] * len(decisions)))
                if run:
                    self.a -= run * QM_ESTIMATES[-1] * len(decisions)
                    count -= run
                    continue
            for c, b in decisions:
                self.code(c, b)
            count -= 1

    def finish(self):
        """The value in the final interval with the most trailing zero bits, as stuffed bytes without the zero bytes
        at the end, which the decoder supplies itself."""
        bits = 16 + self.shifts
        low, high = self.c, self.c + self.a
        for k in range(bits, -1, -1):
            value = -(-low >> k) << k
            if value < high:
                break
        pad = (-bits) % 8
        data = (value << pad).to_bytes((bits + pad) // 8, 'big').rstrip(b'\0')
        return data.replace(b'\xFF', b'\xFF\x00')


def jpeg_arithmetic_grey(width, height, scans):
    """A flat mid-grey JPEG, arithmetic-coded, sequential when scans is None, else progressive with scans given as
    (Ss, Se, Ah, Al) each. Every block of a scan codes the same decisions: a DC difference of zero, or the end of
    the block at once."""
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    out = b'\xFF\xD8' + segment(0xDB, b'\x00' + bytes([1] * 64))
    out += segment(0xCA if scans else 0xC9, struct.pack('>BHHB', 8, height, width, 1) + bytes([1, 0x11, 0]))
    for ss, se, ah, al in scans or [(0, 63, 0, 0)]:
        coder = FlatArithmeticCoder(2)
        if not scans:
            coder.blocks([(0, 0), (1, 1)], blocks)
        elif ss == 0:
            if ah:
                raise ValueError('a DC refinement codes a bit a block: not a small file')
            coder.blocks([(0, 0)], blocks)
        else:
            coder.blocks([(1, 1)], blocks)
        out += segment(0xDA, bytes([1, 1, 0x00, ss, se, (ah << 4) | al])) + coder.finish()
    return out + b'\xFF\xD9'


def adding_a_bit_each(count):
    """count progressive scans of a grey picture that each add a bit: the whole DC, each AC coefficient's upper bits,
    then the last bit of as many as there is room for."""
    scans = [(0, 0, 0, 0)] + [(k, k, 0, 1) for k in range(1, 64)] + [(k, k, 1, 0) for k in range(1, 64)]
    return scans[:count]


def progressive_arithmetic_16384():
    """16384 x 16384 grey, arithmetic-coded, 99 scans that each add a bit: under 3 KB."""
    return jpeg_arithmetic_grey(16384, 16384, adding_a_bit_each(99))


def jpeg_huffman_grey(width, height, scans):
    """A flat mid-grey progressive JPEG, Huffman-coded, with scans given as (Ss, Se, Ah, Al) each: a DC scan takes a
    bit a block, any other ends every block at once in runs of 16,384 blocks (the one AC code is such a run, its 14
    bits all zero), so the blocks must come in whole runs."""
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    if blocks % 16384:
        raise ValueError('the blocks must come in runs of 16,384')
    one_code = bytes([1] + [0] * 15)
    out = b'\xFF\xD8' + segment(0xDB, b'\x00' + bytes([1] * 64))
    out += segment(0xC2, struct.pack('>BHHB', 8, height, width, 1) + bytes([1, 0x11, 0]))
    out += segment(0xC4, b'\x00' + one_code + b'\x00' + b'\x10' + one_code + b'\xE0')
    for ss, se, ah, al in scans:
        if ss == 0 and ah:
            raise ValueError('a DC refinement takes a bit a block')
        data = bytes(blocks // 8) if ss == 0 else bytes(blocks // 16384 * 15 // 8)
        out += segment(0xDA, bytes([1, 1, 0x00, ss, se, (ah << 4) | al])) + data
    return out + b'\xFF\xD9'


def progressive_huffman_8192():
    """8192 x 8192 grey, Huffman-coded, 99 scans that each add a bit: 141 KB, most of it the first scan."""
    return jpeg_huffman_grey(8192, 8192, adding_a_bit_each(99))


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


def tiff_arithmetic_jpeg_16384():
    """A 16384 x 16384 grey strip, arithmetic-coded: 2^28 pixels in a file of a few hundred bytes."""
    strip = jpeg_arithmetic_grey(16384, 16384, None)
    tags = [(256, 3, [16384]), (257, 3, [16384]), (258, 3, [8]), (259, 3, [7]), (262, 3, [1]), (273, 4, [None]),
            (277, 3, [1]), (278, 3, [16384]), (279, 4, [len(strip)])]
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
    'progressive_arithmetic_16384.jpg': progressive_arithmetic_16384,
    'progressive_huffman_8192.jpg': progressive_huffman_8192,
    'tiff_arithmetic_jpeg.tif': tiff_arithmetic_jpeg,
    'tiff_arithmetic_jpeg_16384.tif': tiff_arithmetic_jpeg_16384,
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
