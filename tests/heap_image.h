// Images whose pixel blocks live on the heap (pixquill::heap_allocate), for
// the tests and the fuzz targets alike.
#ifndef PIXQUILL_TESTS_HEAP_IMAGE_H
#define PIXQUILL_TESTS_HEAP_IMAGE_H

#include "pixquill/image.h"
#include "tests/bytes.h"

using pixquill::heap_allocate;
using pixquill::heap_release;

// Gives the image's pixel block back to the heap when it holds one; an image
// that holds none (a read that failed early) answers no_pixels, which is as
// good here.
inline void release_pixels(pixquill::MonoBitmap* image) {
  const pixquill::ReleaseStatus status = pixquill::bitmap_release(image, heap_release);
  static_cast<void>(status);
}

#endif  // PIXQUILL_TESTS_HEAP_IMAGE_H
