/* anim: 2 frames of 10 x 3 pixels, layout horizontal:
   rows top first, each padded to whole bytes, the leftmost pixel
   in the most significant bit (Adafruit_GFX drawBitmap,
   framebuf.MONO_HLSB).
   A set bit is a black pixel.
   Frame f is the bytes from f * sizeof anim / anim_FRAMES on,
   shown for anim_DELAYS_MS[f] milliseconds. */
#ifndef anim_H_INCLUDED
#define anim_H_INCLUDED

#include <stdint.h>

/* On AVR the bytes stay in flash: read them with pgm_read_byte. */
#if defined(__AVR__)
#include <avr/pgmspace.h>
#define anim_PROGMEM PROGMEM
#else
#define anim_PROGMEM
#endif

#define anim_FRAMES 2
#define anim_WIDTH 10
#define anim_HEIGHT 3

static const uint32_t anim_DELAYS_MS[anim_FRAMES] anim_PROGMEM = {
    100, 40,
};

static const uint8_t anim[] anim_PROGMEM = {
    /* frame 0 */
    0xfa, 0xc0, 0xb0, 0x80, 0x66, 0x40,
    /* frame 1 */
    0x1c, 0xc0, 0xd2, 0x80, 0x88, 0x40,
};

#endif /* anim_H_INCLUDED */
