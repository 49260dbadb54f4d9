#!/usr/bin/python3
"""Writes small movies that ask the player for huge work: hundreds of megabytes of records behind a few kilobytes
of zlib, on a 1920 x 1080 stage. Usage: make_budget_movies.py OUTDIR [NAME...] (all of them without names)."""
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from swfwriter import (Bits, Path, background, bitmap_fill, define_bits_lossless2, define_button2,  # noqa: E402
                       define_edit_text, define_morph, define_shape, define_sprite, matrix, place2, radial, rect,
                       show_frame, solid, style_arrays, tag)

WIDTH, HEIGHT = 1920, 1080
MB = 1 << 20
# Every movie first places a green square over the 100 pixels at the stage's bottom-left corner, on top of all
# else: it shows that the rest of a movie plays when a part of it is left out.
WITNESS = define_shape(65000, (0, 2000, HEIGHT * 20 - 2000, HEIGHT * 20), [solid((0, 255, 0, 255))], [],
                       Path().rect(0, HEIGHT * 20 - 2000, 2000, HEIGHT * 20)) + place2(65000, 65000, mtx=matrix())


class Part:
    """Bytes written count times in a row."""

    def __init__(self, data, count=1):
        self.data = data
        self.count = count

    def __len__(self):
        return len(self.data) * self.count


def long_tag_header(code, length):
    return struct.pack('<HI', (code << 6) | 0x3F, length)


def write_cws(path, parts, frames=1):
    """A compressed movie streamed through zlib, so that no copy of the inflated body is ever held."""
    head = rect(0, WIDTH * 20, 0, HEIGHT * 20) + struct.pack('<HH', 24 << 8, frames)
    parts = [Part(head), Part(background((255, 255, 255))), Part(WITNESS)] + parts + [Part(tag(0, b''))]
    length = 8 + sum(len(p) for p in parts)
    z = zlib.compressobj(9)
    with open(path, 'wb') as out:
        out.write(b'CWS' + bytes([9]) + struct.pack('<I', min(length, 0xFFFFFFFF)))
        for p in parts:
            reps = max(1, MB // max(1, len(p.data)))
            block = p.data * reps
            whole, rest = divmod(p.count, reps)
            for _ in range(whole):
                out.write(z.compress(block))
            out.write(z.compress(p.data * rest))
        out.write(z.flush())


def edge_block(bits, dx, dy):
    """Eight general straight edges of the given field width, alternating (dx, dy) and back: a whole number of
    bytes, so that the block repeats."""
    b = Bits()
    for i in range(8):
        s = 1 if i % 2 == 0 else -1
        b.ub(1, 1).ub(1, 1).ub(bits - 2, 4).ub(1, 1).sb(s * dx, bits).sb(s * dy, bits)
    assert b.n == 0
    return b.bytes()


def move_record(fill_bits, line_bits):
    """A move to the stage's middle selecting fill 1 (and line 1 when line_bits), in whole bytes: the fill and
    line bits are chosen so that a coordinate width exists that ends the record on a byte boundary."""
    n = next(n for n in range(16, 24) if (11 + fill_bits + line_bits + 2 * n) % 8 == 0)
    b = Bits().ub(0, 1).ub(0, 1).ub(1 if line_bits else 0, 1).ub(1, 1).ub(0, 1).ub(1, 1).ub(n, 5)
    b.sb(WIDTH * 10, n).sb(HEIGHT * 10, n).ub(1, fill_bits)
    if line_bits:
        b.ub(1, line_bits)
    assert b.n == 0
    return b.bytes()


def shape_parts(shape_id, edge_bytes, repeat, lines=True):
    """DefineShape3 of one fill (and one line) whose records are a move and the repeated edge bytes."""
    fills = [solid((200, 0, 0, 255))]
    strokes = [(40, (0, 0, 160, 255))] if lines else []
    fill_bits, line_bits = (2, 1) if lines else (1, 0)
    head = struct.pack('<H', shape_id) + rect(0, WIDTH * 20, 0, HEIGHT * 20) + style_arrays(fills, strokes, 3)
    head += bytes([fill_bits << 4 | line_bits]) + move_record(fill_bits, line_bits)
    body_length = len(head) + len(edge_bytes) * repeat + 1
    return [Part(long_tag_header(32, body_length) + head), Part(edge_bytes, repeat), Part(b'\x00')]


def edges(out, name, megabytes=None, count=None, dx=300, dy=200, bits=10, shapes=1):
    block = edge_block(bits, dx, dy)
    repeat = (megabytes * MB // len(block)) if megabytes else count // 8
    parts = []
    for i in range(shapes):
        parts += shape_parts(i + 1, block, repeat) + [Part(place2(i + 1, i + 1, mtx=matrix()))]
    write_cws(os.path.join(out, name + '.swf'), parts + [Part(show_frame())])


def frames(out, name, count):
    write_cws(os.path.join(out, name + '.swf'), [Part(show_frame(), count)], frames=0xFFFF)


def places(out, name, count, with_character):
    square = shape_parts(1, edge_block(10, 300, 200), 1, lines=False)
    if with_character:
        p = place2(1, 1)  # a new placement of shape 1 at depth 1 every time
    else:
        p = tag(26, bytes([0x01]) + struct.pack('<H', 1))  # a move of depth 1 that changes nothing
    parts = square + [Part(place2(1, 1, mtx=matrix())), Part(p, count), Part(show_frame())]
    write_cws(os.path.join(out, name + '.swf'), parts)


def morph_parts(block, repeat):
    """A DefineMorphShape (id 1) of one solid fill whose start and end records are both block repeated, after a move
    to the stage's middle."""
    styles = bytes([1, 0x00, 200, 0, 0, 255, 0, 0, 200, 255, 0])
    start = bytes([0x10]) + move_record(1, 0)
    after_offset = len(styles) + len(start) + len(block) * repeat + 1
    head = struct.pack('<H', 1) + rect(0, WIDTH * 20, 0, HEIGHT * 20) + rect(0, WIDTH * 20, 0, HEIGHT * 20)
    head += struct.pack('<I', after_offset) + styles + start
    body = len(head) + len(block) * repeat + 2 + len(block) * repeat + 1
    return [Part(long_tag_header(46, body) + head), Part(block, repeat), Part(b'\x00\x00'), Part(block, repeat),
            Part(b'\x00')]


def morph(out, name, count):
    """DefineMorphShape of one solid fill whose start and end records are count edges each; the end edges start
    at the origin, as they need no style change."""
    block = edge_block(10, 300, 200)
    repeat = count // 8
    parts = morph_parts(block, repeat) + [Part(place2(1, 1, mtx=matrix(), ratio=32768)), Part(show_frame())]
    write_cws(os.path.join(out, name + '.swf'), parts)


def sprite_places(out, name, count):
    """A sprite whose one frame moves its depth 1 count times, placed on the stage."""
    p = tag(26, bytes([0x01]) + struct.pack('<H', 1))
    body = struct.pack('<HH', 1, 1) + place2(1, 2, mtx=matrix())
    length = len(body) + len(p) * count + len(show_frame()) + len(tag(0, b''))
    square = shape_parts(2, edge_block(10, 300, 200), 1, lines=False)
    parts = square + [Part(long_tag_header(39, length) + body), Part(p, count), Part(show_frame() + tag(0, b'')),
                      Part(place2(1, 1, mtx=matrix())), Part(show_frame())]
    write_cws(os.path.join(out, name + '.swf'), parts)


def sprite_instances(out, name, moves, instances):
    """A sprite whose one frame places a shape and moves it moves times, placed at instances depths."""
    p = tag(26, bytes([0x01]) + struct.pack('<H', 1))
    body = struct.pack('<HH', 1, 1) + place2(1, 2, mtx=matrix())
    length = len(body) + len(p) * moves + len(show_frame()) + len(tag(0, b''))
    square = shape_parts(2, edge_block(10, 300, 200), 1, lines=False)
    parts = square + [Part(long_tag_header(39, length) + body), Part(p, moves), Part(show_frame() + tag(0, b''))]
    parts += [Part(place2(d, 1, mtx=matrix())) for d in range(1, instances + 1)]
    write_cws(os.path.join(out, name + '.swf'), parts + [Part(show_frame())])


def square_glyph():
    """A glyph's shape record: a square on the baseline, 512 EM units a side."""
    b = Bits()
    glyph = [('m', 0, -512), ('l', 512, 0), ('l', 0, 512), ('l', -512, 0), ('l', 0, -512)]
    b.ub(0, 1).ub(0, 1).ub(0, 1).ub(1, 1).ub(0, 1).ub(1, 1).ub(11, 5).sb(0, 11).sb(-512, 11).ub(1, 1)
    for _, dx, dy in glyph[1:]:
        b.ub(1, 1).ub(1, 1).ub(9, 4).ub(1, 1).sb(dx, 11).sb(dy, 11)
    b.ub(0, 6)
    return bytes([0x10]) + b.bytes()


def font_tag(font_id):
    """DefineFont2 with one glyph: the square."""
    shape = square_glyph()
    offsets = struct.pack('<HH', 4, 4 + len(shape))
    return tag(48, struct.pack('<HBBB', font_id, 0, 0, 1) + b'A' + struct.pack('<H', 1) + offsets + shape + b'A')


def text(out, name, megabytes, glyphs_per_run, height=400):
    """DefineText of runs with one-bit glyph indices and 8-bit advances, or of empty runs."""
    run = Bits()
    if glyphs_per_run:
        run.ub(0x8F, 8).raw(struct.pack('<H', 2) + bytes([0, 0, 0]))  # font 2, black
        run.raw(struct.pack('<hhH', 200, 4000, height)).raw(bytes([glyphs_per_run]))
        for _ in range(glyphs_per_run):
            run.ub(0, 1).sb(20, 8)
    else:
        run.ub(0x81, 8).raw(struct.pack('<h', 0)).raw(bytes([0]))
    run = run.bytes()
    repeat = int(megabytes * MB) // len(run)
    head = struct.pack('<H', 1) + rect(0, WIDTH * 20, 0, HEIGHT * 20) + matrix() + bytes([1, 8])
    body = len(head) + len(run) * repeat + 1
    parts = [Part(font_tag(2)), Part(long_tag_header(11, body) + head), Part(run, repeat), Part(b'\x00'),
             Part(place2(1, 1, mtx=matrix())), Part(show_frame())]
    write_cws(os.path.join(out, name + '.swf'), parts)


def edit_field(out, name, glyphs, characters):
    """An edit field drawn with its font's outlines: a font of glyphs copies of a square, each of its own code, and
    text of characters times the code of its last glyph, which a lookup through the codes in order finds last."""
    shape = square_glyph()
    codes = [(i + 0x4E01) % 0x10000 for i in range(glyphs)]
    offsets = [4 * (glyphs + 1) + i * len(shape) for i in range(glyphs)]
    table = struct.pack('<%dI' % glyphs, *offsets) + struct.pack('<I', 4 * (glyphs + 1) + glyphs * len(shape))
    table += shape * glyphs + struct.pack('<%dH' % glyphs, *codes)
    layout = struct.pack('<HHh', 1024, 0, 0) + struct.pack('<%dh' % glyphs, *([20] * glyphs)) + bytes(glyphs)
    font = tag(48, struct.pack('<HBBB', 2, 0x80 | 0x08 | 0x04, 0, 1) + b'A' + struct.pack('<H', glyphs) + table
               + layout + struct.pack('<H', 0))
    field = define_edit_text(1, (0, WIDTH * 20, 0, HEIGHT * 20), chr(codes[-1]) * characters, font_id=2,
                             height=400, color=(0, 0, 0, 255), outlines=True)
    write_cws(os.path.join(out, name + '.swf'), [Part(font), Part(field), Part(place2(1, 1, mtx=matrix())),
                                                  Part(show_frame())])


def bitmaps(out, name, count, width, height):
    """Colour-mapped DefineBitsLossless pictures of the given size, each placed over the stage."""
    stride = (width + 3) & ~3
    parts = []
    for i in range(count):
        # Each its own colour, so that the pictures drawn can be told apart.
        colour = bytes([(i * 37) % 256, (i * 91) % 256, 255 - (i * 53) % 256])
        pixels = zlib.compress(colour + bytes(stride * height), 9)
        parts.append(Part(tag(20, struct.pack('<HBHHB', i + 1, 3, width, height, 0) + pixels)))
    for i in range(count):
        scale = WIDTH * 20 / width / count
        parts.append(Part(place2(i + 1, i + 1, mtx=matrix(a=scale * (count - i), d=scale * (count - i)))))
    parts.append(Part(show_frame()))
    write_cws(os.path.join(out, name + '.swf'), parts)


def axis_edge(b, dx, dy):
    """A horizontal or vertical straight edge of 16-bit delta: three bytes."""
    b.ub(1, 1).ub(1, 1).ub(14, 4).ub(0, 1).ub(1 if dy else 0, 1).sb(dy or dx, 16)


def comb_parts(shape_id, teeth, height):
    """DefineShape3 of one fill: a comb of teeth two twips wide at the base and height twips tall, each an edge up and
    an edge down; four teeth make eight edges of 39 bits, whole bytes that repeat."""
    assert teeth % 4 == 0
    width = 2 * teeth
    head = struct.pack('<H', shape_id) + rect(0, width, -height, 0) + style_arrays([solid((0, 0, 200, 255))], [], 3)
    move = Bits().ub(0, 1).ub(0, 1).ub(0, 1).ub(1, 1).ub(0, 1).ub(1, 1).ub(2, 5).sb(0, 2).sb(0, 2).ub(1, 1)
    block = Bits()
    for _ in range(4):
        for dy in (-height, height):
            block.ub(1, 1).ub(1, 1).ub(14, 4).ub(1, 1).sb(1, 16).sb(dy, 16)
    back = Bits()
    for _ in range(width // 30000):
        axis_edge(back, -30000, 0)
    if width % 30000:
        axis_edge(back, -(width % 30000), 0)
    back.ub(0, 6)
    head += bytes([0x10]) + move.bytes()
    body_length = len(head) + len(block.bytes()) * (teeth // 4) + len(back.bytes())
    return [Part(long_tag_header(32, body_length) + head), Part(block.bytes(), teeth // 4), Part(back.bytes())]


def comb_matrix(teeth, depth=0, width=1800):
    """The comb squeezed or stretched to width pixels of the stage (as it is without one), its base near the
    bottom."""
    return matrix(a=width * 20 / (2 * teeth) if width else 1.0, tx=1200 + depth % 7, ty=20000)


def comb(out, name, teeth, placements=1, height=950, width=1800):
    """One comb shape, height pixels tall and width wide, placed placements times."""
    parts = comb_parts(1, teeth, height * 20)
    parts += [Part(place2(d, 1, mtx=comb_matrix(teeth, d, width))) for d in range(1, placements + 1)]
    write_cws(os.path.join(out, name + '.swf'), parts + [Part(show_frame())])


def comb_morph(out, name, teeth, placements, height=19000):
    """DefineMorphShape of one solid fill whose start and end records are both a comb of teeth (as comb_parts's, from
    the stage's middle), squeezed to 30 pixels and placed placements times: every edge a segment of its own."""
    assert teeth % 4 == 0
    block = Bits()
    for _ in range(4):
        for dy in (-height, height):
            block.ub(1, 1).ub(1, 1).ub(14, 4).ub(1, 1).sb(1, 16).sb(dy, 16)
    block = block.bytes()
    repeat = teeth // 4
    parts = morph_parts(block, repeat)
    parts += [Part(place2(d, 1, mtx=matrix(a=600 / (2 * teeth)), ratio=32768)) for d in range(1, placements + 1)]
    write_cws(os.path.join(out, name + '.swf'), parts + [Part(show_frame())])


def buttons(out, name, teeth, count):
    """count buttons whose every state is a comb."""
    parts = comb_parts(1, teeth, 19000) + [Part(define_button2(2, [('uodh', 1, 1, comb_matrix(teeth))]))]
    parts += [Part(place2(d, 2, mtx=matrix(tx=d % 7))) for d in range(1, count + 1)]
    write_cws(os.path.join(out, name + '.swf'), parts + [Part(show_frame())])


RED, BLUE = (255, 0, 0, 255), (0, 0, 255, 255)
# Bitmaps 2 and 3: 64 x 64 pixels of red and of blue.
RED_AND_BLUE_BITMAPS = [define_bits_lossless2(2 + k, 64, 64, [[(255,) + c[:3]] * 64] * 64)
                        for k, c in enumerate((RED, BLUE))]


def overlapping_fills(out, name, count, kind):
    """One shape of count fills, each a rectangle over the stage a twip inside the one before: radial gradients with a
    hard edge (drawn from their table), clipped bitmaps of 64 x 64 pixels in the stage's middle, which extend their
    edges over the rest, or such bitmaps grown by half and repeated over the stage (smoothed and not, by turns). The
    middle shows blue for the last fill, on top, and red for the others."""
    red, blue = RED, BLUE
    fills, path = [], Path()
    for i in range(count):
        last = i == count - 1
        if kind == 'gradient':
            colour = blue if last else red
            fills.append(radial([(0, colour), (200, colour), (201, (255, 255, 255, 255))],
                                mtx=matrix(a=2.0, d=2.0, tx=WIDTH * 10, ty=HEIGHT * 10)))
        else:
            fill_type = 0x41 if kind == 'bitmap' else (0x40, 0x42)[i % 2]
            scale = 20.0 if kind == 'bitmap' else 30.0
            fills.append(bitmap_fill(3 if last else 2, mtx=matrix(a=scale, d=scale, tx=WIDTH * 10, ty=HEIGHT * 10),
                                     kind=fill_type))
        path.rect(i, i, WIDTH * 20 - i, HEIGHT * 20 - i, fill1=i + 1)
    shape = define_shape(1, (0, WIDTH * 20, 0, HEIGHT * 20), fills, [], path)
    parts = [Part(b) for b in RED_AND_BLUE_BITMAPS] if kind != 'gradient' else []
    parts += [Part(shape), Part(place2(1, 1, mtx=matrix())), Part(show_frame())]
    write_cws(os.path.join(out, name + '.swf'), parts)


def morph_repeating_fills(out, name, count):
    """A morph shape of count repeating bitmap fills grown by half (smoothed and not, by turns), each a rectangle over
    the stage a twip inside the one before at both ends, placed halfway: the middle shows blue for the last fill and
    red for the others."""
    fills, start, end = [], Path(), Path()
    for i in range(count):
        mtx = matrix(a=30.0, d=30.0, tx=WIDTH * 10, ty=HEIGHT * 10)
        fills.append(('bitmap', 3 if i == count - 1 else 2, mtx, mtx, (0x40, 0x42)[i % 2]))
        start.rect(i, i, WIDTH * 20 - i, HEIGHT * 20 - i, fill1=i + 1)
        end.rect(i, i, WIDTH * 20 - i, HEIGHT * 20 - i, fill1=None)
    bounds = (0, WIDTH * 20, 0, HEIGHT * 20)
    parts = [Part(b) for b in RED_AND_BLUE_BITMAPS]
    parts += [Part(define_morph(1, bounds, bounds, fills, start, end)),
              Part(place2(1, 1, mtx=matrix(), ratio=32768)), Part(show_frame())]
    write_cws(os.path.join(out, name + '.swf'), parts)


def bitmap_strokes(out, name, count):
    """One shape of count lines across the stage's middle, each 400 pixels wide and filled with a repeating bitmap
    turned by 30 degrees: the middle shows blue for the last line and red for the others."""
    c, s = 20.0 * math.cos(math.pi / 6), 20.0 * math.sin(math.pi / 6)
    lines, path = [], Path()
    for i in range(count):
        fill = bitmap_fill(3 if i == count - 1 else 2, mtx=matrix(a=c, d=c, b=s, c=-s), kind=0x40)
        lines.append((8000, (0, 0, 0, 255), {'fill': fill}))
        path.move(0, HEIGHT * 10 + i, line=i + 1).line(WIDTH * 20, HEIGHT * 10 + i)
    shape = define_shape(1, (0, WIDTH * 20, 0, HEIGHT * 20), [], lines, path, version=4)
    parts = [Part(b) for b in RED_AND_BLUE_BITMAPS]
    parts += [Part(shape), Part(place2(1, 1, mtx=matrix())), Part(show_frame())]
    write_cws(os.path.join(out, name + '.swf'), parts)


def translucent_ribbons(out, name, count):
    """A ribbon two pixels wide and as tall as the stage, in translucent red, placed count times from left to right
    across the stage: Qt blends each placement row by row on its worker threads."""
    shape = define_shape(1, (0, 40, 0, HEIGHT * 20), [solid((255, 0, 0, 128))], [],
                         Path().rect(0, 0, 40, HEIGHT * 20, fill1=1))
    parts = [Part(shape)]
    parts += [Part(place2(d, 1, mtx=matrix(tx=200 + d * 36000 // count))) for d in range(1, count + 1)]
    write_cws(os.path.join(out, name + '.swf'), parts + [Part(show_frame())])

MOVIES = {
    # 250 MB of 10-bit straight edges in one shape.
    'edges_250mb': lambda out, n: edges(out, n, megabytes=250),
    # 3.3 million edges in one shape.
    'edges_3m': lambda out, n: edges(out, n, count=3_300_000),
    # The same edges back and forth between two points: every edge starts where hundreds of thousands do.
    'edges_3m_stacked': lambda out, n: edges(out, n, count=3_300_000, dx=0, dy=0),
    # Just within what one shape may build: edges across the stage, too dear to draw in one go; fewer of them, drawn;
    # and more such shapes than the movie may hold.
    'edges_120k_long': lambda out, n: edges(out, n, count=120_000, dx=16000, dy=10000, bits=16),
    'edges_50k_long': lambda out, n: edges(out, n, count=50_000, dx=16000, dy=10000, bits=16),
    'edges_120k_long_x8': lambda out, n: edges(out, n, count=120_000, dx=16000, dy=10000, bits=16, shapes=8),
    # 128 million ShowFrame tags.
    'frames_128m': lambda out, n: frames(out, n, 128 * MB),
    # 50 million PlaceObject2 tags that move depth 1, and 36 million that place a shape anew.
    'places_50m': lambda out, n: places(out, n, 50_000_000, False),
    'places_36m_new': lambda out, n: places(out, n, 36_000_000, True),
    # 40 million of them inside a sprite.
    'sprite_places_40m': lambda out, n: sprite_places(out, n, 40_000_000),
    # A sprite of 100,000 of them within its budget, placed at 60,000 depths.
    'sprite_instances': lambda out, n: sprite_instances(out, n, 100_000, 60_000),
    # A morph shape of two times 5 million edges.
    'morph_5m': lambda out, n: morph(out, n, 5_000_000),
    # A morph shape of 60,000 edges placed 19 times: weighing its paths is dear, though it is then left out.
    'morph_60k_x19': lambda out, n: comb_morph(out, n, 30_000, 19),
    # 200 MB of text records: runs of 255 glyphs, and runs without glyphs.
    'text_200mb': lambda out, n: text(out, n, 200, 255),
    'text_200mb_empty': lambda out, n: text(out, n, 200, 0),
    # As many glyphs as one text may hold, small and as large as a run may make them.
    'text_within': lambda out, n: text(out, n, 0.1, 255),
    'text_within_large': lambda out, n: text(out, n, 0.1, 255, height=65535),
    # An edit field of 65,000 characters in a font of 20,000 glyphs, each looked up for layout and drawing.
    'edit_field_65k': lambda out, n: edit_field(out, n, 20000, 65000),
    # 60 legal 8191 x 2048 lossless bitmaps, all on the stage at once.
    'bitmaps_60': lambda out, n: bitmaps(out, n, 60, 8191, 2048),
    # Combs of thin teeth that span the stage's height: 40,000 teeth, 50,000 (100,000 edges) placed twice and placed
    # 60,000 times, 500 placed 3,000 times, 100 placed 3,000 times (each cheap enough to draw), and 3,000 buttons of a
    # comb of 500.
    'comb_40k': lambda out, n: comb(out, n, 40000),
    'comb_50k_twice': lambda out, n: comb(out, n, 50000, placements=2),
    'comb_50k_x60000': lambda out, n: comb(out, n, 50000, placements=60000),
    'comb_500_x3000': lambda out, n: comb(out, n, 500, placements=3000),
    'comb_100_x3000': lambda out, n: comb(out, n, 100, placements=3000),
    'buttons_3000': lambda out, n: buttons(out, n, 500, 3000),
    # 2,000 gradient fills and 2,000 clipped bitmap fills over the whole stage in one shape, each worked out pixel by
    # pixel.
    'gradient_fills_2000': lambda out, n: overlapping_fills(out, n, 2000, 'gradient'),
    'bitmap_fills_2000': lambda out, n: overlapping_fills(out, n, 2000, 'bitmap'),
    # Bitmaps repeated over the stage, drawn through a texture: 3,000 such fills in one shape, 400 in a morph shape,
    # and 300 lines as wide as the stage is tall painted with a turned bitmap.
    'repeating_fills_3000': lambda out, n: overlapping_fills(out, n, 3000, 'repeating'),
    'morph_repeating_fills_400': lambda out, n: morph_repeating_fills(out, n, 400),
    'bitmap_strokes_300': lambda out, n: bitmap_strokes(out, n, 300),
    # Combs 500 pixels tall, teeth a twip apart, whose edges run just under and just over the length drawn
    # antialiased: dearer without antialiasing.
    'comb_aa_under': lambda out, n: comb(out, n, 1028, height=500, width=None),
    'comb_aa_over': lambda out, n: comb(out, n, 1072, height=500, width=None),
    # 1,500 placements of a translucent ribbon as tall as the stage: each costs its rows, not its few pixels.
    'translucent_ribbons_1500': lambda out, n: translucent_ribbons(out, n, 1500),
}


def main(movies=MOVIES):
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name in sys.argv[2:] or movies:
        movies[name](out, name)


if __name__ == '__main__':
    main()
