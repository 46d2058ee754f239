#!/usr/bin/python3
"""pixconvert's --frames and --palette, end to end, against Pillow.

    pixconvert_frames_test.py PIXCONVERT CC CXX NODE NODE_MODULES FRAMEBUF_ORACLE

Pictures are made here with Pillow, converted by pixconvert into the C
header and the MicroPython module, and the files drawn back by those who
take them: the header compiled as C99 and as C++11 into a program that
prints each frame or plane, the module imported by MicroPython's own
framebuf (tests/micropython/framebuf_oracle.mjs). Then:
  frames   every frame of GIFs with frames of other sizes and places, both
           disposals and a transparent colour, equals Pillow's
           ImageSequence frame, made RGB over white and convert('1'); each
           delay its info['duration']; --frames into PBM is the pictures
           of --frame 1, 2, ... one after another; with --fit, frame N of
           --frames is --frame N's; pixconvert reads its own .h and .py of
           frames back to the same file; GIFs of 10,000 and 10,001 tiny
           frames converted or refused within 64 MB
  palette  --palette black-white-red and -yellow, floyd-steinberg and
           threshold, plain and --invert: each plane equals Pillow's
           convert('RGB').quantize(palette=P, dither=FLOYDSTEINBERG or
           NONE) with P white, black, then the colour
An empty CC or NODE leaves its drawer out, with the reason as a label.
Exit 77 (skipped) without Pillow.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

try:
    from PIL import Image, ImageDraw, ImageSequence
except ImportError:
    print("<CTestLabel>skipped: no Pillow for /usr/bin/python3 (apt-get install python3-pil)</CTestLabel>")
    sys.exit(77)

sys.dont_write_bytecode = True  # nothing written into the source tree
from oracle_tally import agree, finish  # noqa: E402

PIXCONVERT, CC, CXX, NODE, NODE_MODULES, FRAMEBUF_ORACLE = sys.argv[1:7]
WORK = tempfile.mkdtemp(prefix="pixconvert_frames_")


def run(args):
    return subprocess.run([PIXCONVERT] + args, cwd=WORK, capture_output=True)


def read(name):
    """The file's bytes; None where it was not written."""
    path = os.path.join(WORK, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def drawn(image):
    """A one-bit picture as the drawers print it: "#" black, "." white."""
    image = image.convert("L")
    w, h = image.size
    data = image.tobytes()
    return "".join("".join("#" if data[y * w + x] == 0 else "." for x in range(w)) + "\n" for y in range(h))


# ---------------------------------------------------------------------------
# The drawers: each answers {section: picture}, a section "+DELAY ms #F"
# (frames, F from 0) or "=black" / "=color" (planes).

DRAW_C = r"""
#include <stdio.h>
#include "picture.h"
static void draw(const uint8_t *bytes) {
    int x, y;
    for (y = 0; y < NAME_HEIGHT; ++y) {
        for (x = 0; x < NAME_WIDTH; ++x)
            putchar(bytes[y * ((NAME_WIDTH + 7) / 8) + x / 8] >> (7 - x % 8) & 1 ? '#' : '.');
        putchar('\n');
    }
}
int main(void) {
#ifdef FRAMES
    unsigned f;
    for (f = 0; f < NAME_FRAMES; ++f) {
        printf("+%u ms #%u\n", (unsigned)NAME_DELAYS_MS[f], f);
        draw(NAME + f * (sizeof NAME / NAME_FRAMES));
    }
#else
    puts("=black");
    draw(NAME_BLACK);
    puts("=color");
    draw(NAME_COLOR);
#endif
    return 0;
}
"""


def sections(text):
    got, name, frame = {}, None, 0
    for line in text.splitlines(keepends=True):
        if line.startswith("+") and line.endswith(" ms\n"):
            # framebuf_oracle.mjs prints no frame number: count them
            name = f"{line[:-1]} #{frame}"
            frame += 1
        elif line.startswith("+"):
            name = line[:-1]
        elif line.startswith("="):
            name = line[:-1]
        else:
            got[name] = got.get(name, "") + line
    return got


told_missing = []  # the drawers missing, each told once


def compilers():
    if not CC:
        if "C" not in told_missing:
            told_missing.append("C")
            print("<CTestLabel>no C compiler: the headers are not compiled</CTestLabel>")
        return []
    return [("C99", [CC, "-std=c99"]), ("C++11", [CXX, "-x", "c++", "-std=c++11"])]


def c_drawings(header, name, frames):
    """The header compiled as C and as C++, each program's drawing."""
    results = []
    for what, command in compilers():
        d = tempfile.mkdtemp(dir=WORK)
        shutil.copy(os.path.join(WORK, header), os.path.join(d, "picture.h"))
        with open(os.path.join(d, "draw.c"), "w") as f:
            f.write(DRAW_C.replace("NAME", name))
        defines = ["-DFRAMES"] if frames else []
        built = subprocess.run(command + ["-Wall", "-Wextra", "-pedantic", "-Werror"] + defines +
                               [os.path.join(d, "draw.c"), "-o", os.path.join(d, "draw")],
                               capture_output=True, text=True)
        if built.returncode != 0:
            results.append((what, None, built.stderr))
            continue
        out = subprocess.run([os.path.join(d, "draw")], capture_output=True, text=True)
        results.append((what, sections(out.stdout), ""))
    return results


def framebuf_drawing(module):
    """The module imported by MicroPython's framebuf, or None without node."""
    if not NODE or not os.path.isdir(os.path.join(NODE_MODULES, "@micropython")):
        if "framebuf" not in told_missing:
            told_missing.append("framebuf")
            print("<CTestLabel>no node or MicroPython's package: the modules are not drawn</CTestLabel>")
        return None
    d = tempfile.mkdtemp(dir=WORK)
    shutil.copy(os.path.join(WORK, module), os.path.join(d, "picture.py"))
    done = subprocess.run([NODE, FRAMEBUF_ORACLE, NODE_MODULES, "read", d], capture_output=True, text=True)
    if done.returncode != 0:
        return {"error": done.stdout + done.stderr}
    with open(os.path.join(d, "picture.framebuf.txt")) as f:
        return sections(f.read())


def drawings(stem, frames):
    """Each drawer's picture of STEM.h and STEM.py: (drawer, sections or None, error)."""
    if read(stem + ".h") is None or read(stem + ".py") is None:
        return [("every drawer", None, f"{stem}.h or {stem}.py not written")]
    results = c_drawings(stem + ".h", stem, frames)
    module = framebuf_drawing(stem + ".py")
    if module is not None:
        results.append(("framebuf", module, ""))
    return results


def first_difference(got, expected):
    for key in expected:
        if got.get(key) != expected[key]:
            return f"{key}: got\n{got.get(key)}expected\n{expected[key]}"
    return f"sections {sorted(got)} for {sorted(expected)}"


def compare(group, name, stem, frames, expected):
    for drawer, got, error in drawings(stem, frames):
        agree(group, f"{name} by {drawer}", got == expected,
              error or (first_difference(got, expected) if got is not None else "no drawing"))


# ---------------------------------------------------------------------------
# pictures

def scene(w, h, seed):
    rng = random.Random(seed)
    im = Image.new("RGB", (w, h), (255, 255, 255))
    d = ImageDraw.Draw(im)
    for _ in range(6):
        x, y = rng.randrange(w), rng.randrange(h)
        d.ellipse([x - 6, y - 4, x + 6, y + 4], fill=tuple(rng.randrange(256) for _ in range(3)))
    return im


# ---------------------------------------------------------------------------
# frames

def frame_cases():
    w, h = 40, 24
    # Frames that differ in a part only: Pillow writes the changed
    # rectangle of each, at its place.
    base = scene(w, h, 1)
    pictures = [base]
    for step in range(1, 5):
        im = pictures[-1].copy()
        ImageDraw.Draw(im).rectangle([step * 6, step * 3, step * 6 + 9, step * 3 + 7],
                                     fill=(step * 50, 255 - step * 40, 90))
        pictures.append(im)
    pictures.append(scene(w, h, 7))
    frames = [p.quantize(32) for p in pictures]
    for disposal in (1, 2):
        stem = f"anim{disposal}"
        gif = os.path.join(WORK, f"{stem}.gif")
        frames[0].save(gif, save_all=True, append_images=frames[1:], duration=[40, 50, 60, 70, 80, 90],
                       disposal=disposal, transparency=0)
        source = Image.open(gif)
        pillow = [(f.info.get("duration", 0),
                   Image.alpha_composite(Image.new("RGBA", f.size, "white"), f.convert("RGBA"))
                   .convert("RGB").convert("1")) for f in ImageSequence.Iterator(source)]
        expected = {f"+{delay} ms #{i}": drawn(frame) for i, (delay, frame) in enumerate(pillow)}
        for suffix in (".h", ".py"):
            result = run(["--frames", f"{stem}.gif", stem + suffix])
            agree("frames", f"{stem}{suffix} written", result.returncode == 0 and result.stderr == b"",
                  result.stderr.decode(errors="replace"))
        compare("frames", stem, stem, True, expected)

        # PBM: the pictures one after another, each --frame N's.
        result = run(["--frames", f"{stem}.gif", f"{stem}.pbm"])
        each = b""
        for n in range(1, len(pillow) + 1):
            run(["--frame", str(n), f"{stem}.gif", f"{stem}-{n}.pbm"])
            each += read(f"{stem}-{n}.pbm") or b"-"
        agree("frames", f"{stem}.pbm", result.returncode == 0 and read(f"{stem}.pbm") == each,
              result.stderr.decode(errors="replace"))

        # Scaled, each frame dithered alone: frame N of --frames is --frame N.
        run(["--frames", "--fit", "24x24", "--layout", "horizontal", f"{stem}.gif", f"{stem}-fit.h"])
        run(["--frames", "--fit", "24x24", "--to", "pbm", f"{stem}.gif", f"{stem}-fit.pbm"])
        singles = b""
        for n in range(1, len(pillow) + 1):
            run(["--frame", str(n), "--fit", "24x24", f"{stem}.gif", f"{stem}-fit-{n}.pbm"])
            singles += read(f"{stem}-fit-{n}.pbm") or b"-"
        agree("frames", f"{stem} --fit", read(f"{stem}-fit.pbm") == singles, "frames differ from --frame N")

        # Its own files read back: the same frames and delays.
        for suffix in (".h", ".py"):
            result = run(["--frames", stem + suffix, f"back-{stem}{suffix}"])
            back = read(f"back-{stem}{suffix}") or b"-"
            agree("frames", f"{stem}{suffix} read back",
                  back.replace(f"back_{stem}".encode(), stem.encode()) == read(stem + suffix),
                  result.stderr.decode(errors="replace"))


def bound_cases():
    """A GIF of 10,000 tiny frames, and one of 10,001: converted or refused
    with a message, within the 64 MB of any other source (peak resident
    memory, from the kernel)."""
    if not os.access("/usr/bin/time", os.X_OK):
        agree("frames", "bound", False, "needs /usr/bin/time (apt-get install time)")
        return
    for count in (10000, 10001):
        # Frames that differ from the one before, so that Pillow keeps each.
        frames = [Image.new("L", (3, 2), 255 * (i % 2)).convert("P") for i in range(count)]
        name = f"many{count}.gif"
        frames[0].save(os.path.join(WORK, name), save_all=True, append_images=frames[1:], duration=20)
        done = subprocess.run(["/usr/bin/time", "-f", "%M", PIXCONVERT, "--frames", name, f"many{count}.h"],
                              cwd=WORK, capture_output=True, text=True)
        lines = done.stderr.strip().splitlines()
        peak_kib = int(lines[-1]) if lines and lines[-1].isdigit() else 1 << 30
        told = done.returncode == 1 and lines[0].startswith(f"pixconvert: {name}: ")
        agree("frames", f"{count} frames", (done.returncode == 0 or told) and peak_kib <= 64 * 1024,
              f"status {done.returncode}, {done.stderr.strip()!r}, peak {peak_kib} KiB")


# ---------------------------------------------------------------------------
# palette

def palette_cases():
    colours = {"black-white-red": (255, 0, 0), "black-white-yellow": (255, 255, 0)}
    label = scene(37, 21, 3)
    ImageDraw.Draw(label).rectangle([2, 2, 14, 9], fill=(200, 30, 20))
    gradient = Image.merge("RGB", [Image.linear_gradient("L").resize((29, 18)),
                                   Image.linear_gradient("L").rotate(90).resize((29, 18)),
                                   Image.new("L", (29, 18), 40)])
    for name, im in (("label", label), ("gradient", gradient)):
        im.save(os.path.join(WORK, f"{name}.png"))
        for palette, colour in colours.items():
            p = Image.new("P", (1, 1))
            p.putpalette([255, 255, 255, 0, 0, 0] + list(colour))
            for dither, method in (("floyd-steinberg", Image.Dither.FLOYDSTEINBERG),
                                   ("threshold", Image.Dither.NONE)):
                index = im.convert("RGB").quantize(palette=p, dither=method).tobytes()
                for invert in (False, True):
                    def plane(ink):
                        return Image.frombytes("L", im.size, bytes(0 if (i == ink) != invert else 255 for i in index))
                    expected = {"=black": drawn(plane(1)), "=color": drawn(plane(2))}
                    stem = "planes"
                    options = ["--palette", palette, "--dither", dither] + (["--invert"] if invert else [])
                    for suffix in (".h", ".py"):
                        if os.path.exists(os.path.join(WORK, stem + suffix)):
                            os.remove(os.path.join(WORK, stem + suffix))
                        result = run(options + [f"{name}.png", stem + suffix])
                        agree("palette", f"{name} {' '.join(options)} {suffix} written",
                              result.returncode == 0, result.stderr.decode(errors="replace"))
                    compare("palette", f"{name} {' '.join(options)}", stem, False, expected)


frame_cases()
bound_cases()
palette_cases()
finish(WORK)
