"""The EXIF entries of picture files as exiftool and Pillow read them, for the metadata tests.

    exif_oracle.py exiftool FILE...   one block per file from `exiftool -v5`:
        FILE <path>
        E <directory> <tag> <type> <count> <hex bytes>      every entry of IFD0, ExifIFD, GPS, InteropIFD, SubIFD,
                                                             IFD1 and the maker notes (MakerNotes; a note's tag read as a
                                                             list of numbers: MakerNotes.<tag in hex>, entries by index)
    exif_oracle.py pillow FILE...     one block per file from Pillow's getexif():
        FILE <path>
        T <group> <tag>                                      group: IFD0, ExifIFD, GPS, InteropIFD or IFD1
"""
import re
import subprocess
import sys

TYPES = {
    "int8u": 1, "string": 2, "int16u": 3, "int32u": 4, "rational64u": 5, "int8s": 6, "undef": 7, "int16s": 8,
    "int32s": 9, "rational64s": 10, "float": 11, "double": 12, "ifd": 13,
}
DIR_RE = re.compile(r"^\s*((?:\| )*)\+ \[(\w+) directory")
TAG_RE = re.compile(r"^\s*((?:\| )*)\s*- Tag 0x([0-9a-f]{4}) \((\d+) bytes, (\w+)\[(\d+)\]")
HEX_RE = re.compile(r"^\s*(?:\| )*\s+[0-9a-f]{4,}: ((?:[0-9a-f]{2} ?)+)")


def exiftool_blocks(files):
    out = subprocess.run(["exiftool", "-v5", "-m"] + files, capture_output=True, text=True,
                         errors="replace").stdout
    blocks, current = [], []
    for line in out.splitlines():
        if line.startswith("======== "):
            if current:
                blocks.append(current)
            current = []
            continue
        current.append(line)
    if current:
        blocks.append(current)
    return blocks


def exiftool_entries(lines):
    stack = []  # (depth, name)
    entries = []
    pending = None
    for line in lines:
        hex_match = HEX_RE.match(line)
        if pending is not None and hex_match and not TAG_RE.match(line):
            # The ASCII column follows the hex bytes after a wide gap; keep only the byte pairs.
            pending[4].extend(hex_match.group(1).split("  ")[0].split())
            continue
        if pending is not None:
            entries.append(pending)
            pending = None
        m = DIR_RE.match(line)
        if m:
            depth = len(m.group(1)) // 2 + 1  # the depth of the directory's own entries
            while stack and stack[-1][0] >= depth:
                stack.pop()
            name = m.group(2)
            if name == "BinaryData" and entries and entries[-1][0] == "MakerNotes":
                # A maker-note tag read as a list of numbers: named after the tag that holds it.
                name = "MakerNotes.%04x" % entries[-1][1]
            stack.append((depth, name))
            continue
        m = TAG_RE.match(line)
        if m:
            depth = len(m.group(1)) // 2
            while stack and stack[-1][0] > depth:
                stack.pop()
            directory = stack[-1][1] if stack and stack[-1][0] == depth else "?"
            pending = [directory, int(m.group(2), 16), TYPES.get(m.group(4), 0), int(m.group(5)), []]
    if pending is not None:
        entries.append(pending)
    return entries


def pillow_tags(path):
    from PIL import Image, ExifTags
    tags = []
    try:
        with Image.open(path) as im:
            exif = im.getexif()
            tags += [("IFD0", t) for t in exif.keys()]
            groups = (("ExifIFD", ExifTags.IFD.Exif), ("GPS", ExifTags.IFD.GPSInfo),
                      ("InteropIFD", ExifTags.IFD.Interop), ("IFD1", ExifTags.IFD.IFD1))
            for name, ifd in groups:
                try:
                    tags += [(name, t) for t in exif.get_ifd(ifd).keys()]
                except Exception:
                    pass
    except Exception:
        pass
    return tags


def main():
    mode, files = sys.argv[1], sys.argv[2:]
    if mode == "exiftool":
        for path, lines in zip(files, exiftool_blocks(files)):
            print("FILE", path)
            for d, tag, typ, count, data in exiftool_entries(lines):
                print("E", d, tag, typ, count, "".join(data) or "-")
    else:
        for path in files:
            print("FILE", path)
            for group, tag in pillow_tags(path):
                print("T", group, tag)


if __name__ == "__main__":
    main()
