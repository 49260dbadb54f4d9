#!/usr/bin/python3
"""Writes the player's test movies into a folder, one feature each. Usage: make_fixtures.py OUTDIR"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from swfwriter import *  # noqa: E402,F403

RED = (255, 0, 0, 255)
BLUE = (0, 0, 255, 255)
GREEN = (0, 255, 0, 255)
WHITE_BG = background((255, 255, 255))


def square(shape_id, color, x0, y0, x1, y1, version=3):
    return define_shape(shape_id, (x0, x1, y0, y1), [solid(color)], [], Path().rect(x0, y0, x1, y1), version=version)


def one_frame(*tags, **kw):
    return movie([WHITE_BG] + list(tags) + [show_frame()], **kw)


def fixtures():
    f = {}
    # A red square from 10 px to 50.5 px: the column at 50 is half covered.
    f['square'] = one_frame(square(1, RED, 200, 200, 1010, 1010), place2(1, 1, mtx=matrix()))
    # Gradients across the 100 px stage, black to white: sRGB and linear-RGB midpoints.
    for name, interp in (('gradient_rgb', 0), ('gradient_linear', 1)):
        g = linear([(0, (0, 0, 0, 255)), (255, (255, 255, 255, 255))], mtx=matrix(a=2000 / 32768, d=2000 / 32768,
                                                                                    tx=1000, ty=1000), interp=interp)
        f[name] = one_frame(define_shape(1, (0, 2000, 0, 2000), [g], [], Path().rect(0, 0, 2000, 2000), version=4),
                            place2(1, 1, mtx=matrix()))
    # Pad, reflect and repeat: the gradient covers the middle 50 px; at x = 90 the three differ.
    for name, spread in (('spread_pad', 0), ('spread_reflect', 1), ('spread_repeat', 2)):
        g = linear([(0, (0, 0, 0, 255)), (255, (255, 255, 255, 255))], mtx=matrix(a=1000 / 32768, d=1000 / 32768,
                                                                                    tx=1000, ty=1000), spread=spread)
        f[name] = one_frame(define_shape(1, (0, 2000, 0, 2000), [g], [], Path().rect(0, 0, 2000, 2000), version=4),
                            place2(1, 1, mtx=matrix()))
    # A radial gradient, white centre to black rim at 40 px, with the focal point on the right.
    g = radial([(0, (255, 255, 255, 255)), (255, (0, 0, 0, 255))], mtx=matrix(a=800 / 16384, d=800 / 16384,
                                                                               tx=1000, ty=1000), focal=0.5)
    f['focal'] = one_frame(define_shape(1, (0, 2000, 0, 2000), [g], [], Path().rect(0, 0, 2000, 2000), version=4),
                           place2(1, 1, mtx=matrix()))
    # A ring: outer and inner squares drawn the same way round with one fill. Even-odd leaves a hole; the
    # non-zero winding flag of DefineShape4 fills it.
    ring = Path().rect(200, 200, 1800, 1800).rect(700, 700, 1300, 1300)
    f['hole_evenodd'] = one_frame(define_shape(1, (0, 2000, 0, 2000), [solid(RED)], [], ring, version=4),
                                  place2(1, 1, mtx=matrix()))
    f['hole_nonzero'] = one_frame(define_shape(1, (0, 2000, 0, 2000), [solid(RED)], [], ring, version=4, nonzero=True),
                                  place2(1, 1, mtx=matrix()))
    # A blue square masked by a red square covering its left half.
    f['mask'] = one_frame(square(1, RED, 0, 0, 1000, 2000), square(2, BLUE, 400, 400, 1600, 1600),
                          place2(1, 1, mtx=matrix(), clip_depth=2), place2(2, 2, mtx=matrix()))
    # A colour transform: red at half alpha over white, plus 100 blue.
    f['cxform'] = one_frame(square(1, RED, 0, 0, 2000, 2000),
                            place2(1, 1, mtx=matrix(), cx=cxform_alpha(mult=[256, 256, 256, 128], add=[0, 0, 100, 0])))
    # A morph from red to blue and a small square to a big one, at ratio one half.
    f['morph'] = one_frame(define_morph(1, (0, 1000, 0, 1000), (0, 2000, 0, 2000), [(RED, BLUE)],
                                        Path().rect(0, 0, 1000, 1000), Path().move(0, 0).line(2000, 0).line(2000, 2000)
                                        .line(0, 2000).line(0, 0)), place2(1, 1, mtx=matrix(), ratio=32768))
    # A stroke 10 px wide along y = 50 from x = 20 to 80, with square caps (DefineShape4).
    stroke = Path().move(400, 1000, line=1).line(1600, 1000)
    for name, cap in (('cap_square', 'square'), ('cap_none', 'none')):
        f[name] = one_frame(define_shape(1, (0, 2000, 0, 2000), [], [(200, BLUE, cap)], stroke, version=4),
                            place2(1, 1, mtx=matrix()))
    # A premultiplied 2 x 2 bitmap filling the stage: red, green / blue, half-transparent white.
    bmp = define_bits_lossless2(5, 2, 2, [[(255, 255, 0, 0), (255, 0, 255, 0)], [(255, 0, 0, 255), (128, 128, 128, 128)]])
    fill = bitmap_fill(5, matrix(a=1000.0, d=1000.0), kind=0x43)
    f['lossless2'] = one_frame(bmp, define_shape(1, (0, 2000, 0, 2000), [fill], [], Path().rect(0, 0, 2000, 2000)),
                               place2(1, 1, mtx=matrix()))
    # The same bitmap as a smoothed fill (0x41): the quality decides whether it is smoothed.
    fill = bitmap_fill(5, matrix(a=1000.0, d=1000.0), kind=0x41)
    f['bitmap_smoothed'] = one_frame(bmp, define_shape(1, (0, 2000, 0, 2000), [fill], [], Path().rect(0, 0, 2000, 2000)),
                                     place2(1, 1, mtx=matrix()))
    # Blend modes over a mid grey: multiply and screen of a red square.
    grey = square(1, (128, 128, 128, 255), 0, 0, 2000, 2000)
    for name, mode in (('blend_multiply', 3), ('blend_screen', 4), ('blend_difference', 7), ('blend_subtract', 9)):
        f[name] = one_frame(grey, square(2, (255, 64, 0, 255), 0, 0, 2000, 2000), place2(1, 1, mtx=matrix()),
                            place3(2, 2, mtx=matrix(), blend=mode))
    # The same at half alpha, premultiplied (128, 32, 0, 128) over the grey.
    for name, mode in (('blend_multiply_half', 3), ('blend_hardlight_half', 14)):
        f[name] = one_frame(grey, square(2, (255, 64, 0, 128), 0, 0, 2000, 2000), place2(1, 1, mtx=matrix()),
                            place3(2, 2, mtx=matrix(), blend=mode))
    f.update(layer_blend_fixtures())
    # Layers one after another, each made where one before it was: green over the stage in multiply, then blue
    # squares at 10-20 px and 80-90 px in difference (their layer's middle, 20-80 px, is clear), then a red square over
    # the stage masked to its right half.
    two_squares = Path().rect(200, 200, 400, 400).rect(1600, 1600, 1800, 1800)
    f['layers_in_turn'] = one_frame(square(1, GREEN, 0, 0, 2000, 2000),
                                    define_shape(2, (200, 1800, 200, 1800), [solid(BLUE)], [], two_squares),
                                    square(3, RED, 1000, 0, 2000, 2000), square(4, RED, 0, 0, 2000, 2000),
                                    place3(1, 1, mtx=matrix(), blend=3), place3(2, 2, mtx=matrix(), blend=7),
                                    place2(3, 3, mtx=matrix(), clip_depth=4), place2(4, 4, mtx=matrix()))
    # An edit field's bordered box (20-40 px) under a drop shadow without blur, 6 px to the right.
    f['edit_text_shadow'] = one_frame(define_edit_text(1, (400, 800, 400, 800), None, border=True),
                                      place3(1, 1, mtx=matrix(), filters=[
                                          drop_shadow_filter((0, 0, 0, 255), 0, 0, 0, 6, passes=1)]))
    # Bordered fields of 10 x 10 px at (10, 10) and 20 x 5 px at (30, 10) on a grey stage.
    f['edit_border'] = movie([background((200, 200, 200)), define_edit_text(1, (200, 400, 200, 400), None, border=True),
                              define_edit_text(2, (600, 1000, 200, 300), None, border=True),
                              place2(1, 1, mtx=matrix()), place2(2, 2, mtx=matrix()), show_frame()])
    # A sprite of three frames: red, green, blue squares; the root has one frame.
    sprite = [place2(1, 1, mtx=matrix()), show_frame(), place2(1, 2, mtx=matrix(), move=True), show_frame(),
              place2(1, 3, mtx=matrix(), move=True), show_frame()]
    f['sprite'] = movie([WHITE_BG, square(1, RED, 0, 0, 2000, 2000), square(2, GREEN, 0, 0, 2000, 2000),
                         square(3, BLUE, 0, 0, 2000, 2000), define_sprite(4, sprite), place2(1, 4, mtx=matrix()),
                         show_frame()])
    # The same sprite on a root of two frames: depth 1 is placed once; depth 2, a black corner square, only by
    # frame 1; depth 3, the sprite at half size in the lower right quarter, is placed again by frame 1.
    f['sprite_loop'] = movie([WHITE_BG, square(1, RED, 0, 0, 2000, 2000), square(2, GREEN, 0, 0, 2000, 2000),
                              square(3, BLUE, 0, 0, 2000, 2000), square(5, (0, 0, 0, 255), 0, 0, 400, 400),
                              define_sprite(4, sprite), place2(1, 4, mtx=matrix()),
                              place2(3, 4, mtx=matrix(a=0.5, d=0.5, tx=1000, ty=1000)), show_frame(),
                              place2(2, 5, mtx=matrix()), remove2(3),
                              place2(3, 4, mtx=matrix(a=0.5, d=0.5, tx=1000, ty=1000)), show_frame()])
    # The root stops at its second frame while the sprite runs on.
    f['root_stop'] = movie([WHITE_BG, square(1, RED, 0, 0, 2000, 2000), square(2, GREEN, 0, 0, 2000, 2000),
                            square(3, BLUE, 0, 0, 2000, 2000), define_sprite(4, sprite), place2(1, 4, mtx=matrix()),
                            show_frame(), do_action(act_stop()), show_frame(), remove2(1), show_frame()])
    # Frame actions: frame 0 jumps with gotoFrame 0-based to frame 2 (blue), which runs gotoAndStop(2) 1-based
    # through Push and GotoFrame2: frame 1 (green), where it stays.
    colors = [square(1, RED, 0, 0, 2000, 2000), square(2, GREEN, 0, 0, 2000, 2000), square(3, BLUE, 0, 0, 2000, 2000)]
    f['actions'] = movie([WHITE_BG] + colors + [
        place2(1, 1, mtx=matrix()), do_action(act_goto(2), act_play()), show_frame(),
        place2(1, 2, mtx=matrix(), move=True), do_action(act_stop()), show_frame(),
        place2(1, 3, mtx=matrix(), move=True), do_action(act_push_int(2), act_goto2(play=False)), show_frame()])
    # An FSCommand with its strings; the plain URL before it does nothing.
    f['fscommand'] = movie([WHITE_BG, do_action(act_get_url('http://example.invalid/', '_blank'),
                                                act_get_url('FSCommand:quit', 'now please'), act_stop()), show_frame(),
                            show_frame()])
    # A menu's start: frame 0, red, says fscommand('first') and stop(); frames 1 and 2 put black over it.
    f['stop_first'] = movie([WHITE_BG, square(1, RED, 0, 0, 2000, 2000), square(2, (0, 0, 0, 255), 0, 0, 2000, 2000),
                             place2(1, 1, mtx=matrix()), do_action(act_get_url('FSCommand:first', ''), act_stop()),
                             show_frame(), place2(2, 2, mtx=matrix()), show_frame(), show_frame()])
    # fscommand as compilers write it: the two strings pushed, then GetURL2; once in one push, once through the
    # constant pool in two. A plain URL through GetURL2 and an FSCommand whose arguments come from a variable
    # (the stack's content unknown) raise nothing.
    f['fscommand2'] = movie([WHITE_BG, do_action(
        act_push('FSCommand:fullscreen', 'true'), act_get_url2(),
        act_push('http://example.invalid/', '_self'), act_get_url2(0x02),
        act_push('FSCommand:trace', 'x'), b'\x1c', act_get_url2(),
        act_constant_pool('allowscale', 'FSCommand:showmenu', 'false'),
        act_push(('const', 1)), act_push(('const', 2)), act_get_url2()), show_frame()])
    # A button: a red square that turns blue under the mouse; releasing it stops the root at frame 1.
    f['button'] = movie([WHITE_BG, square(1, RED, 0, 0, 1000, 1000), square(2, BLUE, 0, 0, 1000, 1000),
                         define_button2(3, [('u', 1, 1, matrix()), ('od', 2, 1, matrix()), ('h', 1, 2, matrix())],
                                        act_get_url('fscommand:pressed', 'yes')),
                         place2(1, 3, mtx=matrix()), show_frame(), show_frame()])
    f.update(edit_text_fixtures())
    f.update(payload_fixtures())
    f['glyph'] = glyph_fixture()
    f['curve'] = curve_fixture()
    f.update(gradient_fixtures())
    f.update(gradient_table_fixtures())
    f.update(sprite_frame_fixtures())
    f.update(stroke_fixtures())
    f.update(bitmap_fill_fixtures())
    f.update(seam_fixtures())
    f.update(stage_wide_fixtures())
    # A blurred black square: the blur spreads its edge over its box width.
    f['blur'] = one_frame(square(1, (0, 0, 0, 255), 600, 600, 1400, 1400),
                          place3(1, 1, mtx=matrix(), filters=[blur_filter(8, 8, 1)]))
    return f


BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)


def seam_fixtures():
    """A 120 px square cut on its diagonal into two fills: both white on a black stage, red and blue on a white
    one, and as a mask over a blue square."""
    def split_square(shape_id, fill1, fill2):
        path = Path().move(0, 0, fill1=1).line(2400, 0).line(2400, 2400)
        path.move(2400, 2400, fill0=2, fill1=1).line(0, 0)
        path.move(0, 0, fill0=2, fill1=0).line(0, 2400).line(2400, 2400)
        return define_shape(shape_id, (0, 2400, 0, 2400), [solid(fill1), solid(fill2)], [], path)

    black = background((0, 0, 0))
    return {
        'seam_white': movie([black, split_square(1, WHITE, WHITE), place2(1, 1, mtx=matrix()), show_frame()],
                            width=120, height=120),
        'seam_red_blue': movie([WHITE_BG, split_square(1, RED, BLUE), place2(1, 1, mtx=matrix()), show_frame()],
                               width=120, height=120),
        'seam_mask': movie([black, split_square(1, WHITE, WHITE), square(2, BLUE, 0, 0, 2400, 2400),
                            place2(1, 1, mtx=matrix(), clip_depth=2), place2(2, 2, mtx=matrix()), show_frame()],
                           width=120, height=120),
    }


def stage_fill(fill):
    """One frame of a shape that covers the 100 px stage with one fill."""
    return one_frame(define_shape(1, (0, 2000, 0, 2000), [fill], [], Path().rect(0, 0, 2000, 2000), version=4),
                     place2(1, 1, mtx=matrix()))


def stage_wide_fixtures():
    """Draws over the whole stage that a large view multiplies: a mask with a hole in its middle (30-70 px) over a
    blue stage; a yellow stage drawn in blend mode multiply over a stage cyan on its left half and white on its right
    (green and yellow where multiplied, all yellow where drawn as normal); a 2 x 2 bitmap at 10 px a pixel repeated
    over the stage."""
    f = {}
    ring = Path().rect(0, 0, 2000, 2000).rect(600, 600, 1400, 1400)
    f['wide_mask'] = one_frame(define_shape(1, (0, 2000, 0, 2000), [solid(RED)], [], ring),
                               square(2, BLUE, 0, 0, 2000, 2000),
                               place2(1, 1, mtx=matrix(), clip_depth=2), place2(2, 2, mtx=matrix()))
    yellow = square(3, (255, 255, 0, 255), 0, 0, 2000, 2000)
    group = define_sprite(10, [place2(1, 3, mtx=matrix()), show_frame()])
    f['wide_multiply'] = one_frame(square(1, (0, 255, 255, 255), 0, 0, 1000, 2000), yellow, group,
                                   place2(1, 1, mtx=matrix()), place3(2, 10, mtx=matrix(), blend=3))
    bmp = define_bits_lossless2(5, 2, 2, [[(255, 255, 0, 0), (255, 0, 255, 0)], [(255, 0, 0, 255), (255, 255, 255, 0)]])
    f['wide_repeat'] = one_frame(bmp, define_shape(1, (0, 2000, 0, 2000), [bitmap_fill(5, matrix(a=200.0, d=200.0),
                                                                                     kind=0x42)], [],
                                                   Path().rect(0, 0, 2000, 2000)), place2(1, 1, mtx=matrix()))
    return f


def gradient_fixtures():
    """Gradients with stops that share a ratio and stops inside the ramp. A linear gradient square spans the
    middle 2 * half twips of the stage; the radial one has its rim 40 px from the stage's centre."""
    def across(stops, spread=0, interp=0, half=1000):
        return linear(stops, mtx=matrix(a=half / 16384, d=half / 16384, tx=1000, ty=1000), spread=spread,
                      interp=interp)
    f = {}
    f['grad_hard_edge'] = stage_fill(across([(0, BLACK), (128, RED), (128, BLUE), (255, WHITE)]))
    f['grad_hard_edge_radial'] = stage_fill(radial([(0, WHITE), (128, RED), (128, BLUE), (255, BLACK)],
                                                   mtx=matrix(a=800 / 16384, d=800 / 16384, tx=1000, ty=1000)))
    f['grad_inner_stops'] = stage_fill(across([(64, RED), (192, BLUE)]))
    f['grad_inner_reflect'] = stage_fill(across([(64, RED), (192, BLUE)], spread=1, half=500))
    f['grad_inner_repeat'] = stage_fill(across([(64, RED), (192, BLUE)], spread=2, half=500))
    f['grad_linear_rgb_edge'] = stage_fill(across([(0, BLACK), (128, WHITE), (128, BLACK), (255, WHITE)], interp=1))
    return f


def column_matrix(x0, bottom=266, length=256):
    """The matrix of a linear gradient running up a column from y = bottom over length px: entry e of the table
    fills row bottom - 1 - e when length is 256."""
    s = length * 20 / 32768
    return matrix(a=0.0, d=0.0, b=-s, c=s, tx=(x0 + 10) * 20, ty=(bottom - length // 2) * 20)


def column(shape_id, x0, stops, bottom=266, length=256):
    """A column 20 px wide from y 10 to 266 px with a gradient running up it."""
    g = linear(stops, mtx=column_matrix(x0, bottom, length))
    return define_shape(shape_id, (x0 * 20, (x0 + 20) * 20, 200, 5320), [g], [],
                        Path().rect(x0 * 20, 200, (x0 + 20) * 20, 5320), version=4)


def gradient_table_fixtures():
    """Gradient columns over 256 px, one table entry a row: records out of ratio order, records sharing a ratio
    and records past ratio 255 over black; records that differ in alpha over white and over black."""
    lime, black, white = (0, 255, 0, 255), (0, 0, 0, 255), (255, 255, 255, 255)
    f = {}
    f['grad_file_order'] = movie([
        background((0, 0, 0)),
        column(1, 10, [(0, RED), (160, lime), (96, BLUE), (255, black)]),
        column(2, 40, [(0, white), (128, RED), (128, lime), (128, BLUE), (255, black)]),
        column(3, 70, [(0, white), (255, RED), (255, BLUE)], bottom=266, length=128),
        place2(1, 1, mtx=matrix()), place2(2, 2, mtx=matrix()), place2(3, 3, mtx=matrix()), show_frame()],
        width=100, height=280)
    # The first column's records as a morph's, alike at both ends, placed half way.
    morph = [(r, c, r, c) for r, c in [(0, RED), (160, lime), (96, BLUE), (255, black)]]
    end = Path().move(200, 200).line(600, 200).line(600, 5320).line(200, 5320).line(200, 200)
    f['grad_morph_file_order'] = movie([
        background((0, 0, 0)),
        define_morph(1, (200, 600, 200, 5320), (200, 600, 200, 5320),
                     [('linear', morph, column_matrix(10), column_matrix(10))], Path().rect(200, 200, 600, 5320), end),
        place2(1, 1, mtx=matrix(), ratio=32768), show_frame()], width=100, height=280)
    f['grad_straight_alpha'] = movie([
        WHITE_BG, square(1, black, 700, 0, 1300, 5600),
        column(2, 10, [(0, (255, 0, 0, 255)), (255, (0, 0, 255, 0))]),
        column(3, 40, [(0, (0, 0, 0, 0)), (255, (255, 255, 255, 255))]),
        place2(1, 1, mtx=matrix()), place2(2, 2, mtx=matrix()), place2(3, 3, mtx=matrix()), show_frame()],
        width=100, height=280)
    # A sprite placed with blend mode layer: a red 120 x 60 px rectangle and a half-alpha black one over its left
    # half in blend mode alpha (from y 10 px) or erase (from y 90 px).
    tags = [WHITE_BG]
    for depth, (mode, top) in enumerate(((11, 10), (12, 90)), 1):
        red, half, sprite = depth * 10, depth * 10 + 1, depth * 10 + 2
        tags += [square(red, RED, 200, top * 20, 2600, (top + 60) * 20),
                 square(half, (0, 0, 0, 128), 200, top * 20, 1400, (top + 60) * 20),
                 define_sprite(sprite, [place2(1, red, mtx=matrix()), place3(2, half, mtx=matrix(), blend=mode),
                                        show_frame()]),
                 place3(depth, sprite, mtx=matrix(), blend=2)]
    f['alpha_erase_rows'] = movie(tags + [show_frame()], width=140, height=160)
    return f


def sprite_frame_fixtures():
    """A sprite placing a blue square at (10, 10)-(30, 30) px: without a ShowFrame (frame count 0) and with one."""
    f = {}
    for name, frame in (('sprite_without_frame', []), ('sprite_with_frame', [show_frame()])):
        f[name] = one_frame(square(1, BLUE, 200, 200, 600, 600),
                            define_sprite(2, [place2(1, 1, mtx=matrix())] + frame), place2(1, 2, mtx=matrix()))
    return f


def stroke_fixtures():
    """Line styles of DefineShape4: scale flags, thin lines, caps, NoClose and joins. Strokes are blue on white."""
    f = {}
    # A 20 x 20 px square outline placed at (30, 15) px with scale 2 across and 3 down: its sides run along
    # x = 30 and y = 15.
    square = Path().rect(0, 0, 400, 400, fill1=None, line=1)
    for name, width, flags in (('stroke_scale_normal', 100, {}), ('stroke_scale_noh', 100, {'no_hscale': True}),
                               ('stroke_scale_nov', 100, {'no_vscale': True}),
                               ('stroke_scale_none', 100, {'no_hscale': True, 'no_vscale': True}),
                               ('stroke_hairline', 0, {}), ('stroke_thin', 4, {}), ('stroke_thin_axis', 8, {})):
        f[name] = one_frame(define_shape(1, (0, 400, 0, 400), [], [(width, BLUE, flags)], square, version=4),
                            place2(1, 1, mtx=matrix(a=2.0, d=3.0, tx=600, ty=300)))
    # A 10 px stroke along y = 50 from x = 20 to 80 with different caps at its ends.
    for start, end in (('round', 'none'), ('none', 'square'), ('square', 'round')):
        f['cap_%s_%s' % (start, end)] = one_frame(
            define_shape(1, (0, 2000, 0, 2000), [], [(200, BLUE, start, {'end_cap': end})],
                         Path().move(400, 1000, line=1).line(1600, 1000), version=4), place2(1, 1, mtx=matrix()))
    # Half-transparent, no start cap, a round end cap: the path ends on its own first segment.
    f['cap_overlap'] = one_frame(
        define_shape(1, (0, 2000, 0, 2000), [], [(200, (0, 0, 255, 128), 'none', {'end_cap': 'round'})],
                     Path().move(400, 1000, line=1).line(1600, 1000).line(1600, 600).line(1000, 600).line(1000, 1100),
                     version=4), place2(1, 1, mtx=matrix()))
    # A square outline from (20, 20) to (80, 80) px that ends where it starts.
    closed = Path().rect(400, 400, 1600, 1600, fill1=None, line=1)
    for name, caps, no_close in (('close_joined', 'none', False), ('noclose_none', 'none', True),
                                 ('noclose_round', 'round', True)):
        line = (200, BLUE, caps, 'miter', {'no_close': no_close})
        f[name] = one_frame(define_shape(1, (0, 2000, 0, 2000), [], [line], closed, version=4),
                            place2(1, 1, mtx=matrix()))
    # A 20 degree wedge pointing right, its vertex at (70, 50.5) px, arms 60 px long: the miter reaches 28.8 px
    # past the vertex.
    spread = round(1200 * 0.17632698)
    wedge = Path().move(200, 1010 - spread, line=1).line(1400, 1010).line(200, 1010 + spread)
    for name, join, miter in (('join_miter2', 'miter', 2.0), ('join_miter3', 'miter', 3.0),
                              ('join_bevel', 'bevel', 3.0), ('join_round', 'round', 3.0)):
        line = (200, BLUE, 'none', join, miter)
        f[name] = one_frame(define_shape(1, (0, 2000, 0, 2000), [], [line], wedge, version=4),
                            place2(1, 1, mtx=matrix()))
    f.update(many_edges_fixtures())
    return f


def star_points():
    """3000 points in twips winding round the centre of a 400 px stage seven times at random distances."""
    import math
    import random
    rnd = random.Random(27)
    points = []
    for i in range(3000):
        angle = i * 7 * 2 * math.pi / 3000
        r = rnd.uniform(400, 3900)
        points.append((4000 + int(r * math.cos(angle)), 4000 + int(r * math.sin(angle))))
    return points


def many_edges_fixtures():
    """The star's outline as a shape of 3000 edges, fill 0 red and fill 1 blue, as even-odd (DefineShape3) and
    non-zero (DefineShape4) shapes; main() writes the outline beside them for Cairo."""
    points = star_points()
    star = Path().move(*points[0], fill0=1, fill1=2)
    for p in points[1:] + points[:1]:
        star.line(*p)
    f = {}
    for name, version, nonzero in (('many_edges_evenodd', 3, False), ('many_edges_nonzero', 4, True)):
        f[name] = movie([WHITE_BG, define_shape(1, (0, 8000, 0, 8000), [solid(RED), solid(BLUE)], [], star,
                                                version=version, nonzero=nonzero),
                         place2(1, 1, mtx=matrix()), show_frame()], width=400, height=400)
    return f


def bitmap_fill_fixtures():
    """A 2 x 2 bitmap (red, green / blue, yellow) at 20 px a pixel from (30, 30) px, filling the whole stage with
    each bitmap fill type, and painting a 20 px stroke along y = 50."""
    f = {}
    bmp = define_bits_lossless2(5, 2, 2, [[(255, 255, 0, 0), (255, 0, 255, 0)], [(255, 0, 0, 255), (255, 255, 255, 0)]])
    place = matrix(a=400.0, d=400.0, tx=600, ty=600)
    for kind in (0x40, 0x41, 0x42, 0x43):
        fill = bitmap_fill(5, place, kind=kind)
        f['bitmap_fill_%x' % kind] = one_frame(
            bmp, define_shape(1, (0, 2000, 0, 2000), [fill], [], Path().rect(0, 0, 2000, 2000)),
            place2(1, 1, mtx=matrix()))
    # A 100 x 100 bitmap of four coloured quarters shrunk to 10 x 10 px at (45, 45): the stage reaches 450 bitmap
    # pixels past its sides.
    quarters = [[(255, 255, 0, 0) if x < 50 and y < 50 else (255, 0, 255, 0) if y < 50 else
                 (255, 0, 0, 255) if x < 50 else (255, 255, 255, 0) for x in range(100)] for y in range(100)]
    for kind in (0x41, 0x43):
        fill = bitmap_fill(6, matrix(a=2.0, d=2.0, tx=900, ty=900), kind=kind)
        f['bitmap_small_%x' % kind] = one_frame(
            define_bits_lossless2(6, 100, 100, quarters),
            define_shape(1, (0, 2000, 0, 2000), [fill], [], Path().rect(0, 0, 2000, 2000)), place2(1, 1, mtx=matrix()))
    for kind in (0x42, 0x43):
        line = (400, BLUE, 'none', {'fill': bitmap_fill(5, place, kind=kind)})
        f['bitmap_line_%x' % kind] = one_frame(
            bmp, define_shape(1, (0, 2000, 0, 2000), [], [line], Path().move(0, 1000, line=1).line(2000, 1000),
                              version=4), place2(1, 1, mtx=matrix()))
    return f


def layer_blend_fixtures():
    """A red square with a half-alpha black square over its left half drawn in blend mode alpha or erase, inside a
    sprite placed with blend mode layer, directly or one sprite further down, or placed normally; and a group of two
    overlapping red squares (x 0-60 px and 40-100 px) at half alpha, as one layer or one by one."""
    f = {}
    red = square(1, RED, 0, 0, 2000, 2000)
    half = square(2, (0, 0, 0, 128), 0, 0, 1000, 2000)
    for name, mode in (('alpha', 11), ('erase', 12)):
        inside = define_sprite(10, [place2(1, 1, mtx=matrix()), place3(2, 2, mtx=matrix(), blend=mode), show_frame()])
        f['blend_' + name] = one_frame(red, half, inside, place3(1, 10, mtx=matrix(), blend=2))
        f['blend_%s_without_layer' % name] = one_frame(red, half, inside, place2(1, 10, mtx=matrix()))
        outer = define_sprite(11, [place2(1, 10, mtx=matrix()), show_frame()])
        f['blend_%s_in_grandparent' % name] = one_frame(red, half, inside, outer,
                                                        place3(1, 11, mtx=matrix(), blend=2))
    pair = define_sprite(10, [place2(1, 3, mtx=matrix()), place2(2, 4, mtx=matrix()), show_frame()])
    shapes = [square(3, RED, 0, 0, 1200, 2000), square(4, RED, 800, 0, 2000, 2000), pair]
    half_alpha = cxform_alpha(mult=[256, 256, 256, 128])
    f['group_alpha_layer'] = one_frame(*shapes, place3(1, 10, mtx=matrix(), blend=2, cx=half_alpha))
    f['group_alpha_normal'] = one_frame(*shapes, place2(1, 10, mtx=matrix(), cx=half_alpha))
    return f


def edit_text_fixtures():
    """Edit fields in a font whose glyphs are squares, at 20 px: 'A' 10 px wide and high on the baseline with an
    advance of 15 px, '*' 5 px with an advance of 10 px, ' ' an advance of 5 px; ascent 15 px, descent 5 px."""
    def box(size):
        return Path().move(0, -size, fill1=1).line(size, -size).line(size, 0).line(0, 0).line(0, -size)
    font = define_font2(1, [(ord(' '), Path(), 256), (ord('*'), box(256), 512), (ord('A'), box(512), 768)], 768, 256)
    fields = {
        'edit_left': ((200, 2000, 100, 2000), 'A A', (0, 100, 0, 0, 0), {}),
        'edit_right': ((0, 2000, 0, 2000), 'A', (1, 0, 100, 0, 0), {}),
        'edit_center': ((0, 2000, 0, 2000), 'A', (2, 100, 80, 0, 0), {}),
        'edit_leading': ((0, 2000, 0, 2000), 'A\rA', (0, 0, 0, 0, 100), {'multiline': True}),
        'edit_indent': ((0, 1240, 0, 2000), 'A A A\rA', (0, 0, 0, 200, 0), {'multiline': True, 'word_wrap': True}),
        'edit_justify': ((0, 1000, 0, 2000), 'A A A', (3, 0, 0, 0, 0), {'multiline': True, 'word_wrap': True}),
        'edit_password': ((0, 2000, 0, 2000), 'A A', (0, 0, 0, 0, 0), {'password': True}),
    }
    f = {}
    for name, (bounds, text, layout, flags) in fields.items():
        f[name] = one_frame(font, define_edit_text(2, bounds, text, font_id=1, height=400, color=(0, 0, 0, 255),
                                                   layout=layout, outlines=True, **flags), place2(1, 2, mtx=matrix()))
    return f


def payload_fixtures():
    """Bitmap payloads made by Pillow: PNG and GIF with transparency, and a flat JPEG."""
    import io
    from PIL import Image
    f = {}
    png = Image.new('RGBA', (2, 2))
    png.putdata([(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (0, 0, 0, 0)])
    buf = io.BytesIO()
    png.save(buf, 'PNG')
    gif = Image.new('P', (2, 2))
    gif.putpalette([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9] + [0] * (256 * 3 - 12))
    gif.putdata([0, 1, 2, 3])
    gbuf = io.BytesIO()
    gif.save(gbuf, 'GIF', transparency=3)
    jpeg = Image.new('RGB', (16, 16), (40, 120, 200))
    jbuf = io.BytesIO()
    jpeg.save(jbuf, 'JPEG', quality=95)
    for name, data in (('payload_png', buf.getvalue()), ('payload_gif', gbuf.getvalue()),
                       ('payload_jpeg', jbuf.getvalue())):
        size = 16 if name == 'payload_jpeg' else 2
        fill = bitmap_fill(5, matrix(a=2000.0 / size, d=2000.0 / size), kind=0x43)
        f[name] = one_frame(define_bits_jpeg2(5, data),
                            define_shape(1, (0, 2000, 0, 2000), [fill], [], Path().rect(0, 0, 2000, 2000)),
                            place2(1, 1, mtx=matrix()))
    return f


def glyph_fixture():
    """DefineFont2 with one glyph, a square of the lower-left quarter of the EM square above the baseline, drawn
    by DefineText2 at 40 px from (20 px, 70 px)."""
    glyph = Path().move(0, -512, fill1=1).line(512, -512).line(512, 0).line(0, 0).line(0, -512)
    shape = bytes([0x10]) + glyph.encode(1, 0)
    offsets = struct.pack('<HH', 4, 4 + len(shape))
    font = struct.pack('<HBBB', 7, 0x00, 0, 1) + b'A' + struct.pack('<H', 1) + offsets + shape + bytes([ord('A')])
    text = struct.pack('<H', 8) + rect(0, 2000, 0, 2000) + matrix() + bytes([1, 16])
    text += bytes([0x8F]) + struct.pack('<H', 7) + bytes([0, 128, 0, 255]) + struct.pack('<hhH', 400, 1400, 800)
    text += bytes([1]) + Bits().ub(0, 1).sb(800, 16).bytes() + b'\x00'
    return one_frame(tag(48, font), tag(33, text), place2(1, 8, mtx=matrix()))


def curve_fixture():
    """A filled quadratic curve shape and a stroked one, for ImageMagick's antialiased drawing as the oracle."""
    p = Path().move(400, 1600, fill1=1).curve(1000, 0, 1600, 1600).line(400, 1600)
    s = Path().move(200, 300, line=1).curve(1000, 1900, 1800, 300)
    return one_frame(define_shape(1, (0, 2000, 0, 2000), [solid((0, 0, 0, 255))], [], p),
                     define_shape(2, (0, 2000, 0, 2000), [], [(100, (0, 0, 255, 255))], s),
                     place2(1, 1, mtx=matrix()), place2(2, 2, mtx=matrix()))


def flv_video_packets(flv):
    """The video payloads of an FLV file, without their codec byte."""
    pos = struct.unpack('>I', flv[5:9])[0] + 4
    packets = []
    while pos + 11 <= len(flv):
        kind = flv[pos]
        size = int.from_bytes(flv[pos + 1:pos + 4], 'big')
        data = flv[pos + 11:pos + 11 + size]
        if kind == 9 and data:
            packets.append(data[1:])
        pos += 11 + size + 4
    return packets


def video_fixtures(out):
    """Movies of ffmpeg-encoded Sorenson H.263 and Screen Video packets, with ffmpeg's own decode beside them."""
    import shutil
    import subprocess
    if not shutil.which('ffmpeg'):
        return
    for name, encoder, codec in (('video_h263', 'flv1', 2), ('video_screen', 'flashsv', 3)):
        flv = os.path.join(out, name + '.flv')
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10',
                        '-frames:v', '4', '-c:v', encoder, '-g', '2', '-f', 'flv', flv], check=True)
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-i', flv, '-f', 'rawvideo', '-pix_fmt', 'rgb24',
                        os.path.join(out, name + '.rgb')], check=True)
        with open(flv, 'rb') as fh:
            packets = flv_video_packets(fh.read())
        stream = tag(60, struct.pack('<HHHHBB', 1, len(packets), 64, 48, 0, codec))
        frames = []
        for i, p in enumerate(packets):
            frames.append(tag(61, struct.pack('<HH', 1, i) + p))
            frames.append(place2(1, 1 if i == 0 else None, mtx=matrix() if i == 0 else None, ratio=i, move=i > 0))
            frames.append(show_frame())
        with open(os.path.join(out, name + '.swf'), 'wb') as fh:
            fh.write(movie([WHITE_BG, stream] + frames, width=64, height=48, rate=10))
        # The same frames inside a sprite, as authoring tools put a clip's video: a root of one frame places it.
        with open(os.path.join(out, name + '_sprite.swf'), 'wb') as fh:
            fh.write(movie([WHITE_BG, stream, define_sprite(2, frames), place2(1, 2, mtx=matrix()), show_frame()],
                           width=64, height=48, rate=10))


def main():
    write_movies(sys.argv[1], fixtures())
    with open(os.path.join(sys.argv[1], 'many_edges_outline.txt'), 'w') as fh:
        fh.write(' '.join('%g,%g' % (x / 20, y / 20) for x, y in star_points()))
    video_fixtures(sys.argv[1])


if __name__ == '__main__':
    main()
