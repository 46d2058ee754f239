#!/usr/bin/python3
"""pixconvert against Pillow, the peer that defines its answers.

    pixconvert_oracle_test.py PIXCONVERT CONVERT_PROBE

Pictures are made here with Pillow (generated gradients and noise at
several sizes, and a few real-looking ones), then:
  decode           the decoded samples (convert_probe) equal Pillow's, for
                   PNG (grey of every depth, palette, alpha, 16-bit,
                   interlaced), GIF, BMP and PNM
  grey             the grey step equals a grey picture's own grey, and for a
                   colour one the grey Pillow's convert('1') takes,
                   (R*299 + G*587 + B*114) / 1000 truncated
  threshold        pixconvert --dither threshold equals Pillow's point()
                   threshold of that grey (convert('1', dither=NONE) at 128)
  floyd-steinberg  pixconvert's default equals Pillow's convert('1') of the
                   picture as RGB (as L for a grey one)
  turn             the EXIF orientation of PNGs and JPEGs as Pillow's
                   ImageOps.exif_transpose, the rotation as its transpose
  frames           a GIF's frame N (ConvertOptions::frame) as Pillow's
                   ImageSequence gives it; one past the last refused
  palette          convert_planes with black-white-red and -yellow equals
                   Pillow's quantize against white, black and the colour
                   (Floyd-Steinberg, and none for threshold)
  bounds           small files declaring huge pictures, and a real 16384 x
                   16384 PNG, refused or converted within 64 MB
  bad input        truncated, corrupt, oversized and bomb files: the message,
                   status 1, the destination untouched
Each group prints how many cases agreed. Exit 77 (skipped) without Pillow.
"""
import io
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

try:
    from PIL import Image
except ImportError:
    print("<CTestLabel>skipped: no Pillow for /usr/bin/python3 (apt-get install python3-pil)</CTestLabel>")
    sys.exit(77)

sys.dont_write_bytecode = True  # nothing written into the source tree
from oracle_tally import agree, finish  # noqa: E402

PIXCONVERT, PROBE = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="pixconvert_oracle_")


def save(name, image, **params):
    path = os.path.join(WORK, name)
    image.save(path, **params)
    return path


def write(name, data):
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def run(args):
    return subprocess.run([PIXCONVERT] + args, cwd=WORK, capture_output=True)


# Generated pictures: noise and gradients in L, RGB and RGBA.
def noise(mode, w, h, seed):
    rng = random.Random(seed)
    bands = len(mode)
    return Image.frombytes(mode, (w, h), bytes(rng.randrange(256) for _ in range(w * h * bands)))


def gradient(mode, w, h):
    g = Image.linear_gradient("L").resize((w, h))
    if mode == "L":
        return g
    r = g.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    b = g.rotate(90).resize((w, h))
    rgb = Image.merge("RGB", (r, g, b))
    return rgb if mode == "RGB" else Image.merge("RGBA", (r, g, b, g))


def photo(w, h):
    """Something like a picture: ellipses and lines in colour, then blurred."""
    from PIL import ImageDraw, ImageFilter
    im = Image.new("RGB", (w, h), (200, 220, 255))
    d = ImageDraw.Draw(im)
    rng = random.Random(w * 31 + h)
    for _ in range(12):
        x0, y0 = rng.randrange(w), rng.randrange(h)
        d.ellipse([x0, y0, x0 + rng.randrange(1, w), y0 + rng.randrange(1, h)],
                  fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    return im.filter(ImageFilter.GaussianBlur(2))


SIZES = [(1, 1), (7, 3), (8, 8), (33, 17), (64, 64), (257, 129)]


def sources():
    """(name, Pillow image) pairs, every mode at every size."""
    out = []
    for (w, h) in SIZES:
        for mode in ("L", "RGB"):
            out.append((f"noise-{mode}-{w}x{h}", noise(mode, w, h, w * h)))
            out.append((f"gradient-{mode}-{w}x{h}", gradient(mode, w, h)))
    for (w, h) in [(320, 240), (640, 480)]:
        out.append((f"photo-{w}x{h}", photo(w, h)))
    return out


def wbmp_body(data):
    """The pixel bytes of a WBMP type 0: after 00 00 and two multi-byte integers."""
    at = 2
    for _ in range(2):
        while data[at] & 0x80:
            at += 1
        at += 1
    return data[at:]


def convert_to_wbmp(src, options):
    dest = os.path.join(WORK, "out.wbmp")
    if os.path.exists(dest):
        os.remove(dest)
    result = run([src, "out.wbmp"] + options)
    if result.returncode != 0:
        return None, result.stderr.decode(errors="replace")
    with open(dest, "rb") as f:
        return wbmp_body(f.read()), ""


def probe(path, grey=False):
    args = [PROBE] + (["--grey"] if grey else []) + [path]
    result = subprocess.run(args, capture_output=True)
    if result.returncode != 0:
        return None
    head, _, body = result.stdout.partition(b"\n")
    w, h, c = (int(v) for v in head.split())
    return w, h, c, body


# ---------------------------------------------------------------------------
# decode: every sample as Pillow decodes it

def pillow_samples(path, channels):
    im = Image.open(path)
    im.load()
    if im.mode in ("I;16", "I;16B", "I"):
        # 16-bit grey: Pillow reads the samples whole, then its convert('L')
        # clips them at 255 (a 16-bit photograph turns white). The decoders
        # take the high byte, as Pillow takes it of every 16-bit colour sample.
        return bytes(v >> 8 for v in im.getdata())
    mode = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}[channels]
    if im.mode == "P" and "transparency" in im.info and channels in (2, 4):
        im = im.convert("RGBA").convert(mode)
    elif im.mode in ("L", "1") and "transparency" in im.info and channels == 2:
        im = im.convert("LA")
    else:
        im = im.convert(mode)
    return im.tobytes()


def without_hidden_colour(samples, c):
    out = bytearray(samples)
    for i in range(0, len(out), c):
        if out[i + c - 1] == 0:
            out[i:i + c - 1] = bytes(c - 1)
    return bytes(out)


def decode_case(name, path):
    got = probe(path)
    if got is None:
        agree("decode", name, False, "the decoder refused it")
        return
    w, h, c, body = got
    expected = pillow_samples(path, c)
    if c in (2, 4):
        # A pixel of alpha 0 is the background whatever its colour: the
        # decoders may leave any colour there.
        body, expected = without_hidden_colour(body, c), without_hidden_colour(expected, c)
    same = Image.open(path).size == (w, h) and body == expected
    differing = sum(1 for a, b in zip(body, expected) if a != b)
    agree("decode", name, same, f"{w}x{h}x{c}, {differing} samples differ")


def decode_cases():
    rng = random.Random(7)
    base = noise("RGB", 37, 23, 5)
    grey = noise("L", 37, 23, 6)
    # PNG: every grey depth (written by hand: Pillow writes 1, 8 and 16), palette,
    # alpha, 16-bit, interlaced.
    for depth in (1, 2, 4, 8, 16):
        decode_case(f"png-grey-{depth}bit", write(f"g{depth}.png", png_bytes(37, 23, 0, depth, rng)))
        decode_case(f"png-grey-{depth}bit-interlaced", write(f"g{depth}i.png", png_bytes(37, 23, 0, depth, rng, interlace=True)))
    for colour, depth in ((2, 8), (2, 16), (4, 8), (4, 16), (6, 8), (6, 16), (3, 1), (3, 2), (3, 4), (3, 8)):
        decode_case(f"png-colour{colour}-{depth}bit", write(f"c{colour}-{depth}.png", png_bytes(37, 23, colour, depth, rng)))
        decode_case(f"png-colour{colour}-{depth}bit-interlaced", write(f"c{colour}-{depth}i.png", png_bytes(37, 23, colour, depth, rng, interlace=True)))
    decode_case("png-rgba", save("rgba.png", noise("RGBA", 37, 23, 8)))
    decode_case("png-palette-transparent", save("pt.png", base.quantize(16), transparency=3))
    decode_case("png-grey-transparent", save("gt.png", grey, transparency=200))
    decode_case("gif", save("a.gif", base.quantize(64)))
    decode_case("gif-transparent", save("t.gif", base.quantize(64), transparency=5))
    decode_case("gif-grey", save("g.gif", grey))
    decode_case("bmp-24bit", save("a.bmp", base))
    decode_case("bmp-8bit", save("p.bmp", base.quantize(200)))
    decode_case("bmp-grey", save("g.bmp", grey))
    decode_case("bmp-1bit", save("b.bmp", grey.convert("1")))
    # 100 x 100 pixels need 10,100 bytes; this unpacks to 64 MiB, and
    # what follows the pixels is left unread, as Pillow leaves it.
    bomb_rows = zlib.compress(bytes(64 << 20), 9)
    decode_case("png-bomb", write("bomb.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100, 100, 8, 0, 0, 0, 0))
                                  + png_chunk(b"IDAT", bomb_rows) + png_chunk(b"IEND", b"")))
    decode_case("ppm-raw", save("a.ppm", base))
    decode_case("pgm-raw", save("a.pgm", grey))
    decode_case("pbm-raw", save("a.pbm", grey.convert("1")))
    # Plain PNM, written here (Pillow reads P1 to P3).
    decode_case("pbm-plain", write("p1.pbm", b"P1\n# c\n5 3\n10110\n0 1 0 0 1\n11111\n"))
    decode_case("pgm-plain", write("p2.pgm", b"P2\n3 2\n255\n0 17 255\n128 64 1\n"))
    decode_case("ppm-plain", write("p3.ppm", b"P3\n2 2\n255\n255 0 0 0 255 0\n0 0 255 9 99 199\n"))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_bytes(w, h, colour, depth, rng, interlace=False):
    """A PNG of random samples, any colour type and depth, by hand."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    chunk = png_chunk

    def raw_rows(pw, ph):
        rows = b""
        for _ in range(ph):
            bits = pw * channels * depth
            rows += b"\0" + bytes(rng.randrange(256) for _ in range((bits + 7) // 8))
        return rows

    if colour == 3:
        # Indices stay within the palette.
        maximum = (1 << depth) - 1
        def raw_rows(pw, ph):  # noqa: F811
            rows = b""
            for _ in range(ph):
                values = [rng.randrange(maximum + 1) for _ in range(pw)]
                bits = "".join(format(v, f"0{depth}b") for v in values)
                bits += "0" * (-len(bits) % 8)
                rows += b"\0" + bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
            return rows
    if interlace:
        data = b""
        passes = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
        for (x0, y0, dx, dy) in passes:
            pw = (w - x0 + dx - 1) // dx if w > x0 else 0
            ph = (h - y0 + dy - 1) // dy if h > y0 else 0
            if pw and ph:
                data += raw_rows(pw, ph)
    else:
        data = raw_rows(w, h)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 1 if interlace else 0))
    if colour == 3:
        out += chunk(b"PLTE", bytes(rng.randrange(256) for _ in range(3 * (1 << depth))))
    return out + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")


# ---------------------------------------------------------------------------
# grey, threshold, floyd-steinberg

def one_bit_grey(im):
    """The grey pixconvert makes one bit of: a grey picture's own, or the
    grey Pillow's convert('1') takes of a colour one, (R*299 + G*587 +
    B*114) / 1000 truncated (its convert('L') rounds another way)."""
    if im.mode == "L":
        return im
    rgb = im.convert("RGB").tobytes()
    return Image.frombytes("L", im.size, bytes(
        (rgb[i] * 299 + rgb[i + 1] * 587 + rgb[i + 2] * 114) // 1000 for i in range(0, len(rgb), 3)))


def one_bit_cases():
    for name, im in sources():
        src = save(name + ".png", im)
        grey_im = one_bit_grey(im)
        got = probe(src, grey=True)
        agree("grey", name, got is not None and got[3] == grey_im.tobytes(), "grey differs")
        # The grey above is Pillow's own: at 128 it thresholds as Pillow does.
        reference = grey_im.point(lambda v: 255 if v >= 128 else 0).convert("1", dither=Image.Dither.NONE)
        agree("grey", name + " at 128 is Pillow's convert('1', dither=NONE)",
              reference.tobytes() == im.convert("1", dither=Image.Dither.NONE).tobytes(), "grey differs from Pillow's")
        for n in (1, 64, 128, 200, 255):
            body, err = convert_to_wbmp(src, ["--dither", "threshold", "--threshold", str(n)])
            if n == 128:
                expected = im.convert("1", dither=Image.Dither.NONE).tobytes()
            else:
                expected = grey_im.point(lambda v: 255 if v >= n else 0).convert("1", dither=Image.Dither.NONE).tobytes()
            agree("threshold", f"{name} N={n}", body == expected, err or "bits differ")
        body, err = convert_to_wbmp(src, [])
        agree("floyd-steinberg", name, body == Image.open(src).convert("RGB" if im.mode != "L" else "L").convert("1").tobytes(),
              err or "bits differ")
        # Atkinson and Bayer of a colour picture are those of its grey.
        if im.mode == "RGB":
            grey_src = save(name + "-grey.png", grey_im)
            for dither in ("atkinson", "bayer"):
                body, err = convert_to_wbmp(src, ["--dither", dither])
                grey_body, _ = convert_to_wbmp(grey_src, ["--dither", dither])
                agree(dither, name + " as its grey", body is not None and body == grey_body, err or "bits differ")
    # Unscaled on a wider or higher canvas: Pillow's convert('1') of the
    # picture pasted on the background, the margins part of the diffusion.
    for mode in ("L", "RGB"):
        im = noise(mode, 33, 17, 7)
        src = save(f"canvas-{mode}.png", im)
        for canvas, at in (((41, 17), (4, 0)), ((33, 26), (0, 4))):
            for background in ("white", "black"):
                sheet = Image.new(mode, canvas, "white" if background == "white" else "black")
                sheet.paste(im, at)
                body, err = convert_to_wbmp(src, ["--canvas", f"{canvas[0]}x{canvas[1]}", "--background", background])
                agree("floyd-steinberg", f"{mode} 33x17 on a {background} canvas of {canvas[0]}x{canvas[1]}",
                      body == sheet.convert("1").tobytes(), err or "bits differ")


# ---------------------------------------------------------------------------
# turn: EXIF orientation as ImageOps.exif_transpose, rotation as transpose

def probe_convert(path, options):
    """The library's whole conversion (convert_probe --convert) as a Pillow
    image of mode 1, or the message."""
    result = subprocess.run([PROBE, "--convert"] + options + [path], capture_output=True)
    if result.returncode != 0:
        return None, result.stderr.decode(errors="replace")
    return Image.open(io.BytesIO(result.stdout)), ""


def exif_block(orientation, big_endian):
    """APP1's and eXIf's contents: "Exif\0\0", a TIFF block whose IFD0 has
    the orientation alone (SHORT, one value), in either byte order."""
    if big_endian:
        return b"Exif\0\0MM\0*" + struct.pack(">IHHHIHHI", 8, 1, 0x0112, 3, 1, orientation, 0, 0)
    return b"Exif\0\0II*\0" + struct.pack("<IHHHIHHI", 8, 1, 0x0112, 3, 1, orientation, 0, 0)


CLOCKWISE = {90: Image.Transpose.ROTATE_270, 180: Image.Transpose.ROTATE_180, 270: Image.Transpose.ROTATE_90}


def same(name, group, got, err, expected):
    ok = got is not None and got.size == expected.size and got.convert("1").tobytes() == expected.convert("1").tobytes()
    agree(group, name, ok, err or f"{got.size if got else None} against {expected.size}: bits differ")


def turn_cases():
    from PIL import ImageOps
    # 37 x 23: every turn gives another picture.
    picture = photo(37, 23)
    # Blocks of 8 x 8, black or white, aligned to JPEG's blocks: every JPEG
    # decoder gives values near 0 and 255, which threshold alike.
    rng = random.Random(11)
    blocks = Image.new("L", (40, 24))
    for by in range(3):
        for bx in range(5):
            blocks.paste(rng.choice((0, 255)), (8 * bx, 8 * by, 8 * bx + 8, 8 * by + 8))
    for orientation in range(1, 9):
        for big_endian in (False, True):
            order = "MM" if big_endian else "II"
            exif = exif_block(orientation, big_endian)
            src = save(f"o{orientation}{order}.png", picture, exif=exif)
            upright = ImageOps.exif_transpose(Image.open(src)).convert("RGB")
            got, err = probe_convert(src, [])
            same(f"PNG eXIf {orientation} {order}", "turn", got, err, upright.convert("1"))
            jpg = save(f"o{orientation}{order}.jpg", blocks, exif=exif, quality=95)
            got, err = probe_convert(jpg, ["--dither", "threshold"])
            same(f"JPEG APP1 {orientation} {order}", "turn", got, err,
                 ImageOps.exif_transpose(Image.open(jpg)).convert("1", dither=Image.Dither.NONE))
        got, err = probe_convert(src, ["--ignore-orientation"])
        same(f"PNG eXIf {orientation} ignored", "turn", got, err, Image.open(src).convert("RGB").convert("1"))
        for degrees, method in CLOCKWISE.items():
            # The rotation comes after the orientation.
            got, err = probe_convert(src, ["--rotate", str(degrees)])
            same(f"PNG eXIf {orientation} then {degrees} clockwise", "turn", got, err,
                 upright.transpose(method).convert("1"))
        # Scaled and turned: the scaled block is turned, which gives the
        # pixels of scaling the turned source (threshold, pixel by pixel).
        swapped = orientation >= 5
        got, err = probe_convert(src, ["--fit", "20x9", "--dither", "threshold"])
        unturned, err2 = probe_convert(src, ["--ignore-orientation", "--fit", "9x20" if swapped else "20x9",
                                             "--dither", "threshold"])
        if unturned is None:
            agree("turn", f"PNG eXIf {orientation} fitted", False, err2)
            continue
        unturned = unturned.convert("L")
        unturned.getexif()[0x0112] = orientation
        same(f"PNG eXIf {orientation} fitted", "turn", got, err, ImageOps.exif_transpose(unturned))


# ---------------------------------------------------------------------------
# bad input: message, status 1, destination untouched

def bad_input_cases():
    good = io.BytesIO()
    noise("RGB", 40, 30, 1).save(good, "PNG")
    png = good.getvalue()
    jpeg = io.BytesIO()
    noise("RGB", 40, 30, 2).save(jpeg, "JPEG")
    gif = io.BytesIO()
    noise("RGB", 40, 30, 3).quantize(16).save(gif, "GIF")
    bmp = io.BytesIO()
    noise("RGB", 40, 30, 4).save(bmp, "BMP")
    ppm = io.BytesIO()
    noise("RGB", 40, 30, 5).save(ppm, "PPM")

    def png_of(w, h, idat):
        chunk = png_chunk
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", idat) + chunk(b"IEND", b""))

    bad_crc = bytearray(png)
    bad_crc[-13] ^= 0x01  # the IDAT CRC's last byte (IEND is the last 12)
    huge = png_of(100000, 100000, zlib.compress(b"\0" * 100))
    bad_zlib = png_of(10, 10, b"\x78\x9d\x01\x02")
    rows = [
        # name, bytes, message after "pixconvert: NAME: "
        ("cut.png", png[:812], "cut short after 812 bytes"),
        ("cut-header.png", png[:20], "cut short after 20 bytes"),
        ("cut.jpg", jpeg.getvalue()[:len(jpeg.getvalue()) // 2], f"cut short after {len(jpeg.getvalue()) // 2} bytes"),
        ("cut.gif", gif.getvalue()[:200], "cut short after 200 bytes"),
        ("cut.bmp", bmp.getvalue()[:1000], "cut short after 1000 bytes"),
        ("cut.ppm", ppm.getvalue()[:1000], "cut short after 1000 bytes"),
        ("crc.png", bytes(bad_crc), "not a sound PNG: bad chunk CRC"),
        ("zlib.png", bad_zlib, "not a sound PNG: bad zlib data"),
        ("huge.png", huge, "100000 x 100000 pixels, more than the 16384 x 16384 a source may have"),
        ("logo.png", b"<svg></svg>\n", "not a PNG, JPEG, GIF, BMP, netpbm, WBMP, XBM or text picture"),
        ("empty.png", b"", "is empty"),
        # the program may add its advice after the library's words
        ("photo.jpg", None, "4000 x 3000 pixels, more than 1000 x 1000"),
    ]
    for name, data, message in rows:
        if data is None:
            im = Image.new("RGB", (4000, 3000), (120, 130, 140))
            im.save(os.path.join(WORK, name), quality=50)
        else:
            write(name, data)
        write("dest.wbmp", b"before")
        result = run([name, "dest.wbmp"])
        err = result.stderr.decode(errors="replace")
        with open(os.path.join(WORK, "dest.wbmp"), "rb") as f:
            untouched = f.read() == b"before"
        expected = f"pixconvert: {name}: {message}"
        advice = err[len(expected):] if name == "photo.jpg" and err.startswith(expected + "; ") else "\n"
        agree("bad input", name, result.returncode == 1 and err == expected + advice and untouched,
              f"status {result.returncode}, stderr {err!r}, untouched {untouched}")


# ---------------------------------------------------------------------------
# frames: a GIF's frame N as Pillow's ImageSequence gives it

def frame_cases():
    from PIL import ImageSequence
    base = photo(48, 32)
    # Frames of other sizes and places (Pillow writes the changed rectangle
    # of each), with both disposals and a transparent colour.
    frames = [base.rotate(angle).quantize(32) for angle in (0, 90, 180, 270)]
    frames.append(Image.new("RGB", (48, 32), (255, 255, 255)).quantize(2))
    for disposal in (1, 2):
        name = f"anim-disposal{disposal}.gif"
        src = save(name, frames[0], save_all=True, append_images=frames[1:], duration=[50, 60, 70, 80, 90],
                   disposal=disposal, transparency=0)
        # Transparent pixels become the background (white) first.
        expected = [Image.alpha_composite(Image.new("RGBA", f.size, "white"), f.convert("RGBA")).convert("RGB").convert("1")
                    for f in ImageSequence.Iterator(Image.open(src))]
        for n, frame in enumerate(expected, 1):
            got, err = probe_convert(src, ["--frame", str(n)])
            same(f"{name} frame {n}", "frames", got, err, frame)
        got, err = probe_convert(src, ["--frame", str(len(expected) + 1)])
        agree("frames", f"{name} frame {len(expected) + 1}", got is None and err == f"no frame {len(expected) + 1}: the GIF holds {len(expected)}\n", err)


# ---------------------------------------------------------------------------
# palette: three colours as Pillow's quantize against white, black, colour

def probe_planes(path, options):
    """The two planes of convert_probe --convert --palette as bytes of one
    index a pixel (0 white, 1 black, 2 the colour), or the message."""
    result = subprocess.run([PROBE, "--convert"] + options + [path], capture_output=True)
    if result.returncode != 0:
        return None, result.stderr.decode(errors="replace")
    data = result.stdout
    planes = []
    for _ in range(2):
        magic, w, h, rest = data.split(maxsplit=3)
        w, h = int(w), int(h)
        size = (w + 7) // 8 * h
        planes.append(Image.frombytes("1", (w, h), rest[:size], "raw", "1;I"))
        data = rest[size:]
    black, colour = (p.tobytes("raw", "L") for p in (plane.convert("L") for plane in planes))
    if any(b == 0 and c == 0 for b, c in zip(black, colour)):
        return None, "a pixel set in both planes"
    return bytes(1 if b == 0 else 2 if c == 0 else 0 for b, c in zip(black, colour)), ""


def palette_cases():
    colours = {"black-white-red": (255, 0, 0), "black-white-yellow": (255, 255, 0)}
    pictures = [("photo-320x240", photo(320, 240)), ("gradient-RGB-257x129", gradient("RGB", 257, 129)),
                ("noise-RGB-64x64", noise("RGB", 64, 64, 3)), ("gradient-L-64x64", gradient("L", 64, 64))]
    for name, im in pictures:
        src = save(f"palette-{name}.png", im)
        for palette, colour in colours.items():
            p = Image.new("P", (1, 1))
            p.putpalette([255, 255, 255, 0, 0, 0] + list(colour))
            for dither, method in (("floyd-steinberg", Image.Dither.FLOYDSTEINBERG), ("threshold", Image.Dither.NONE)):
                expected = Image.open(src).convert("RGB").quantize(palette=p, dither=method).tobytes()
                got, err = probe_planes(src, ["--palette", palette, "--dither", dither])
                agree("palette", f"{name} {palette} {dither}", got == expected,
                      err or f"{sum(1 for a, b in zip(got, expected) if a != b)} pixels differ")


# ---------------------------------------------------------------------------
# bounds: small files declaring huge pictures, refused or converted within
# 64 MB (peak resident memory of the run, from the kernel)

def peak_run(args):
    """Runs pixconvert under /usr/bin/time, which starts it from a small
    process (a child of this interpreter would carry its high-water mark);
    its status, standard error and peak resident KiB."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "time.out", PIXCONVERT] + args,
                            cwd=WORK, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    with open(os.path.join(WORK, "time.out")) as f:
        peak = int(f.read().split()[-1])
    return result.returncode, result.stderr.decode(errors="replace"), peak


def jpeg_declaring(w, h, progressive):
    """A JPEG of 8 x 8 pixels whose frame header says w x h."""
    out = io.BytesIO()
    noise("L", 8, 8, 9).save(out, "JPEG", quality=20, progressive=progressive)
    data = bytearray(out.getvalue())
    sof = data.find(b"\xff\xc2" if progressive else b"\xff\xc0")
    data[sof + 5:sof + 9] = struct.pack(">HH", h, w)
    return bytes(data)


def gif_of(screen_w, screen_h, frames):
    """A GIF of `frames` frames of 1 x 1 pixel on a screen of the sides given."""
    frame = b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) + b"\x00" + b"\x02\x02\x44\x01\x00"
    return (b"GIF89a" + struct.pack("<HH", screen_w, screen_h) + b"\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff"
            + frame * frames + b"\x3b")


def png_16384_rgba16():
    """A real 16384 x 16384 RGBA PNG of 16-bit samples, written row by row:
    a gradient row, then rows equal to the one above (filter Up), each
    compressed alone after a full flush so that one row's bytes serve all."""
    w = h = 16384
    first = b"\0" + b"".join(struct.pack(">HHHH", (x * 4) & 0xFFFF, (x * 7) & 0xFFFF, 0x8000, 0xFFFF) for x in range(w))
    up = b"\2" + bytes(8 * w)
    head = zlib.compressobj(1, zlib.DEFLATED, -15)
    body = head.compress(first) + head.flush(zlib.Z_FULL_FLUSH)
    again = zlib.compressobj(1, zlib.DEFLATED, -15)
    repeat = again.compress(up) + again.flush(zlib.Z_FULL_FLUSH)
    adler = zlib.adler32(first)
    for _ in range(h - 1):
        adler = zlib.adler32(up, adler)
    end = zlib.compressobj(1, zlib.DEFLATED, -15)
    stream = b"\x78\x01" + body + repeat * (h - 1) + end.flush() + struct.pack(">I", adler)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 6, 0, 0, 0))
            + png_chunk(b"IDAT", stream) + png_chunk(b"IEND", b""))


def bounds_cases():
    many_scans = bytearray(jpeg_declaring(1000, 1000, True))
    scan = many_scans.find(b"\xff\xda")
    length = struct.unpack(">H", many_scans[scan + 2:scan + 4])[0]
    many_scans[-2:-2] = bytes(many_scans[scan:scan + 2 + length]) * 100000
    rows = [
        # name, bytes, what it declares
        ("screen.gif", gif_of(16384, 16384, 1), "a GIF screen of 16384 x 16384, 35 bytes"),
        ("baseline.jpg", jpeg_declaring(16384, 16384, False), "a baseline JPEG of 16384 x 16384"),
        ("progressive.jpg", jpeg_declaring(16384, 16384, True), "a progressive JPEG of 16384 x 16384"),
        ("scans.jpg", bytes(many_scans), "a progressive JPEG of 1000 x 1000 with 100,000 empty scans"),
        ("frames.gif", gif_of(16, 16, 10000), "a GIF of 10,000 frames"),
        ("bomb.png", open(os.path.join(WORK, "bomb.png"), "rb").read(), "a PNG of 100 x 100 unpacking to 64 MiB"),
        ("real.png", png_16384_rgba16(), "a real 16384 x 16384 RGBA PNG of 16-bit samples"),
    ]
    if not os.access("/usr/bin/time", os.X_OK):
        agree("bounds", "peak memory", False, "needs /usr/bin/time (apt-get install time)")
        return
    for name, data, what in rows:
        write(name, data)
        status, err, peak_kib = peak_run([name, "out.wbmp", "--fit", "128x64"])
        # Refused with a message (status 1) or converted; the real PNG converts.
        answered = status == 0 or (status == 1 and err.startswith(f"pixconvert: {name}: "))
        if name == "real.png":
            answered = status == 0
        # Under AddressSanitizer (PIXQUILL_SANITIZED) its own memory counts
        # in the peak: only the answer is held there.
        bounded = peak_kib <= 64 * 1024 or os.environ.get("PIXQUILL_SANITIZED") == "1"
        agree("bounds", what, answered and bounded,
              f"status {status}, {err.strip()!r}, peak {peak_kib} KiB")


decode_cases()
one_bit_cases()
turn_cases()
frame_cases()
palette_cases()
bounds_cases()
bad_input_cases()
finish(WORK)
