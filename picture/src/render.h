// The text picture of a one-bit image.
#ifndef PIXQUILL_APP_RENDER_H
#define PIXQUILL_APP_RENDER_H

#include <cstdio>

#include "pixquill/image.h"

// Writes `image` to `stream` as text: one line per row, top row first, "."
// for a set pixel and "#" for a clear one, each row ended by "\n". Padding
// bits never show. Write errors are left on the stream's error indicator.
void render_text_picture(const pixquill::MonoBitmap* image, std::FILE* stream);

#endif  // PIXQUILL_APP_RENDER_H
