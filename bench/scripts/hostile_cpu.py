#!/usr/bin/python3
"""CPU seconds (user + sys) and peak MB of the Release tools on every hostile file the tests make.

Usage: hostile_cpu.py [--size WxH] BUILD OUT.tsv [EXTRA_DIR...]
Makes every movie of tests/swf/make_*.py, every picture of tests/support/make_budget_pictures.py and every metafile of
BUILD/bench/write_hostile_metafiles (a KV_BENCH build's) in a temporary folder, then runs `kv-swf-frame F 0` or `kv-decode F` on each (and on the files of EXTRA_DIRs) under a 60 s timeout,
three at a time; each row: name, CPU s, peak MB, exit code, last line of the error output.
With --size the movies alone are measured, each drawn into a view of that size (`kv-swf-frame F 0 /dev/null --size
WxH`), as a screen that large shows them."""
import argparse
import glob
import os
import re
import subprocess
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def make_files(build, folder):
    movies, pictures, metafiles = (os.path.join(folder, name) for name in ('swf', 'pic', 'mf'))
    os.makedirs(movies)
    os.makedirs(pictures)
    os.makedirs(metafiles)
    writer = os.path.join(build, 'bench/write_hostile_metafiles')
    if os.path.exists(writer):
        subprocess.run([writer, metafiles], check=True)
    for script in sorted(glob.glob(os.path.join(ROOT, 'tests/swf/make_*.py'))):
        subprocess.run(['/usr/bin/python3', os.path.basename(script), movies], cwd=os.path.dirname(script),
                       stdout=subprocess.DEVNULL, check=True)
    subprocess.run(['/usr/bin/python3', os.path.join(ROOT, 'tests/support/make_budget_pictures.py'), pictures],
                   stdout=subprocess.DEVNULL, check=True)
    return [movies, pictures, metafiles]


def measure(build, path, size):
    if path.endswith('.swf'):
        cmd = [os.path.join(build, 'tools/kv-swf-frame'), path, '0', '/dev/null'] + (['--size', size] if size else [])
    else:
        cmd = [os.path.join(build, 'tools/kv-decode'), path, '/dev/null']
    child = subprocess.Popen(['timeout', '60'] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = child.stderr.read().decode(errors='replace').strip().splitlines()
    _, status, usage = os.wait4(child.pid, 0)
    return '\t'.join([os.path.basename(path), f'{usage.ru_utime + usage.ru_stime:.2f}', str(usage.ru_maxrss // 1024),
                      str(os.waitstatus_to_exitcode(status)), err[-1][:80] if err else ''])


def view_size(text):
    if not re.fullmatch(r'[1-9][0-9]*x[1-9][0-9]*', text):
        raise argparse.ArgumentTypeError(f'{text}: WxH expected')
    return text


def main():
    parser = argparse.ArgumentParser(usage=__doc__.splitlines()[2].removeprefix('Usage: '))
    parser.add_argument('--size', type=view_size)
    parser.add_argument('build')
    parser.add_argument('out')
    parser.add_argument('extra', nargs='*')
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        dirs = make_files(args.build, folder) + args.extra
        files = sorted(f for d in dirs for f in glob.glob(os.path.join(d, '*'))
                       if os.path.isfile(f) and not f.endswith('.txt') and (not args.size or f.endswith('.swf')))
        with ThreadPoolExecutor(3) as pool:
            rows = list(pool.map(lambda f: measure(args.build, f, args.size), files))
    with open(args.out, 'w') as fh:
        fh.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
