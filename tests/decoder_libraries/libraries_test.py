"""The decoder libraries of a build give Pillow's pixels.

libraries_test.py WORKDIR COMMAND...: COMMAND IN OUT (library_probe, under
the build's emulator where it has one: Wine, qemu, node) decodes each
picture below in WORKDIR; its bytes must equal what Pillow, built on
Debian's libjpeg-turbo (with SIMD), libpng and its own GIF reader, gives.
A cross build or the page compiles libjpeg-turbo without SIMD: equal bytes
show that both give the same pixels for the ISLOW DCT, the colour
conversion and each chroma subsampling's fancy upsampling.
Runs under Debian's python3 (/usr/bin/python3), whose Pillow is the oracle.
"""
import os
import random
import shutil
import subprocess
import sys

from PIL import Image


def photo(width, height, seed):
    """Gradients, sharp edges and noise: every DCT frequency and chroma step."""
    rng = random.Random(seed)
    picture = Image.new("RGB", (width, height))
    pixels = picture.load()
    for y in range(height):
        for x in range(width):
            edge = 200 if (x // 7 + y // 5) % 2 else 0
            pixels[x, y] = (
                (x * 255 // width + rng.randrange(40)) % 256,
                (y * 255 // height + edge) % 256,
                (edge + rng.randrange(256)) // 2,
            )
    return picture


def main():
    work, command = sys.argv[1], sys.argv[2:]
    os.makedirs(work, exist_ok=True)
    os.chdir(work)
    source = photo(101, 67, 35)  # odd sides: partial MCUs at both edges
    source.save("source.ppm")
    grey = source.convert("L")

    # name: how it is made (a function writing the file); Pillow's mode.
    cases = {
        # Pillow's encoder: each subsampling, two qualities, progressive, grey.
        "444.jpg": (lambda n: source.save(n, quality=90, subsampling=0), "RGB"),
        "422.jpg": (lambda n: source.save(n, quality=75, subsampling=1), "RGB"),
        "420.jpg": (lambda n: source.save(n, quality=50, subsampling=2), "RGB"),
        "420-progressive.jpg": (lambda n: source.save(n, quality=85, progressive=True), "RGB"),
        "grey.jpg": (lambda n: grey.save(n, quality=80), "L"),
        "grey-progressive.jpg": (lambda n: grey.save(n, quality=60, progressive=True), "L"),
        # netpbm's encoder: 4:4:0 and 4:1:1 (libjpeg-turbo's h1v2 and h4v1
        # upsampling), arithmetic coding, restart markers.
        "440.jpg": (lambda n: netpbm(n, "-sample=1x2,1x1,1x1"), "RGB"),
        "411.jpg": (lambda n: netpbm(n, "-sample=4x1,1x1,1x1"), "RGB"),
        "420-arithmetic.jpg": (lambda n: netpbm(n, "-arithmetic"), "RGB"),
        "420-restarts.jpg": (lambda n: netpbm(n, "-restart=3", "-quality=95"), "RGB"),
        # PNG: as libspng's RGBA, each colour type, Adam7.
        "rgb.png": (lambda n: source.save(n), "RGBA"),
        "rgba.png": (lambda n: with_alpha(source).save(n), "RGBA"),
        "grey.png": (lambda n: grey.save(n), "RGBA"),
        "palette.png": (lambda n: source.quantize(200, dither=Image.Dither.NONE).save(n, transparency=3), "RGBA"),
        "interlaced.png": (lambda n: interlaced(n, source), "RGBA"),
        # GIF: one frame through its colour map.
        "palette.gif": (lambda n: source.quantize(256).save(n), "RGB"),
        "few-colours.gif": (lambda n: source.quantize(5).save(n), "RGB"),
    }
    failures = []
    for name, (make, mode) in cases.items():
        make(name)
        expected = Image.open(name).convert(mode).tobytes()
        decoded = name + ".bytes"
        run = subprocess.run(command + [name, decoded], capture_output=True, text=True)
        if run.returncode == 77:
            # The emulator cannot run the probe here (Wine on a kernel that
            # refuses 32-bit code): skipped, with its reason.
            print(run.stderr.strip())
            sys.exit(77)
        if run.returncode != 0:
            failures.append(f"{name}: the probe answered {run.returncode}: {run.stderr.strip()}")
            continue
        with open(decoded, "rb") as got_file:
            got = got_file.read()
        if got != expected:
            differing = sum(a != b for a, b in zip(got, expected))
            failures.append(f"{name}: {len(got)} bytes, Pillow's {len(expected)}; {differing} differ")
    for failure in failures:
        print(failure)
    if failures:
        sys.exit(1)
    print(f"the decoders gave Pillow's pixels for {', '.join(cases)}")
    os.chdir("/")
    shutil.rmtree(work)


def netpbm(name, *options):
    with open("source.ppm", "rb") as ppm, open(name, "wb") as jpeg:
        subprocess.run(["pnmtojpeg", *options], stdin=ppm, stdout=jpeg, check=True)


def with_alpha(picture):
    rgba = picture.convert("RGBA")
    rgba.putalpha(picture.convert("L"))
    return rgba


def interlaced(name, picture):
    """Pillow writes no Adam7; netpbm's pnmtopng does."""
    with open("source.ppm", "rb") as ppm, open(name, "wb") as png:
        subprocess.run(["pnmtopng", "-interlace"], stdin=ppm, stdout=png, check=True)


if __name__ == "__main__":
    main()
