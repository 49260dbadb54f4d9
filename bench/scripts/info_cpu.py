#!/usr/bin/python3
"""CPU seconds (user + sys) and peak MB of tools/kv-info on three files of 2^28 pixels each: a TIFF whose one strip
is a 16384 x 16384 arithmetic-coded JPEG, a GIF of 256 frames of 1024 x 1024, and a plain 16384 x 16384 JPEG.

Usage: info_cpu.py BUILD [BUILD...]   (one row per build and file: build, file, bytes, CPU s, peak MB, exit code)"""
import os
import struct
import subprocess
import sys
import tempfile

SIDE = 16384


def grey_jpeg(folder, arithmetic):
    """cjpeg of a flat grey SIDE x SIDE picture, fed through a pipe."""
    args = ['cjpeg', '-grayscale'] + (['-arithmetic'] if arithmetic else [])
    out = os.path.join(folder, 'strip.jpg')
    with open(out, 'wb') as fh:
        child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=fh)
        child.stdin.write(b'P5 %d %d 255\n' % (SIDE, SIDE))
        row = bytes([128]) * SIDE
        for _ in range(SIDE):
            child.stdin.write(row)
        child.stdin.close()
        if child.wait() != 0:
            sys.exit('cjpeg failed')
    with open(out, 'rb') as fh:
        return fh.read()


def tiff_of_strip(strip):
    """A little-endian grey TIFF of one JPEG-compressed strip (compression 7)."""
    tags = [(256, 4, SIDE), (257, 4, SIDE), (258, 3, 8), (259, 3, 7), (262, 3, 1), (273, 4, 0), (277, 3, 1),
            (278, 4, SIDE), (279, 4, len(strip))]
    data_at = 8 + 2 + 12 * len(tags) + 4
    ifd = struct.pack('<H', len(tags))
    for code, kind, value in tags:
        value = data_at if code == 273 else value
        ifd += struct.pack('<HHI', code, kind, 1) + struct.pack('<I' if kind == 4 else '<H', value).ljust(4, b'\0')
    return b'II*\x00' + struct.pack('<I', 8) + ifd + b'\0\0\0\0' + strip


def gif_256_frames():
    """Written by Pillow in a child process: its frames would otherwise stay in this one's peak memory, which
    the measured children inherit."""
    script = '''
import io, sys
from PIL import Image
frames = [Image.new('P', (1024, 1024), i % 200) for i in range(256)]
for f in frames:
    f.putpalette([v for i in range(256) for v in (i, 255 - i, (i * 7) % 256)])
buffer = io.BytesIO()
frames[0].save(buffer, 'GIF', save_all=True, append_images=frames[1:], duration=40, loop=0, optimize=False)
sys.stdout.buffer.write(buffer.getvalue())
'''
    return subprocess.run(['/usr/bin/python3', '-c', script], capture_output=True, check=True).stdout


def measure(build, path):
    child = subprocess.Popen(['timeout', '120', os.path.join(build, 'tools/kv-info'), path],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    return [f'{usage.ru_utime + usage.ru_stime:.2f}', str(usage.ru_maxrss // 1024),
            str(os.waitstatus_to_exitcode(status))]


def main():
    builds = sys.argv[1:]
    if not builds:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        files = {
            'arithmetic_16384.tif': tiff_of_strip(grey_jpeg(folder, True)),
            'frames_256.gif': gif_256_frames(),
            'plain_16384.jpg': grey_jpeg(folder, False),
        }
        print('build\tfile\tbytes\tCPU s\tpeak MB\texit')
        for name, data in files.items():
            path = os.path.join(folder, name)
            with open(path, 'wb') as fh:
                fh.write(data)
            for build in builds:
                print('\t'.join([build, name, str(len(data))] + measure(build, path)), flush=True)


if __name__ == '__main__':
    main()
