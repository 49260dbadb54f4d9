#!/usr/bin/python3
"""The benchmark movie: 550 x 400, 500 shapes of solid and gradient fills, a third of them stroked.
Usage: make_bench_movie.py OUT.swf"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from swfwriter import *  # noqa: E402,F403



def main():
    rnd = random.Random(12)
    tags = [background((255, 255, 255))]
    for i in range(500):
        r = rnd.randint(200, 1200)
        c = (rnd.randint(0, 255), rnd.randint(0, 255), rnd.randint(0, 255), rnd.choice([255, 255, 180]))
        kind = i % 3
        if kind == 0:
            fill = solid(c)
        elif kind == 1:
            fill = linear([(0, c), (255, (255 - c[0], 255 - c[1], 255 - c[2], 255))], mtx=matrix(a=r / 16384, d=r / 16384))
        else:
            fill = radial([(0, (255, 255, 255, 255)), (255, c)], mtx=matrix(a=r / 16384, d=r / 16384))
        lines = [(40, (0, 0, 0, 255))] if i % 3 == 0 else []
        path = Path().move(r, 0, fill1=1, line=1 if lines else None)
        path.curve(r, r, 0, r).curve(-r, r, -r, 0).curve(-r, -r, 0, -r).curve(r, -r, r, 0)
        tags.append(define_shape(i + 1, (-r - 40, r + 40, -r - 40, r + 40), [fill], lines, path, version=3))
        tags.append(place2(i + 1, i + 1, mtx=matrix(tx=rnd.randint(0, 11000), ty=rnd.randint(0, 8000))))
    tags.append(show_frame())
    with open(sys.argv[1], 'wb') as fh:
        fh.write(movie(tags, width=550, height=400, rate=24))


if __name__ == '__main__':
    main()
