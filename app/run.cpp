#include "app/run.h"

#include <cstdio>
#include <cstdlib>

#include "app/render.h"
#include "app/replace.h"
#include "notice/notice.h"

namespace {

void* heap_allocate(std::int32_t byte_count) {
  return std::malloc(static_cast<std::size_t>(byte_count));
}

void heap_release(void* block) { std::free(block); }

void report(const char* format, const char* path) { std::fprintf(stderr, format, path); }

// Loads the source; answers false when it cannot be opened or read. The
// record may hold pixel data even on failure (a short file), so the caller
// releases it either way.
bool load_source(const char* path, pixquill::MonoBitmap* image) {
  std::FILE* source = std::fopen(path, "rb");
  if (source == nullptr) return false;
  const pixquill::ReadStatus status = pixquill::wbmp_read(image, source, heap_allocate);
  std::fclose(source);
  return status == pixquill::ReadStatus::ok;
}

// The text picture as file_replace's content; `image` is the MonoBitmap.
// Write errors stay on the stream, which file_replace checks.
bool render_into(std::FILE* stream, const void* image) {
  render_text_picture(static_cast<const pixquill::MonoBitmap*>(image), stream);
  return true;
}

}  // namespace

int pixquill_run(int argc, const char* const argv[]) {
  write_signals_ignore();
  if (!notice_publish()) {
    std::fputs("*** pixQuill ERROR \"can't write cv.html\"\n\n", stderr);
    return EXIT_FAILED;
  }
  if (argc != 3) {
    std::fputs(USAGE_TEXT, stdout);
    std::fputs("\n\n", stdout);
    // Before anything later on standard error or in a file it also names.
    std::fflush(stdout);
    return EXIT_USAGE;
  }
  const char* source_path = argv[1];
  const char* destination_path = argv[2];

  pixquill::MonoBitmap image{};
  int status = EXIT_CONVERTED;
  if (!load_source(source_path, &image)) {
    report("*** pixQuill ERROR \"can't read \"%s\"\"\n\n", source_path);
    status = EXIT_FAILED;
  } else if (!file_replace(destination_path, "w", render_into, &image)) {
    report("*** pixQuill ERROR \"can't write \"%s\"\"\n\n", destination_path);
    status = EXIT_FAILED;
  }
  // Answers no_pixels when the read failed before any pixel block was taken.
  pixquill::bitmap_release(&image, heap_release);
  return status;
}
