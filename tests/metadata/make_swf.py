"""Writes SWF header fixtures and a manifest of what a reader must find in them.

Usage: make_swf.py OUTDIR. Manifest lines: name ok signature version xmin xmax ymin ymax rate_int rate_frac frames
(ok is 1/0; for 0 only the first fields matter; "untouched" rows use signature '-')."""
import struct
import sys
import zlib

out = sys.argv[1]
rows = []


def rect_bytes(nbits, values):
    bits = format(nbits, "05b")
    for v in values:
        bits += format(v & ((1 << nbits) - 1), "0%db" % nbits) if nbits else ""
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def body(nbits, rect, rate=(0x80, 0x18), frames=300):
    return rect_bytes(nbits, rect) + bytes(rate) + struct.pack("<H", frames)


def write(name, data):
    with open("%s/%s" % (out, name), "wb") as f:
        f.write(data)


def fws(name, nbits, rect, version=8, rate=(0x80, 0x18), frames=300, pad=16, expect=True):
    b = body(nbits, rect, rate, frames) + b"\0" * pad
    data = b"FWS" + bytes([version]) + struct.pack("<I", 8 + len(b)) + b
    write(name, data)
    rows.append((name, 1, "FWS", version, *rect, rate[1], rate[0], frames))


def cws(name, nbits, rect, version=8, frames=300, tail=b"\0" * 4000):
    raw = body(nbits, rect, frames=frames) + tail
    data = b"CWS" + bytes([version]) + struct.pack("<I", 8 + len(raw)) + zlib.compress(raw)
    write(name, data)
    ok = version >= 6
    rows.append((name, 1 if ok else 0, "CWS", version, *rect, 0x18, 0x80, frames))


fws("plain15.swf", 15, (0, 11000, 0, 8000))
fws("negative_xmin.swf", 15, (-40, 960, 0, 400))
fws("nbits0.swf", 0, (0, 0, 0, 0), rate=(7, 9), frames=0x0201)
fws("nbits31.swf", 31, (-(1 << 30), (1 << 30) - 1, 5, -5), frames=777)
cws("compressed.swf", 15, (0, 10000, 0, 7500), frames=12)
cws("compressed_v5.swf", 15, (0, 10000, 0, 7500), version=5)

# Exactly 23 bytes with Nbits 15: accepted. 22 bytes: refused, Info untouched.
b = body(15, (0, 200, 0, 100), frames=3)
head = b"FWS" + bytes([9]) + struct.pack("<I", 23)
write("exact23.swf", (head + b + b"\0" * 23)[:23])
rows.append(("exact23.swf", 1, "FWS", 9, 0, 200, 0, 100, 0x18, 0x80, 3))
write("short22.swf", (head + b + b"\0" * 23)[:22])
rows.append(("short22.swf", 0, "-", 0, 0, 0, 0, 0, 0, 0, 0))

write("lowercase.swf", b"fws" + bytes([8]) + struct.pack("<I", 40) + b"\0" * 32)
rows.append(("lowercase.swf", 0, "fws", 8, 0, 0, 0, 0, 0, 0, 0))

# A CWS body that is not zlib data must raise, not return garbage.
write("corrupt.swf", b"CWS" + bytes([8]) + struct.pack("<I", 100) + b"\xff\xfe\xfd" * 10)
rows.append(("corrupt.swf", -1, "CWS", 8, 0, 0, 0, 0, 0, 0, 0))

with open("%s/manifest.txt" % out, "w") as f:
    for r in rows:
        f.write(" ".join(str(x) for x in r) + "\n")
