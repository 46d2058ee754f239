# anim: 2 frames of 10 x 3 pixels, layout horizontal:
# rows top first, each padded to whole bytes, the leftmost pixel
# in the most significant bit (Adafruit_GFX drawBitmap,
# framebuf.MONO_HLSB).
# A set bit is a black pixel.
import framebuf

WIDTH = 10
HEIGHT = 3
FORMAT = framebuf.MONO_HLSB
DELAYS_MS = (100, 40)
FRAMES = (
    b"\xfa\xc0\xb0\x80\x66\x40",
    b"\x1c\xc0\xd2\x80\x88\x40",
)
