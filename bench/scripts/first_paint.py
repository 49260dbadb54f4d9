#!/usr/bin/python3
# What the user feels: time from launching a viewer on a file to the first painted picture, on an Xvfb display
# polled from outside. The pictures are the benchmark photographs (a 4000 x 3000 PNG, a 6000 x 4000 JPEG) with
# a magenta square in the middle; the picture counts as painted once enough magenta pixels are on the screen.
# The viewers are run in turn (ours, qimgv, eog, ours, ...); each run starts with a fresh display and a fresh
# configuration folder. Prints per picture and viewer the median time and the median of the per-round ratios
# ours / peer.
#
# Usage: /usr/bin/python3 bench/scripts/first_paint.py VIEWER_EXECUTABLE [ROUNDS] [PICTURE_FOLDER]
# The viewer's Data folder must sit next to VIEWER_EXECUTABLE (./kv run puts it there in build/).
# Needs the Debian packages xvfb, qimgv, eog and python3-pil (with its X screen grab).

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageGrab

HERE = os.path.dirname(os.path.abspath(__file__))
SCREEN = (1600, 1000)
MAGENTA_PIXELS = 2000  # on screen before the picture counts as painted
TIMEOUT = 30.0


def marked_pictures(folder):
    subprocess.run([sys.executable, os.path.join(HERE, 'make_pictures.py'), folder], check=True)
    marked = {}
    for name, ext in (('photo.png', 'png'), ('photo.jpg', 'jpg')):
        target = os.path.join(folder, 'marked-' + name)
        if not os.path.exists(target):
            picture = Image.open(os.path.join(folder, name)).convert('RGB')
            w, h = picture.size
            ImageDraw.Draw(picture).rectangle((w * 2 // 5, h * 2 // 5, w * 3 // 5, h * 3 // 5), fill=(255, 0, 255))
            if ext == 'png':
                picture.save(target, compress_level=6)
            else:
                picture.save(target, quality=90)
        marked[ext] = target
    return marked


def magenta_count(display):
    shot = ImageGrab.grab(xdisplay=display).convert('RGB')
    r, g, b = shot.split()
    mask = Image.merge('RGB', (r.point(lambda v: 255 if v > 230 else 0), g.point(lambda v: 255 if v < 30 else 0),
                               b.point(lambda v: 255 if v > 230 else 0))).convert('L').point(lambda v: 255 if v == 255 else 0)
    return mask.histogram()[255]


def first_paint(command, display):
    """Seconds from starting command until the marked square is on the screen (None on a timeout)."""
    config = tempfile.mkdtemp(prefix='kv-first-paint-')
    env = dict(os.environ, DISPLAY=display, HOME=config, XDG_CONFIG_HOME=config, KV_CONFIG_DIR=config,
               QT_QPA_PLATFORM='xcb')
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while time.monotonic() - start < TIMEOUT:
            if magenta_count(display) >= MAGENTA_PIXELS:
                return time.monotonic() - start
            time.sleep(0.005)
        return None
    finally:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(config, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__ or 'usage: first_paint.py VIEWER_EXECUTABLE [ROUNDS] [PICTURE_FOLDER]')
    ours = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    folder = sys.argv[3] if len(sys.argv) > 3 else os.path.join(tempfile.gettempdir(), 'kv-bench-pictures')
    pictures = marked_pictures(folder)
    viewers = [('ours', [ours]), ('qimgv', ['qimgv']), ('eog', ['eog', '--new-instance'])]
    viewers = [(name, cmd) for name, cmd in viewers if shutil.which(cmd[0])]
    display = ':%d' % (90 + os.getpid() % 9)
    print('%-5s %-6s %8s %8s %10s' % ('file', 'viewer', 'median_s', 'min_s', 'ours/peer'))
    for ext, path in pictures.items():
        times = {name: [] for name, _ in viewers}
        for _ in range(rounds):
            for name, command in viewers:
                xvfb = subprocess.Popen(['Xvfb', display, '-screen', '0', '%dx%dx24' % SCREEN, '-nolisten', 'tcp'],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    for _ in range(200):  # the display is up once a grab works
                        try:
                            ImageGrab.grab(xdisplay=display)
                            break
                        except OSError:
                            time.sleep(0.02)
                    times[name].append(first_paint(command + [path], display))
                finally:
                    xvfb.terminate()
                    xvfb.wait()
        for name, _ in viewers:
            got = [t for t in times[name] if t is not None]
            ratios = [a / b for a, b in zip(times['ours'], times[name]) if a is not None and b]
            print('%-5s %-6s %8s %8s %10s' % (
                ext, name, '%.3f' % statistics.median(got) if got else 'timeout', '%.3f' % min(got) if got else '-',
                '%.2f' % statistics.median(ratios) if ratios and name != 'ours' else '-'))


if __name__ == '__main__':
    main()
