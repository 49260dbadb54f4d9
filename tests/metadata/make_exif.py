"""Writes small JPEG and TIFF files with EXIF, maker-note and IPTC data into a folder, and a manifest.

    make_exif.py DIR

manifest.txt holds one line per file: its name, then key=value facts the test checks (no blanks in values):
    ok      what the file walk returns (1/0)
    err     its outcome text: none, notexif, illegal
    exif    whether an EXIF segment was taken (1/0)
    iptc    whether an IPTC segment was kept (1/0)
    thumb   whether a usable thumbnail directory was found (1/0)
    comment the comment segment kept (the last one)
    tags    the tag numbers of the EXIF entries in the order the walk collects them (hex, comma separated, "-" none)
    thumbtags  the same for the thumbnail directory
    motorola   big-endian data (1/0)
    most    an upper bound on the number of entries (hostile files)
"""
import os
import struct
import sys

out_dir = sys.argv[1]
manifest = []


class Tiff:
    """A TIFF-style block: header, then directories and values appended in order; offsets count from its start."""

    def __init__(self, mm, first=8, pad=b""):
        self.e = ">" if mm else "<"
        self.mm = mm
        self.data = bytearray((b"MM\0*" if mm else b"II*\0") + struct.pack(self.e + "I", first) + pad)

    def u16(self, v):
        return struct.pack(self.e + "H", v)

    def u32(self, v):
        return struct.pack(self.e + "I", v & 0xFFFFFFFF)

    def rationals(self, *pairs):
        return b"".join(self.u32(n) + self.u32(d) for n, d in pairs)

    def ifd(self, entries, link=0):
        """entries: (tag, type, count, value bytes) or (tag, type, count, None, offset) for a value stored
        elsewhere. Returns (offset of the directory, {index: position of its value field})."""
        start = len(self.data)
        values_at = start + 2 + 12 * len(entries) + 4
        head, values, fields = self.u16(len(entries)), b"", {}
        for i, entry in enumerate(entries):
            tag, typ, count, value = entry[:4]
            head += self.u16(tag) + self.u16(typ) + self.u32(count)
            fields[i] = start + len(head)
            if value is None:
                head += self.u32(entry[4])
            elif len(value) <= 4:
                head += value + b"\0" * (4 - len(value))
            else:
                head += self.u32(values_at + len(values))
                values += value
        self.data += head + self.u32(link) + values
        return start, fields

    def patch32(self, pos, v):
        self.data[pos:pos + 4] = self.u32(v)

    def set_first(self, v):
        self.patch32(4, v)

    def bytes(self):
        return bytes(self.data)


def ascii(text):
    return text.encode("latin-1") + b"\0"


def seg(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def exif_payload(block):
    return b"Exif\0\0" + block


JFIF = seg(0xE0, b"JFIF\0\1\1\0\0\1\0\1\0\0")
DQT = seg(0xDB, b"\0" + bytes(64))
SOF0 = seg(0xC0, b"\x08\0\x10\0\x10\x01\x01\x11\0")
SOS = b"\xFF\xDA\0\x08\x01\x01\0\0\x3F\0"
EOI = b"\xFF\xD9"


def iptc(*datasets, photoshop=True):
    body = b"".join(b"\x1C" + bytes([rec, ds]) + struct.pack(">H", len(v)) + v for rec, ds, v in datasets)
    head = b"Photoshop 3.0\0" + b"8BIM\x04\x04\0\0" + struct.pack(">I", len(body)) if photoshop else b"\0" * 14
    return head + body


def write(name, data, **facts):
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)
    manifest.append(name + "".join(" %s=%s" % kv for kv in facts.items()))


def simple_exif(mm=False, make="Cam"):
    t = Tiff(mm)
    t.ifd([(0x010F, 2, len(make) + 1, ascii(make))])
    return t.bytes()


def jpeg(*segments):
    return b"\xFF\xD8" + b"".join(segments) + SOS + bytes(16) + EOI


APP1 = seg(0xE1, exif_payload(simple_exif()))
XMP = seg(0xE1, b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>")

# ---- the segment walk ----
write("app1_fifth.jpg", jpeg(JFIF, DQT, DQT, SOF0, APP1), ok=0, err="notexif", exif=0)
write("app1_fourth.jpg", jpeg(JFIF, DQT, DQT, APP1), ok=1, err="none", exif=1, tags="010f")
write("app1_sixth.jpg", jpeg(JFIF, seg(0xED, iptc((2, 90, b"X"))), DQT, DQT, SOF0, APP1), ok=1, exif=0, iptc=1)
write("xmp_first.jpg", jpeg(XMP, APP1), ok=1, err="none", exif=1, tags="-")
write("two_app13.jpg", jpeg(APP1, seg(0xED, iptc((2, 90, b"First"))), seg(0xED, iptc((2, 90, b"Second")))),
      ok=1, iptc=1, city="First")
write("two_com.jpg", jpeg(seg(0xFE, b"one"), seg(0xFE, b"two"), APP1), ok=1, comment="two")
write("comment_only.jpg", jpeg(seg(0xFE, b"note")), ok=1, exif=0, comment="note")
write("UPPER.JPG", jpeg(APP1), ok=1, exif=1, tags="010f")
write("no_metadata.jpg", jpeg(JFIF, DQT), ok=0, err="notexif")
write("not_jpeg.jpg", b"GIF89a" + bytes(20), ok=0, err="notexif")
write("len_below_two.jpg", b"\xFF\xD8" + b"\xFF\xE0\x00\x01" + bytes(10), ok=0, err="illegal")
write("bad_header.jpg", jpeg(seg(0xE1, b"Exix\0\0" + simple_exif())), ok=1, err="none", exif=1, tags="-")
write("bad_align.jpg", jpeg(seg(0xE1, b"Exif\0\0XX*\0\x08\0\0\0")), ok=1, err="none", exif=1, tags="-")
write("mm.jpg", jpeg(seg(0xE1, exif_payload(simple_exif(mm=True)))), ok=1, motorola=1, tags="010f")
# EOI is read with a length like any segment: with nothing after it, that length is 0 and the read fails.
write("eoi_at_end.jpg", b"\xFF\xD8" + APP1 + EOI, ok=0, err="illegal")
whole = jpeg(APP1)
write("truncated_app1.jpg", whole[:len(APP1) - 6], ok=0, err="illegal")
write("app1_cut_short.jpg", b"\xFF\xD8" + APP1[:20], ok=0, err="illegal")


def thumbnail_jpeg():
    t = Tiff(False)
    ifd0, f0 = t.ifd([(0x010F, 2, 4, ascii("Cam"))])
    ifd1, _ = t.ifd([(0x0103, 3, 1, t.u16(6)), (0x0201, 4, 1, t.u32(0)), (0x0202, 4, 1, t.u32(300))])
    t.patch32(ifd0 + 2 + 12, ifd1)
    return t.bytes() + bytes(300)  # the thumbnail's bytes keep the directory usable


write("thumbnail.jpg", jpeg(seg(0xE1, exif_payload(thumbnail_jpeg()))), ok=1, thumb=1, tags="010f",
      thumbtags="0103,0201,0202")
write("thumbnail_too_small.jpg", jpeg(seg(0xE1, exif_payload(thumbnail_jpeg()[:-250]))), ok=1, thumb=0)

# ---- TIFF files: the header's own first-directory offset ----
for name, mm, pad in (("mm_offset.tif", True, 100), ("ii_offset.tif", False, 300), ("ii_at8.tif", False, 0)):
    t = Tiff(mm, first=8 + pad, pad=bytes(range(256)) * (pad // 256) + bytes(range(pad % 256)))
    t.ifd([(0x0100, 3, 1, t.u16(64)), (0x0101, 3, 1, t.u16(48)), (0x010F, 2, 4, ascii("Cam"))])
    write(name, t.bytes(), ok=1, err="none", exif=1, motorola=int(mm), tags="0100,0101,010f", thumb=0)
write("not_tiff.tif", b"XX*\0" + bytes(20), ok=0, err="notexif")
t = Tiff(False)
t.ifd([(0x0100, 3, 1, t.u16(64)), (0x010F, 2, 4, ascii("Cam"))])
write("truncated.tif", t.bytes()[:20], ok=1, err="none", tags="-")
write("first_offset_zero.tif", Tiff(False, first=0).bytes() + bytes(40), ok=1, tags="-")
write("first_offset_huge.tif", Tiff(True, first=0xFFFFFFF0).bytes() + bytes(40), ok=1, tags="-")

# ---- loops and hostile structures ----
t = Tiff(False)
start, fields = t.ifd([(0x010F, 2, 4, ascii("Cam")), (0x8769, 4, 1, t.u32(8))])
write("self_loop.jpg", jpeg(seg(0xE1, exif_payload(t.bytes()))), ok=1, tags="010f,8769")

t = Tiff(False)
ifd0, f0 = t.ifd([(0x010F, 2, 4, ascii("Cam")), (0x8769, 4, 1, t.u32(0))])
sub, f1 = t.ifd([(0x829A, 5, 1, t.rationals((1, 60))), (0xA005, 4, 1, t.u32(ifd0))])
t.patch32(f0[1], sub)
write("mutual_loop.jpg", jpeg(seg(0xE1, exif_payload(t.bytes()))), ok=1, tags="010f,829a,a005,8769")

# Directories nested 5000 deep: each holds a pointer to the next.
t = Tiff(True)
prev = None
for i in range(5000):
    start, fields = t.ifd([(0x8769, 4, 1, t.u32(0))])
    if prev is not None:
        t.patch32(prev, start)
    prev = fields[0]
write("nested_5000.tif", t.bytes(), ok=1, tags=",".join(["8769"] * 8))

# 5000 sibling directories, each of 20 entries, all pointed at from the first directory.
t = Tiff(False)
ifd0, f0 = t.ifd([(0x8769, 4, 1, t.u32(0))] * 5000)
for i in range(5000):
    start, _ = t.ifd([(0x010F, 2, 4, ascii("Cam"))] * 20)
    t.patch32(f0[i], start)
write("siblings_5000.tif", t.bytes(), ok=1, most=64 * 20 + 5000)

t = Tiff(False)
t.data += struct.pack("<H", 30000) + bytes(8980)
write("claims_30000.jpg", jpeg(seg(0xE1, exif_payload(t.bytes()))), ok=1, err="none", exif=1, tags="-")

t = Tiff(False)
t.ifd([(0x010F, 2, 10, None, 0), (0x0110, 2, 10, None, 0xFFFFFFFF), (0x011A, 5, 0x20000000, None, 8),
       (0x0131, 2, 0x40000000, None, 0xFFFFFFF0), (0x0132, 2, 10, None, 0x7FFFFFFF)])
write("wild_offsets.jpg", jpeg(seg(0xE1, exif_payload(t.bytes()))), ok=1, tags="010f,011a")

# ---- maker notes ----


def with_maker_note(make, note, mm=False, exif_version=None, model=None, tiff=False, note_at_end=b""):
    """A JPEG (or a TIFF) whose EXIF directory holds the note; stored offsets inside the note are made by
    the note builder, which gets the note's offset in the block."""
    t = Tiff(mm)
    ifd0_entries = [(0x010F, 2, len(make) + 1, ascii(make))]
    if model:
        ifd0_entries.append((0x0110, 2, len(model) + 1, ascii(model)))
    ifd0_entries.append((0x8769, 4, 1, t.u32(0)))
    ifd0, f0 = t.ifd(ifd0_entries)
    exif_entries = []
    if exif_version:
        exif_entries.append((0x9000, 7, 4, exif_version.encode()))
    exif_entries.append((0x927C, 7, 0, None, 0))
    sub, f1 = t.ifd(exif_entries)
    t.patch32(f0[len(ifd0_entries) - 1], sub)
    note_offset = len(t.data)
    body = note(t, note_offset)
    t.data[f1[len(exif_entries) - 1] - 4:f1[len(exif_entries) - 1]] = t.u32(len(body))
    t.patch32(f1[len(exif_entries) - 1], note_offset)
    t.data += body + note_at_end
    block = t.bytes()
    return block if tiff else jpeg(seg(0xE1, exif_payload(block)))


def note_ifd(t, base, entries, at):
    """A directory at note byte `at`; values over four bytes follow it, their offsets counted from `base`
    (a block offset) plus the note-relative position."""
    head, values = t.u16(len(entries)), b""
    values_at = at + 2 + 12 * len(entries) + 4
    for tag, typ, count, value in entries:
        head += t.u16(tag) + t.u16(typ) + t.u32(count)
        if len(value) <= 4:
            head += value + b"\0" * (4 - len(value))
        else:
            head += t.u32(base + values_at + len(values))
            values += value
    return head + t.u32(0) + values


def canon_note(t, offset):
    settings = [len(range(40)) * 2] + [0] * 39
    settings[1], settings[2], settings[4], settings[13], settings[16] = 1, 7, 2, 0xFFFF, 17
    shot = [len(range(20)) * 2] + [0] * 19
    shot[7], shot[9], shot[15] = 1, 3, 0xFFC0
    custom = [8, 0x0101, 0x0F01, 0x1000]
    return note_ifd(t, offset, [
        (0x0001, 3, 40, b"".join(t.u16(v) for v in settings)),
        (0x0004, 3, 20, b"".join(t.u16(v) for v in shot)),
        (0x0006, 2, 12, b"IMG:PowerCam"),
        (0x000F, 3, 4, b"".join(t.u16(v) for v in custom)),
        (0x0002, 3, 1, t.u16(5)),
        (0x0050, 3, 1, t.u16(9)),
    ], 0)


write("canon.jpg", with_maker_note("Canon", canon_note), ok=1)
# In a TIFF the stored offsets count from the file's start: the same note gives the same values.
write("canon.tif", with_maker_note("Canon", canon_note, tiff=True), ok=1)
write("canon_mm.jpg", with_maker_note("Canon", canon_note, mm=True), ok=1)


def casio_old_note(t, offset):
    return note_ifd(t, offset, [(0x0001, 3, 1, t.u16(2)), (0x0002, 3, 1, t.u16(3)), (0x0008, 3, 1, t.u16(1)),
                                (0x000A, 4, 1, t.u32(65537)), (0x0050, 3, 1, t.u16(5))], 0)


write("casio_old.jpg", with_maker_note("CASIO", casio_old_note), ok=1)


def seiko_note(t, offset):
    return b"SEIKO\0\0\0" + note_ifd(t, offset, [(0x0200, 4, 3, t.u32(0) + t.u32(1) + t.u32(2)),
                                                (0x0201, 3, 1, t.u16(2)), (0x0F00, 7, 4, b"dump")], 8)


write("seiko.jpg", with_maker_note("SEIKO EPSON CORP.", seiko_note), ok=1)


def minolta_note(t, offset):
    return note_ifd(t, offset, [(0x0000, 7, 4, b"MLT0"), (0x0E00, 7, 6, b"PrintI")], 0)


write("minolta.jpg", with_maker_note("Minolta Co., Ltd.", minolta_note), ok=1)


def fuji_note(t, offset):
    # Always little-endian, offsets from the note's start.
    e = struct.Struct("<HHII")
    entries = [(0x1000, 2, 8, b"NORMAL \0"), (0x1001, 3, 1, struct.pack("<H", 3)), (0x1010, 3, 1, struct.pack("<H", 1))]
    head, values = struct.pack("<H", len(entries)), b""
    values_at = 12 + 2 + 12 * len(entries) + 4
    for tag, typ, count, value in entries:
        if len(value) <= 4:
            head += e.pack(tag, typ, count, 0)[:8] + value + b"\0" * (4 - len(value))
        else:
            head += e.pack(tag, typ, count, values_at + len(values))
            values += value
    return b"FUJIFILM" + struct.pack("<I", 12) + head + struct.pack("<I", 0) + values


write("fujifilm_mm.jpg", with_maker_note("FUJIFILM", fuji_note, mm=True), ok=1)
write("fujifilm_ii.jpg", with_maker_note("FUJIFILM", fuji_note), ok=1)


def nikon1_note(t, offset):
    return b"Nikon\0\1\0" + note_ifd(t, offset, [(0x0003, 3, 1, t.u16(6)), (0x0004, 3, 1, t.u16(1)),
                                                (0x0008, 2, 7, b"AF-S  \0"), (0x0009, 3, 1, t.u16(0))], 8)


write("nikon1.jpg", with_maker_note("NIKON", nikon1_note, exif_version="0210"), ok=1)


def nikon2_note(t, offset):
    # The note's own TIFF header at byte 10; offsets count from it, the directory at byte 18.
    inner = Tiff(t.mm)
    body = note_ifd(inner, -10, [(0x0002, 3, 2, inner.u16(0) + inner.u16(100)),
                                 (0x0084, 5, 4, inner.rationals((18, 1), (55, 1), (35, 10), (56, 10))),
                                 (0x008D, 2, 9, b"MODE2   \0")], 18)
    return b"Nikon\0\2\x10\0\0" + (b"MM\0*" if t.mm else b"II*\0") + inner.u32(8) + body


write("nikon2.jpg", with_maker_note("NIKON CORPORATION", nikon2_note, exif_version="0220"), ok=1)


def olympus_note(t, offset):
    # The JPEG-quality value is stored past the note: it is read from the block at its offset + 9.
    body = b"OLYMP\0\1\0" + t.u16(2) + t.u16(0x0201) + t.u16(3) + t.u32(1) + t.u16(2) + b"\0\0"
    body += t.u16(0x0207) + t.u16(2) + t.u32(8) + t.u32(0) + t.u32(0)
    return body


def olympus_with_fallback():
    data = bytearray(with_maker_note("OLYMPUS OPTICAL CO.,LTD", olympus_note, note_at_end=b"FW-1.0\0\0", tiff=True))
    # The firmware text stands after the note; point its offset at it (block offsets, TIFF header at 0).
    at = data.find(b"\x07\x02\x02\x00\x08\x00\x00\x00")
    data[at + 8:at + 12] = struct.pack("<I", len(data) - 8)
    return jpeg(seg(0xE1, exif_payload(bytes(data))))


write("olympus_fallback.jpg", olympus_with_fallback(), ok=1)

# ---- IPTC ----
exif_app1 = APP1
write("iptc_plain.jpg", jpeg(exif_app1, seg(0xED, iptc((2, 0, b"\0\4"), (2, 25, b"alpha"), (2, 25, b"beta"),
                                                         (2, 25, b"Alpha"), (2, 200, b"extra"), (1, 90, b"\x1b%G"),
                                                         (2, 90, b"Town")))), ok=1, iptc=1)
write("iptc_no_photoshop.jpg", jpeg(exif_app1, seg(0xED, iptc((2, 5, b"Title"), photoshop=False))), ok=1, iptc=1)
write("iptc_no_exif.jpg", jpeg(seg(0xED, iptc((2, 90, b"Town")))), ok=1, iptc=1, exif=0)
long_len = b"\x1C\x02\x78" + struct.pack(">H", 500) + b"short caption"
write("iptc_past_end.jpg", jpeg(exif_app1, seg(0xED, b"Photoshop 3.0\0" + long_len)), ok=1, iptc=1)
write("iptc_tail.jpg", jpeg(exif_app1, seg(0xED, iptc((2, 90, b"Town")) + b"\x1C\x02\x05")), ok=1, iptc=1)
# The walk reads 20 segments at most; an APP1 segment after the first takes no place among them.
write("iptc_20th.jpg", jpeg(exif_app1, *[DQT] * 18, seg(0xED, iptc((2, 90, b"Twentieth")))), ok=1, iptc=1,
      city="Twentieth")
write("iptc_21st.jpg", jpeg(exif_app1, *[DQT] * 19, seg(0xED, iptc((2, 90, b"Late")))), ok=1, exif=1, iptc=0)
write("iptc_after_app1s.jpg", jpeg(exif_app1, *[XMP] * 25, *[DQT] * 18, seg(0xED, iptc((2, 90, b"Town")))), ok=1,
      iptc=1, city="Town")

with open(os.path.join(out_dir, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
