#!/usr/bin/python3
"""Writes small movies whose payloads ask the player for huge work: pushes of a long pool string, video packets
larger than their stream, a GIF frame larger than its screen, and many edit fields of long text. Each is a 1920 x
1080 movie with the green witness square of make_budget_movies.py. Usage: make_payload_movies.py OUTDIR [NAME...]
(all of them without names)."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from make_budget_movies import Part, long_tag_header, main, write_cws  # noqa: E402
from swfwriter import (Bits, define_edit_text, define_video_stream, matrix, place2, show_frame,  # noqa: E402
                       sorenson_picture, tag)
from swfwriter import video_frame as video_frame_tag  # noqa: E402

WIDTH, HEIGHT = 1920, 1080


def push_pool(out, name, pushes, references, string_bytes):
    """One DoAction: a constant pool of one string, then pushes of references to it, each filled up to the
    longest action with nulls, so that its last values are nulls."""
    pool = struct.pack('<H', 1) + b'p' * string_bytes + b'\x00'
    head = b'\x88' + struct.pack('<H', len(pool)) + pool
    values = b'\x08\x00' * references
    values += b'\x02' * (0xFFFF - len(values))
    push = b'\x96' + struct.pack('<H', len(values)) + values
    body = len(head) + len(push) * pushes + 1
    write_cws(os.path.join(out, name + '.swf'), [Part(long_tag_header(12, body) + head), Part(push, pushes),
                                                  Part(b'\x00'), Part(show_frame())])


def video_stream(width, height, packets, codec=2):
    """DefineVideoStream 1 of the given size and its packets, placed over the stage's top-left quarter, one
    packet a frame."""
    parts = [Part(tag(60, struct.pack('<HHHHBB', 1, len(packets), width, height, 0, codec)))]
    for i, p in enumerate(packets):
        parts.append(Part(tag(61, struct.pack('<HH', 1, i) + p)))
        scale = WIDTH / 2 / width
        parts.append(Part(place2(1, 1 if i == 0 else None, mtx=matrix(a=scale, d=scale) if i == 0 else None,
                                 ratio=i, move=i > 0)))
        parts.append(Part(show_frame()))
    return parts


def sorenson_header(width, height):
    """A Sorenson H.263 key-frame header with a 16-bit custom size, quantiser 1, before its macroblocks."""
    b = Bits().ub(1, 17).ub(0, 5).ub(0, 8).ub(1, 3).ub(width, 16).ub(height, 16).ub(0, 2).ub(0, 1).ub(1, 5)
    return b.ub(0, 1)


def sorenson_key_frame(width, height, yuv=(81, 90, 240)):
    """A whole Sorenson H.263 key frame of one colour (red by default): every macroblock intra without AC
    coefficients, 53 bits each. A row of macroblocks is a whole number of bytes when the width is a multiple of
    128, so two rows are written bit by bit and the second one repeats."""
    def rows(b, count):
        for _ in range(count):
            for _ in range(width // 16):
                b.ub(1, 1).ub(0b0011, 4)  # intra, no coded chroma; no coded luma
                for dc in (yuv[0],) * 4 + yuv[1:]:
                    b.ub(dc, 8)
        return b.bytes()
    assert width % 128 == 0 and height % 16 == 0
    row_bytes = width // 16 * 53 // 8
    two = rows(sorenson_header(width, height), 2)
    head = len(two) - 2 * row_bytes - 1  # whole bytes before the first row's bits start
    return two[:head + row_bytes] + two[head + row_bytes:head + 2 * row_bytes] * (height // 16 - 1) + \
        two[head + 2 * row_bytes:]


def video_header(out, name):
    """A 16 x 16 stream whose one packet is a Sorenson header saying 16000 x 16000, with no picture behind it."""
    write_cws(os.path.join(out, name + '.swf'), video_stream(16, 16, [sorenson_header(16000, 16000).bytes()]))


def video_frame(out, name):
    """A 320 x 240 stream carrying one whole 16000 x 16000 Sorenson key frame."""
    write_cws(os.path.join(out, name + '.swf'), video_stream(320, 240, [sorenson_key_frame(16000, 16000)]))


def video_ffmpeg(out, name):
    """A 320 x 240 stream of two key frames encoded by ffmpeg: red at the stream's size, then blue at 1280 x 960.
    Without ffmpeg no movie is written."""
    if not shutil.which('ffmpeg'):
        return
    packets = []
    with tempfile.TemporaryDirectory() as tmp:
        for colour, size in (('red', '320x240'), ('blue', '1280x960')):
            flv = os.path.join(tmp, colour + '.flv')
            subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=%s:size=%s' % (colour, size),
                            '-frames:v', '1', '-c:v', 'flv1', '-f', 'flv', flv], check=True)
            with open(flv, 'rb') as fh:
                data = fh.read()
            # The first video tag after the header: its payload without the codec byte.
            pos = struct.unpack('>I', data[5:9])[0] + 4
            while data[pos] != 9:
                pos += 11 + int.from_bytes(data[pos + 1:pos + 4], 'big') + 4
            size = int.from_bytes(data[pos + 1:pos + 4], 'big')
            packets.append(data[pos + 12:pos + 11 + size])
    write_cws(os.path.join(out, name + '.swf'), video_stream(320, 240, packets))


def video_far_pictures(out, name, side, shown):
    """One frame showing pictures of a side x side stream whose only key frame is its first: red, then inter pictures
    that repeat it, and a blue one last. The first picture shown covers the stage's top-left quarter, the next one the
    top-right. Reaching the last takes more pictures than a decoder call may decode."""
    blue = (41, 240, 110)
    last = max(shown)
    packets = [sorenson_picture(side, side, 'intra')]
    packets += [sorenson_picture(side, side, 'skipped')] * (last - 1)
    packets += [sorenson_picture(side, side, 'intra_in_inter', blue)]
    parts = [Part(define_video_stream(1, len(packets), side, side))]
    parts += [Part(video_frame_tag(1, i, p)) for i, p in enumerate(packets)]
    scale = WIDTH / 2 / side
    for i, picture in enumerate(shown):
        parts.append(Part(place2(1 + i, 1, mtx=matrix(a=scale, d=scale, tx=i * WIDTH * 10), ratio=picture)))
    write_cws(os.path.join(out, name + '.swf'), parts + [Part(show_frame())])


def gif_frame(out, name, side, frames=1, hidden=False):
    """DefineBitsJPEG2 of a GIF whose 8 x 8 screen holds frames of side x side: enough LZW data (zeros) that
    the GIF reader takes their size as filled, placed over the stage. Hidden frames each follow a graphic control
    extension whose block size says 0 and whose flags byte is a trailer (read as a chain of sub-blocks, the GIF
    ends there) and whose transparent colour, 1, fills them."""
    gif = b'GIF89a' + struct.pack('<HHBBB', 8, 8, 0x80, 0, 0) + bytes([255, 0, 0, 0, 0, 255])
    blocks = (side * side) // 4096 // 255 + 2
    for _ in range(frames):
        if hidden:
            gif += b'!\xf9\x00;\x00\x00\x01\x00'
        gif += b',' + struct.pack('<HHHHB', 0, 0, side, side, 0) + b'\x02'
        gif += (b'\xff' + bytes(255)) * blocks + b'\x00'
    gif += b';'
    scale = WIDTH * 20 / 8 / 2  # over the top-left quarter
    write_cws(os.path.join(out, name + '.swf'), [Part(tag(21, struct.pack('<H', 1) + gif)),
                                                  Part(place2(1, 1, mtx=matrix(a=scale, d=scale))),
                                                  Part(show_frame())])


def edit_fields(out, name, count, characters):
    """count edit fields of characters of one-letter words in a device font, word-wrapped, each over the stage:
    the layout measures every word."""
    text = ('a b ' * (characters // 4 + 1))[:characters]
    parts = []
    for i in range(count):
        parts.append(Part(define_edit_text(i + 1, (0, WIDTH * 20, 0, HEIGHT * 20), text, height=240,
                                           color=(0, 0, 0, 255), word_wrap=True, multiline=True)))
        parts.append(Part(place2(i + 1, i + 1, mtx=matrix())))
    write_cws(os.path.join(out, name + '.swf'), parts + [Part(show_frame())])


MOVIES = {
    # 2,800 pushes of 21,840 references each to a 65,000-byte pool string, ending in nulls.
    'push_pool_refs': lambda out, n: push_pool(out, n, 2800, 21840, 65000),
    # A 16 x 16 stream whose packet says 16000 x 16000; a 320 x 240 stream of a whole 16000 x 16000 frame.
    'video_header_16k': video_header,
    'video_frame_16k': video_frame,
    # Picture 47 of a 2048 x 2048 stream with one key frame, on a movie's one frame; and pictures 47 and 10 of it.
    'video_far_still': lambda out, n: video_far_pictures(out, n, 2048, [47]),
    'video_far_two': lambda out, n: video_far_pictures(out, n, 2048, [47, 10]),
    # A packet of a real encoder larger than its stream, after one of the stream's size.
    'video_ffmpeg_larger': video_ffmpeg,
    # An 8 x 8 GIF screen holding one 16384 x 16384 frame.
    'gif_frame_16k': lambda out, n: gif_frame(out, n, 16384),
    # Two such frames that a walk of the GIF's blocks as sub-block chains does not find.
    'gif_hidden_frames_16k': lambda out, n: gif_frame(out, n, 16384, frames=2, hidden=True),
    # 300 fields of 65,000 characters.
    'edit_fields_300': lambda out, n: edit_fields(out, n, 300, 65000),
}


if __name__ == '__main__':
    main(MOVIES)
