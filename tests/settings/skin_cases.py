#!/usr/bin/python3
"""Writes the skin archives of the skin tests into the folder given: each case is one .kvskin file."""

import io
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from make_skin import FIXED_TIME, PARAMS, button_rects, buttons_bmp, skin_archive, skin_info  # noqa: E402


def rects_with(first):
    r = button_rects()
    r[0] = first
    return r


def params_with(**changes):
    return [(k, changes.pop(k, v)) for k, v in PARAMS]


def good(info=None, bmp=None, prefix=""):
    return [(prefix + "Buttons.bmp", buttons_bmp() if bmp is None else bmp),
            (prefix + "SkinInfo.txt", skin_info() if info is None else info)]


def symlink_archive():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        link = zipfile.ZipInfo("Buttons.bmp", FIXED_TIME)
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        z.writestr(link, "/etc/passwd")
        z.writestr(zipfile.ZipInfo("SkinInfo.txt", FIXED_TIME), skin_info())
    return out.getvalue()


def bomb_archive():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("SkinInfo.txt", FIXED_TIME), skin_info())
        info = zipfile.ZipInfo("Buttons.bmp", FIXED_TIME)
        info.compress_type = zipfile.ZIP_DEFLATED
        chunk = bytes(1 << 20)
        with z.open(info, "w", force_zip64=True) as f:
            for _ in range(200):
                f.write(chunk)
    return out.getvalue()


def many_archive():
    return skin_archive(good() + [("m%05d.txt" % i, b"x") for i in range(10000)])


def bmp_header(width, height):
    return b"BM" + struct.pack("<IHHI", 54 + 3, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24,
                                                                         0, 3, 0, 0, 0, 0) + b"\0\0\0"


def cases():
    whole = skin_archive(good())
    yield "good", skin_archive(good(prefix="skin/"))
    yield "nobmp", skin_archive([("SkinInfo.txt", skin_info())])
    yield "rect_short", skin_archive(good(info=skin_info(rects=rects_with("10,0,25"))))
    yield "rect_five", skin_archive(good(info=skin_info(rects=rects_with("1,2,3,4,5"))))
    yield "rect_w0", skin_archive(good(info=skin_info(rects=rects_with("0,0,0,20"))))
    yield "rect_w100000", skin_archive(good(info=skin_info(rects=rects_with("0,0,100000,20"))))
    yield "rect_outside", skin_archive(good(info=skin_info(rects=rects_with("470,0,30,20"))))
    yield "rect_10_0_25_19", skin_archive(good(info=skin_info(rects=rects_with("10,0,25,19"))))
    yield "names", skin_archive(good() + [("../../x", b"up"), ("/abs/x", b"abs"), ("a\\..\\..\\b", b"back"),
                                          ("dir/", b""), ("..", b"dots")])
    yield "symlink", symlink_archive()
    yield "bomb", bomb_archive()
    yield "many", many_archive()
    yield "truncated", whole[: len(whole) // 2]
    yield "png", bytes.fromhex("89504e470d0a1a0a0000000d49484452000000010000000108020000009077"
                               "53de0000000c4944415408d763f8ffff3f0005fe02fea7d69a3f0000000049454e44ae426082")
    yield "lower", skin_archive(good(prefix="Skin/")[:0] + [("buttons.bmp", buttons_bmp()),
                                                             ("skininfo.txt", skin_info())])
    yield "noparam", skin_archive(good(info=skin_info(params=[])))
    for name, value in [("green", "#00FF00"), ("lowerhex", "#00ff00"), ("nohash", "00FF00"), ("five", "#00FF0")]:
        yield "colour_" + name, skin_archive(good(info=skin_info(params=params_with(ButtonsPanelColor=value))))
    yield "flash_red", skin_archive(good(info=skin_info(params=params_with(FlashPanelColor="#FF0000"))))
    yield "flash_win", skin_archive(good(info=skin_info(params=params_with(FlashPanelColor="WIN"))))
    yield "bad_height", skin_archive(good(info=skin_info(params=params_with(ButtonsPanelHeight="abc"))))
    yield "bad_bmp", skin_archive(good(bmp=b"BM" + bytes(100)))
    yield "huge_bmp", skin_archive(good(bmp=bmp_header(5000, 10)))


def main():
    out = sys.argv[1]
    for name, data in cases():
        with open(os.path.join(out, name + ".kvskin"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
