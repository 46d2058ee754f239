"""Writes the browser test's source pictures into the folder given as the
first argument, with Pillow (Debian's python3-pil, /usr/bin/python3):
the same scene, grey and colour, in every format the page reads, a large
JPEG for the time of a fitted open, a large grey PNG for the slider, a
photo-like picture for the screenshots, a JPEG stored sideways with its
EXIF orientation, and a GIF of three frames. Prints the names it wrote."""
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter

out = Path(sys.argv[1])


def scene(width, height):
    """Gradients, shapes and a little noise: every dither has work to do."""
    base = Image.linear_gradient("L").resize((width, height))
    red = Image.radial_gradient("L").resize((width, height))
    noise = Image.effect_noise((width, height), 40)
    blue = Image.blend(base.transpose(Image.Transpose.FLIP_LEFT_RIGHT), noise, 0.3)
    picture = Image.merge("RGB", (red, base, blue))
    draw = ImageDraw.Draw(picture)
    draw.ellipse((width // 5, height // 6, width * 3 // 5, height * 5 // 6), fill=(250, 220, 40))
    draw.rectangle((width * 2 // 3, height // 4, width - 4, height // 2), fill=(20, 30, 90))
    return picture


written = []


def save(image, name, **options):
    image.save(out / name, **options)
    written.append(name)


colour = scene(150, 100)
grey = colour.convert("L")
save(grey, "grey.png")
save(colour.convert("P", palette=Image.Palette.ADAPTIVE, colors=16), "palette.png")
alpha = colour.convert("RGBA")
alpha.putalpha(Image.linear_gradient("L").rotate(90).resize((150, 100)))
save(alpha, "alpha.png")
save(colour, "colour.jpg", quality=90)
save(colour.convert("P", palette=Image.Palette.ADAPTIVE, colors=64), "colour.gif")
save(colour, "colour.bmp")
save(grey, "grey.pgm")
save(colour, "colour.ppm")
save(colour, "colour.webp", lossless=True)
# A phone's photo: stored sideways, its EXIF orientation 6 says to turn it
# a quarter clockwise.
exif = Image.Exif()
exif[0x0112] = 6
save(scene(100, 150), "turned.jpg", quality=90, exif=exif.tobytes())
# An animation of three frames, each a smaller part of the screen over the
# last (GIF's disposal and placement at work).
frames = [scene(120, 80).convert("P", palette=Image.Palette.ADAPTIVE, colors=32)]
for step in (1, 2):
    frame = frames[0].copy()
    ImageDraw.Draw(frame).rectangle((step * 20, step * 10, 60 + step * 20, 40 + step * 10), fill=step * 9)
    frames.append(frame)
frames[0].save(out / "frames.gif", save_all=True, append_images=frames[1:], duration=[100, 200, 300],
               loop=0, optimize=False)
written.append("frames.gif")
# The slider's picture and the large photo, for the figures.
save(scene(1000, 1000).convert("L"), "large-grey.png")
save(scene(4000, 3000).filter(ImageFilter.GaussianBlur(2)), "large.jpg", quality=90)
# What the screenshots show: a soft scene, as a photo is.
save(scene(640, 480).filter(ImageFilter.GaussianBlur(3)), "photo.jpg", quality=88)
print("\n".join(written))
