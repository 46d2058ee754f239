// Must not compile with -Werror: a status left unread is a warning
// ([[nodiscard]]). Compiled on its own by tests/consumer_test.cmake, never
// linked.
#include <pixquill/picture.h>

void ignores(pixquill::MonoBitmap* image, const char* text) {
  pixquill::picture_read_bytes(image, text, 2, nullptr, nullptr);
}
