"""A small SWF writer (struct + zlib): the start clip and the test fixtures are made with it.

Coordinates are twips (1/20 pixel). Records follow the SWF file format: bit fields most significant bit first,
integers little-endian.
"""
import os
import struct
import zlib


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def ub(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0
        return self

    def sb(self, value, bits):
        return self.ub(value & ((1 << bits) - 1), bits)

    def align(self):
        if self.n:
            self.out.append(self.acc << (8 - self.n))
            self.acc = 0
            self.n = 0
        return self

    def raw(self, data):
        self.align()
        self.out += data
        return self

    def bytes(self):
        self.align()
        return bytes(self.out)


def sbits(*values):
    """Bits a signed field needs to hold every value."""
    n = 1
    for v in values:
        while not (-(1 << (n - 1)) <= v < (1 << (n - 1))):
            n += 1
    return n


def ubits(*values):
    n = 0
    for v in values:
        while v >= (1 << n):
            n += 1
    return n


def rect(xmin, xmax, ymin, ymax):
    n = sbits(xmin, xmax, ymin, ymax)
    b = Bits().ub(n, 5)
    for v in (xmin, xmax, ymin, ymax):
        b.sb(v, n)
    return b.bytes()


def fixed_bits(v):
    return int(round(v * 65536))


def matrix(a=1.0, d=1.0, b=0.0, c=0.0, tx=0, ty=0):
    """x' = a*x + c*y + tx, y' = b*x + d*y + ty."""
    bits = Bits()
    if (a, d) != (1.0, 1.0):
        fa, fd = fixed_bits(a), fixed_bits(d)
        n = sbits(fa, fd)
        bits.ub(1, 1).ub(n, 5).sb(fa, n).sb(fd, n)
    else:
        bits.ub(0, 1)
    if (b, c) != (0.0, 0.0):
        fb, fc = fixed_bits(b), fixed_bits(c)
        n = sbits(fb, fc)
        bits.ub(1, 1).ub(n, 5).sb(fb, n).sb(fc, n)
    else:
        bits.ub(0, 1)
    n = sbits(tx, ty) if (tx, ty) != (0, 0) else 0
    bits.ub(n, 5)
    if n:
        bits.sb(tx, n).sb(ty, n)
    return bits.bytes()


def cxform_alpha(mult=None, add=None):
    """Colour transform with alpha: mult as 8.8 integers (256 = 1), add in 0-255 units, each (r, g, b, a)."""
    values = list(mult or []) + list(add or [])
    n = sbits(*values) if values else 1
    b = Bits().ub(1 if add else 0, 1).ub(1 if mult else 0, 1).ub(n, 4)
    for v in (mult or []):
        b.sb(v, n)
    for v in (add or []):
        b.sb(v, n)
    return b.bytes()


def rgb(c):
    return bytes(c[:3])


def rgba(c):
    return bytes(c[:3]) + bytes([c[3] if len(c) > 3 else 255])


def tag(code, body):
    if len(body) < 0x3F:
        return struct.pack('<H', (code << 6) | len(body)) + body
    return struct.pack('<HI', (code << 6) | 0x3F, len(body)) + body


# ---- styles and shapes ----

def solid(color):
    return ('solid', color)


def linear(stops, mtx=None, spread=0, interp=0):
    return ('linear', stops, mtx or matrix(), spread, interp)


def radial(stops, mtx=None, spread=0, interp=0, focal=None):
    return ('radial', stops, mtx or matrix(), spread, interp, focal)


def bitmap_fill(bitmap_id, mtx=None, kind=0x40):
    return ('bitmap', bitmap_id, mtx or matrix(a=20.0, d=20.0), kind)


def fill_style(f, alpha):
    col = rgba if alpha else rgb
    if f[0] == 'solid':
        return b'\x00' + col(f[1])
    if f[0] in ('linear', 'radial'):
        focal = f[0] == 'radial' and f[5] is not None
        code = 0x10 if f[0] == 'linear' else (0x13 if focal else 0x12)
        out = bytes([code]) + f[2] + bytes([(f[3] << 6) | (f[4] << 4) | len(f[1])])
        for ratio, c in f[1]:
            out += bytes([ratio]) + col(c)
        if focal:
            out += struct.pack('<h', int(round(f[5] * 256)))
        return out
    if f[0] == 'bitmap':
        return bytes([f[3]]) + struct.pack('<H', f[1]) + f[2]
    raise ValueError(f[0])


def line_style(width, color, version, caps=None, join=None, miter=3.0, end_cap=None, no_hscale=False,
               no_vscale=False, no_close=False, fill=None):
    """LINESTYLE, or LINESTYLE2 in DefineShape4: caps is the start cap (and the end cap unless end_cap is given),
    fill a fill style that paints the stroke instead of its colour."""
    if version < 4:
        return struct.pack('<H', width) + (rgba(color) if version >= 3 else rgb(color))
    cap_code = {'round': 0, 'none': 1, 'square': 2}
    cap = cap_code[caps or 'round']
    end = cap_code[end_cap] if end_cap else cap
    j = {'round': 0, 'bevel': 1, 'miter': 2}[join or 'round']
    b = Bits().ub(cap, 2).ub(j, 2).ub(1 if fill else 0, 1).ub(int(no_hscale), 1).ub(int(no_vscale), 1).ub(0, 1)
    b.ub(0, 5).ub(int(no_close), 1).ub(end, 2)
    out = struct.pack('<H', width) + b.bytes()
    if j == 2:
        out += struct.pack('<H', int(miter * 256))
    return out + (fill_style(fill, True) if fill else rgba(color))


def style_arrays(fills, lines, version):
    out = bytearray()
    out += bytes([len(fills)]) if len(fills) < 255 else b'\xff' + struct.pack('<H', len(fills))
    for f in fills:
        out += fill_style(f, version >= 3)
    out += bytes([len(lines)]) if len(lines) < 255 else b'\xff' + struct.pack('<H', len(lines))
    for l in lines:
        # (width, colour[, caps[, join[, miter]]]), optionally ending in a dict of line_style's keyword arguments
        kw = l[-1] if isinstance(l[-1], dict) else {}
        args = l[:-1] if kw else l
        out += line_style(*args[:2], version, *args[2:], **kw)
    return bytes(out)


class Path:
    """Shape records. Edges are absolute points here; the writer turns them into deltas."""

    def __init__(self):
        self.records = []  # ('move', x, y, fill0, fill1, line) | ('line', x, y) | ('curve', cx, cy, x, y)

    def move(self, x, y, fill0=None, fill1=None, line=None):
        self.records.append(('move', x, y, fill0, fill1, line))
        return self

    def line(self, x, y):
        self.records.append(('line', x, y))
        return self

    def curve(self, cx, cy, x, y):
        self.records.append(('curve', cx, cy, x, y))
        return self

    def rect(self, x0, y0, x1, y1, fill1=1, line=None, fill0=None):
        self.move(x0, y0, fill0=fill0, fill1=fill1, line=line)
        return self.line(x1, y0).line(x1, y1).line(x0, y1).line(x0, y0)

    def encode(self, fill_bits, line_bits):
        b = Bits()
        px = py = 0
        for r in self.records:
            if r[0] == 'move':
                _, x, y, f0, f1, ln = r
                b.ub(0, 1).ub(0, 1).ub(1 if ln is not None else 0, 1).ub(1 if f1 is not None else 0, 1)
                b.ub(1 if f0 is not None else 0, 1).ub(1, 1)
                n = sbits(x, y)
                b.ub(n, 5).sb(x, n).sb(y, n)
                if f0 is not None:
                    b.ub(f0, fill_bits)
                if f1 is not None:
                    b.ub(f1, fill_bits)
                if ln is not None:
                    b.ub(ln, line_bits)
                px, py = x, y
            elif r[0] == 'line':
                dx, dy = r[1] - px, r[2] - py
                n = max(sbits(dx, dy), 2)
                if n > 17:
                    raise ValueError('an edge spans at most 65535 twips: split it')
                b.ub(1, 1).ub(1, 1).ub(n - 2, 4).ub(1, 1).sb(dx, n).sb(dy, n)
                px, py = r[1], r[2]
            else:
                cdx, cdy = r[1] - px, r[2] - py
                adx, ady = r[3] - r[1], r[4] - r[2]
                n = max(sbits(cdx, cdy, adx, ady), 2)
                b.ub(1, 1).ub(0, 1).ub(n - 2, 4).sb(cdx, n).sb(cdy, n).sb(adx, n).sb(ady, n)
                px, py = r[3], r[4]
        b.ub(0, 6)  # end record
        return b.bytes()


def define_shape(shape_id, bounds, fills, lines, path, version=3, nonzero=False):
    fb = ubits(len(fills))
    lb = ubits(len(lines))
    body = struct.pack('<H', shape_id) + rect(*bounds)
    if version == 4:
        body += rect(*bounds) + bytes([0x04 if nonzero else 0])
    body += style_arrays(fills, lines, version) + bytes([(fb << 4) | lb]) + path.encode(fb, lb)
    return tag({1: 2, 2: 22, 3: 32, 4: 83}[version], body)


def define_morph(shape_id, start_bounds, end_bounds, fill_pairs, start_path, end_path):
    """Morph of solid, linear gradient and bitmap fills: fill_pairs is a list of (start colour, end colour), of
    ('linear', [(start ratio, start colour, end ratio, end colour), ...], start matrix, end matrix) or of
    ('bitmap', bitmap id, start matrix, end matrix, fill type)."""
    count = len(fill_pairs)
    styles = bytes([count]) if count < 255 else b'\xff' + struct.pack('<H', count)
    for pair in fill_pairs:
        if pair[0] == 'bitmap':
            styles += bytes([pair[4]]) + struct.pack('<H', pair[1]) + pair[2] + pair[3]
        elif pair[0] == 'linear':
            styles += b'\x10' + pair[2] + pair[3] + bytes([len(pair[1])])
            for r0, c0, r1, c1 in pair[1]:
                styles += bytes([r0]) + rgba(c0) + bytes([r1]) + rgba(c1)
        else:
            styles += b'\x00' + rgba(pair[0]) + rgba(pair[1])
    styles += b'\x00'  # no line styles
    fb = ubits(len(fill_pairs))
    start = bytes([(fb << 4)]) + start_path.encode(fb, 0)
    end = b'\x00' + end_path.encode(0, 0)
    body_after = styles + start
    body = struct.pack('<H', shape_id) + rect(*start_bounds) + rect(*end_bounds)
    body += struct.pack('<I', len(body_after)) + body_after + end
    return tag(46, body)


# ---- display list ----

def place2(depth, char_id=None, mtx=None, cx=None, ratio=None, name=None, clip_depth=None, move=False):
    flags = 0
    body = b''
    if clip_depth is not None:
        flags |= 0x40
    if name is not None:
        flags |= 0x20
    if ratio is not None:
        flags |= 0x10
    if cx is not None:
        flags |= 0x08
    if mtx is not None:
        flags |= 0x04
    if char_id is not None:
        flags |= 0x02
    if move:
        flags |= 0x01
    body = bytes([flags]) + struct.pack('<H', depth)
    if char_id is not None:
        body += struct.pack('<H', char_id)
    if mtx is not None:
        body += mtx
    if cx is not None:
        body += cx
    if ratio is not None:
        body += struct.pack('<H', ratio)
    if name is not None:
        body += name.encode() + b'\x00'
    if clip_depth is not None:
        body += struct.pack('<H', clip_depth)
    return tag(26, body)


def place3(depth, char_id, mtx=None, blend=None, filters=None, cx=None, clip_depth=None):
    flags = 0x02 | (0x04 if mtx is not None else 0) | (0x08 if cx is not None else 0) | (
        0x40 if clip_depth is not None else 0)
    flags2 = (0x02 if blend is not None else 0) | (0x01 if filters else 0)
    body = bytes([flags, flags2]) + struct.pack('<HH', depth, char_id)
    if mtx is not None:
        body += mtx
    if cx is not None:
        body += cx
    if clip_depth is not None:
        body += struct.pack('<H', clip_depth)
    if filters:
        body += bytes([len(filters)]) + b''.join(filters)
    if blend is not None:
        body += bytes([blend])
    return tag(70, body)


def blur_filter(bx, by, passes=1):
    return b'\x01' + struct.pack('<ii', fixed_bits(bx), fixed_bits(by)) + bytes([passes << 3])


def fixed8(v):
    return struct.pack('<h', int(round(v * 256)))


def drop_shadow_filter(color, bx, by, angle, distance, strength=1.0, passes=1, inner=False, knockout=False,
                       hide=False, glow=False):
    """Drop shadow (angle in radians, sizes in pixels), or with glow=True a glow (no angle or distance)."""
    flags = (0x80 if inner else 0) | (0x40 if knockout else 0) | (0 if hide else 0x20) | passes
    body = rgba(color) + struct.pack('<ii', fixed_bits(bx), fixed_bits(by))
    if not glow:
        body += struct.pack('<ii', fixed_bits(angle), fixed_bits(distance))
    return (b'\x02' if glow else b'\x00') + body + fixed8(strength) + bytes([flags])


def bevel_filter(highlight, shadow, bx, by, angle, distance, strength=1.0, passes=1, kind='inner', knockout=False,
                 gradient=None):
    """Bevel of kind inner, outer or full; gradient=[(ratio, colour), ...] makes a gradient bevel."""
    flags = {'inner': 0x80, 'outer': 0, 'full': 0x10}[kind] | (0x40 if knockout else 0) | 0x20 | passes
    if gradient:
        head = b'\x07' + bytes([len(gradient)]) + b''.join(rgba(c) for _, c in gradient) + bytes(
            r for r, _ in gradient)
    else:
        head = b'\x03' + rgba(highlight) + rgba(shadow)
    return head + struct.pack('<iiii', fixed_bits(bx), fixed_bits(by), fixed_bits(angle),
                              fixed_bits(distance)) + fixed8(strength) + bytes([flags])


def convolution_filter(mx, my, values, divisor=1.0, bias=0.0, default=(0, 0, 0, 0), clamp=True,
                       preserve_alpha=False):
    body = bytes([5, mx, my]) + struct.pack('<ff', divisor, bias) + struct.pack('<%df' % len(values), *values)
    return body + rgba(default) + bytes([(2 if clamp else 0) | (1 if preserve_alpha else 0)])


def remove2(depth):
    return tag(28, struct.pack('<H', depth))


def show_frame():
    return tag(1, b'')


def background(color):
    return tag(9, rgb(color))


def frame_label(name):
    return tag(43, name.encode() + b'\x00')


def define_sprite(sprite_id, tags):
    frames = sum(1 for t in tags if t[:2] == show_frame())
    return tag(39, struct.pack('<HH', sprite_id, frames) + b''.join(tags) + tag(0, b''))


# ---- actions ----

def act_stop():
    return b'\x07'


def act_play():
    return b'\x06'


def act_goto(frame):
    return b'\x81' + struct.pack('<HH', 2, frame)


def act_push_int(v):
    return b'\x96' + struct.pack('<HBi', 5, 7, v)


def act_push_string(s):
    data = b'\x00' + s.encode() + b'\x00'
    return b'\x96' + struct.pack('<H', len(data)) + data


def act_push(*values):
    """One push of several values: str, int, or ('const', index) for the constant pool."""
    data = b''
    for v in values:
        if isinstance(v, str):
            data += b'\x00' + v.encode() + b'\x00'
        elif isinstance(v, tuple) and v[0] == 'const':
            data += b'\x08' + bytes([v[1]])
        else:
            data += struct.pack('<Bi', 7, v)
    return b'\x96' + struct.pack('<H', len(data)) + data


def act_constant_pool(*strings):
    data = struct.pack('<H', len(strings)) + b''.join(s.encode() + b'\x00' for s in strings)
    return b'\x88' + struct.pack('<H', len(data)) + data


def act_get_url2(flags=0):
    """Pops the target, then the URL."""
    return b'\x9a' + struct.pack('<HB', 1, flags)


def act_goto2(play=False):
    return b'\x9f' + struct.pack('<HB', 1, 1 if play else 0)


def act_get_url(url, target):
    data = url.encode() + b'\x00' + target.encode() + b'\x00'
    return b'\x83' + struct.pack('<H', len(data)) + data


def do_action(*actions):
    return tag(12, b''.join(actions) + b'\x00')


def define_button2(button_id, records, release_actions=b''):
    """records: (states, char_id, depth, matrix); states a string of 'u', 'o', 'd', 'h'."""
    recs = b''
    for states, char_id, depth, mtx in records:
        flags = (8 if 'h' in states else 0) | (4 if 'd' in states else 0) | (2 if 'o' in states else 0) | (
            1 if 'u' in states else 0)
        recs += bytes([flags]) + struct.pack('<HH', char_id, depth) + mtx + cxform_alpha()
    recs += b'\x00'
    action = b''
    if release_actions:
        action = struct.pack('<HH', 0, 0x0008) + release_actions + b'\x00'
    offset = 2 + len(recs) if action else 0
    return tag(34, struct.pack('<HB', button_id, 0) + struct.pack('<H', offset) + recs + action)


# ---- text ----

def define_font2(font_id, glyphs, ascent, descent, name='Test'):
    """DefineFont2 with wide codes and a layout: glyphs are (code, Path in EM units of 1024, advance)."""
    shapes = [bytes([0x10]) + path.encode(1, 0) for _, path, _ in glyphs]
    offsets = []
    pos = 2 * (len(glyphs) + 1)
    for sh in shapes:
        offsets.append(pos)
        pos += len(sh)
    table = b''.join(struct.pack('<H', o) for o in offsets) + struct.pack('<H', pos) + b''.join(shapes)
    table += b''.join(struct.pack('<H', code) for code, _, _ in glyphs)
    layout = struct.pack('<HHh', ascent, descent, 0) + b''.join(struct.pack('<h', adv) for _, _, adv in glyphs)
    layout += b''.join(rect(0, 0, 0, 0) for _ in glyphs) + struct.pack('<H', 0)
    body = struct.pack('<HBBB', font_id, 0x80 | 0x04, 0, len(name)) + name.encode() + struct.pack('<H', len(glyphs))
    return tag(48, body + table + layout)


def define_edit_text(char_id, bounds, text, font_id=None, height=240, color=None, layout=None, word_wrap=False,
                     multiline=False, password=False, outlines=False, html=False, border=False):
    """layout: (align, left margin, right margin, indent, leading), twips; align 0 left, 1 right, 2 centre,
    3 justify."""
    f1 = (0x80 if text is not None else 0) | (0x40 if word_wrap else 0) | (0x20 if multiline else 0)
    f1 |= (0x10 if password else 0) | (0x04 if color else 0) | (0x01 if font_id is not None else 0)
    f2 = (0x20 if layout else 0) | (0x08 if border else 0) | (0x02 if html else 0) | (0x01 if outlines else 0)
    body = struct.pack('<H', char_id) + rect(*bounds) + bytes([f1, f2])
    if font_id is not None:
        body += struct.pack('<HH', font_id, height)
    if color:
        body += rgba(color)
    if layout:
        body += struct.pack('<BHHHh', *layout)
    body += b'\x00'
    if text is not None:
        body += text.encode() + b'\x00'
    return tag(37, body)


# ---- bitmaps ----

def define_bits_lossless2(bitmap_id, width, height, argb_rows):
    """argb_rows: list of rows of (a, r, g, b) tuples, premultiplied."""
    data = b''.join(bytes(p) for row in argb_rows for p in row)
    return tag(36, struct.pack('<HBHH', bitmap_id, 5, width, height) + zlib.compress(data))


def define_bits_jpeg2(bitmap_id, data):
    return tag(21, struct.pack('<H', bitmap_id) + data)


# ---- video ----

def define_video_stream(video_id, frames, width, height, codec=2):
    return tag(60, struct.pack('<HHHHBB', video_id, frames, width, height, 0, codec))


def video_frame(video_id, frame, packet):
    return tag(61, struct.pack('<HH', video_id, frame) + packet)


def sorenson_picture(width, height, blocks, yuv=(81, 90, 240)):
    """A Sorenson H.263 picture with a 16-bit custom size and quantiser 1, whose macroblocks are all of one kind:
    'intra' (a key picture of the colour yuv, without AC coefficients; red by default), 'intra_in_inter' (an inter
    picture of that colour) or 'skipped' (an inter picture that repeats the one before)."""
    def field(value, n):
        return format(value, '0%db' % n)
    head = field(1, 17) + field(0, 5) + field(0, 8) + field(1, 3) + field(width, 16) + field(height, 16)
    head += field(0 if blocks == 'intra' else 1, 2) + field(0, 1) + field(1, 5) + field(0, 1)
    dc = ''.join(field(v, 8) for v in (yuv[0],) * 4 + tuple(yuv[1:]))
    block = {'intra': '1' + '0011' + dc, 'intra_in_inter': '000011' + '0011' + dc, 'skipped': '1'}[blocks]
    bits = head + block * ((width // 16) * (height // 16))
    bits += '0' * (-len(bits) % 8)
    return int(bits, 2).to_bytes(len(bits) // 8, 'big')


# ---- the file ----

def movie(tags, width=100, height=100, rate=12.0, version=9, compress=False, xmin=0, ymin=0):
    body = rect(xmin, xmin + width * 20, ymin, ymin + height * 20)
    frames = sum(1 for t in tags if t == show_frame())
    body += struct.pack('<HH', int(rate * 256), frames) + b''.join(tags) + tag(0, b'')
    length = 8 + len(body)
    if compress:
        return b'CWS' + bytes([version]) + struct.pack('<I', length) + zlib.compress(body)
    return b'FWS' + bytes([version]) + struct.pack('<I', length) + body


def write_movies(folder, movies):
    """Writes {name: movie bytes} as folder/name.swf."""
    os.makedirs(folder, exist_ok=True)
    for name, data in movies.items():
        with open(os.path.join(folder, name + '.swf'), 'wb') as fh:
            fh.write(data)
