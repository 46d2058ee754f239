// library_probe IN OUT: decodes IN with the decoder library of its kind
// (the build's pixquill_jpeg, pixquill_png or pixquill_gif) and writes its
// pixels to OUT as bytes, rows top to bottom: a JPEG as libjpeg delivers it
// by default (grey or RGB; ISLOW DCT, fancy upsampling), a PNG as 8-bit
// RGBA with its tRNS applied (as Pillow's RGBA has it), a GIF's first frame
// through its colour map as RGB. Answers 0, or 1 with a line on stderr.
// libraries_test.py compares the bytes with Pillow's.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>
#include <gif_lib.h>
#include <spng.h>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "library_probe: %s\n", what);
  return 1;
}

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->back, 1);
}

// Nothing with a destructor lives in this frame: longjmp leaves it.
int jpeg(std::FILE* in, std::FILE* out, std::vector<JSAMPLE>& row) {
  jpeg_decompress_struct info{};
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = jpeg_failed;
  if (setjmp(failure.back)) {
    jpeg_destroy_decompress(&info);
    return fail("libjpeg refused the file");
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in);
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  row.resize(std::size_t{info.output_width} * static_cast<std::size_t>(info.output_components));
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    std::fwrite(row.data(), 1, row.size(), out);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 0;
}

int png(std::FILE* in, std::FILE* out) {
  spng_ctx* context = spng_ctx_new(0);
  std::size_t bytes = 0;
  std::vector<unsigned char> pixels;
  bool failed = !context || spng_set_png_file(context, in) != 0 ||
                spng_decoded_image_size(context, SPNG_FMT_RGBA8, &bytes) != 0;
  if (!failed) {
    pixels.resize(bytes);
    failed = spng_decode_image(context, pixels.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0;
  }
  spng_ctx_free(context);
  if (failed) return fail("libspng refused the file");
  std::fwrite(pixels.data(), 1, pixels.size(), out);
  return 0;
}

int gif_read(GifFileType* file, GifByteType* to, int count) {
  return static_cast<int>(std::fread(to, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(file->UserData)));
}

int gif(std::FILE* in, std::FILE* out) {
  int error = 0;
  GifFileType* file = DGifOpen(in, gif_read, &error);
  if (!file) return fail("giflib refused the file");
  if (DGifSlurp(file) != GIF_OK || file->ImageCount < 1) {
    DGifCloseFile(file, &error);
    return fail("giflib refused the frames");
  }
  const SavedImage& frame = file->SavedImages[0];
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : file->SColorMap;
  const long count = long{frame.ImageDesc.Width} * frame.ImageDesc.Height;
  for (long i = 0; map && i < count; ++i) {
    const int index = frame.RasterBits[i];
    const GifColorType colour = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
    const unsigned char rgb[3] = {colour.Red, colour.Green, colour.Blue};
    std::fwrite(rgb, 1, 3, out);
  }
  DGifCloseFile(file, &error);
  return map ? 0 : fail("the GIF has no colour map");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: library_probe IN OUT");
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) return fail("cannot open the input");
  unsigned char magic[4] = {};
  const std::size_t got = std::fread(magic, 1, sizeof magic, in);
  std::rewind(in);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return fail("cannot create the output");
  std::vector<JSAMPLE> row;
  int status = 0;
  if (got >= 2 && magic[0] == 0xFF && magic[1] == 0xD8) {
    status = jpeg(in, out, row);
  } else if (got == 4 && std::memcmp(magic, "\x89PNG", 4) == 0) {
    status = png(in, out);
  } else if (got >= 3 && std::memcmp(magic, "GIF", 3) == 0) {
    status = gif(in, out);
  } else {
    status = fail("neither JPEG, PNG nor GIF");
  }
  std::fclose(in);
  if (std::fclose(out) != 0) status = fail("cannot write the output");
  return status;
}
