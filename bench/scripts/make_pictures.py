# Writes the 4000 x 3000 benchmark pictures (and a 6000 x 4000 JPEG) into the folder given as the argument:
# smooth gradients with noise, neither flat nor random, like a photograph. Files that exist are kept.
import os
import sys

from PIL import Image, ImageFilter


def photo(w, h):
    small = Image.effect_noise((w // 16, h // 16), 64).convert('RGB')
    big = small.resize((w, h), Image.BICUBIC)
    return Image.merge('RGB', (big.getchannel(0), Image.linear_gradient('L').resize((w, h)),
                               big.getchannel(2).filter(ImageFilter.DETAIL)))


folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def path(name):
    return os.path.join(folder, name)


def missing(*names):
    return any(not os.path.exists(path(n)) for n in names)


if missing('photo.jpg'):
    photo(6000, 4000).save(path('photo.jpg'), quality=90)
if missing('photo.png', 'photo-rgba.png', 'photo.gif', 'photo.bmp', 'photo.tga', 'photo.ppm'):
    p = photo(4000, 3000)
    p.save(path('photo.png'), compress_level=6)
    rgba = p.copy()
    rgba.putalpha(Image.linear_gradient('L').rotate(90).resize(p.size))
    rgba.save(path('photo-rgba.png'), compress_level=6)
    p.quantize(256, dither=Image.Dither.NONE).save(path('photo.gif'))
    p.save(path('photo.bmp'))
    p.save(path('photo.tga'), compression=None)
    p.save(path('photo.ppm'))
if missing('tiny.ppm'):
    photo(32, 32).save(path('tiny.ppm'))
