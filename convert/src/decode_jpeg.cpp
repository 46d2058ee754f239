// JPEG through libjpeg-turbo, row by row, with the settings Pillow decodes
// with (its defaults: the accurate integer DCT and fancy upsampling), so
// that the rows equal Pillow's Image.open(f).convert('RGB') (or 'L').
//
// libjpeg reports an error by calling error_exit, which must not return:
// it longjmps back to the one guarded call in progress (the guarded_
// functions below). Those functions, libjpeg's frames and the callbacks
// libjpeg calls (source, memory, progress, messages) hold no object with a
// destructor, so nothing is jumped over that C++ would have to end.
//
// Every block libjpeg asks for after jpeg_create_decompress comes from the
// call's WorkHeap through a memory manager of ours (the virtual arrays of
// a progressive or multi-scan JPEG held in memory whole), so the budget
// covers the coefficients. The few blocks jpeg_create_decompress makes
// with libjpeg's own manager before ours takes its place are charged.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "internal.h"

// libjpeg's virtual arrays are opaque to the library's callers; the memory
// manager that makes them defines them.
struct jvirt_sarray_control {
  JSAMPARRAY rows;
  JDIMENSION samples_per_row;
  JDIMENSION row_count;
  boolean pre_zero;
  jvirt_sarray_control* next;
};
struct jvirt_barray_control {
  JBLOCKARRAY rows;
  JDIMENSION blocks_per_row;
  JDIMENSION row_count;
  boolean pre_zero;
  jvirt_barray_control* next;
};

namespace pixquill::convert_internal {
namespace {

// Pillow's decoder accepts any number of scans; a progressive JPEG of many
// empty scans makes each one a pass over every block, so more are refused.
constexpr int MOST_SCANS = 1000;
// The bytes handed to libjpeg at a time.
constexpr std::size_t SOURCE_BUFFER = 16384;
// What jpeg_create_decompress allocates through libjpeg's own manager (its
// pools' headers, the marker reader, the input controller, the master
// record): charged, as our manager never sees them.
constexpr std::size_t LIBRARY_OWN = 8192;
// libjpeg-turbo's SIMD code reads and writes whole 32-byte vectors: every
// block is aligned so, and sample rows are padded to 64 bytes, as its own
// manager does.
constexpr std::size_t ALIGN = 32;
constexpr std::size_t ROW_PADDING = 64;
// The most bytes of rows one block of a sample or block array holds.
constexpr std::size_t ROWS_CHUNK = std::size_t{1} << 22;

// One block of a pool: the next block, then the payload at an ALIGN
// boundary.
struct PoolBlock {
  PoolBlock* next;
};

// Everything libjpeg and its callbacks touch: plain data in one WorkHeap
// block, found again through cinfo.client_data.
struct JpegState {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  jpeg_memory_mgr memory;
  jpeg_memory_mgr* library_memory;  // libjpeg's own manager, ended by ours
  std::jmp_buf jump;
  Input* input;
  WorkHeap* heap;
  std::uint8_t* buffer;  // SOURCE_BUFFER bytes
  JSAMPROW row;          // where the next row goes
  PoolBlock* pools[JPOOL_NUMPOOLS];
  jvirt_sarray_control* sample_arrays;
  jvirt_barray_control* block_arrays;
  bool created;
  bool charged;
  // The first fault a callback met (ok until then), and its words.
  ConvertStatus fault;
  const char* detail;
};

JpegState* state_of(j_common_ptr cinfo) { return static_cast<JpegState*>(cinfo->client_data); }

// Leaves the guarded call in progress; the fault is already recorded.
[[noreturn]] void leave(JpegState* s) { std::longjmp(s->jump, 1); }

void record(JpegState* s, ConvertStatus status, const char* detail) {
  if (s->fault != ConvertStatus::ok) return;
  s->fault = status;
  s->detail = detail;
}

// libjpeg's message codes, as a status and static words.
void record_code(JpegState* s, int code) {
  switch (code) {
    case JERR_OUT_OF_MEMORY:
      record(s, s->heap->over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory, "");
      return;
    case JERR_BAD_PRECISION:
      record(s, ConvertStatus::unsupported, "samples of other than 8 bits");
      return;
    case JERR_SOF_UNSUPPORTED:
      record(s, ConvertStatus::unsupported, "lossless or hierarchical coding");
      return;
    case JERR_ARITH_NOTIMPL:
    case JERR_NOT_COMPILED:
      record(s, ConvertStatus::unsupported, "arithmetic coding");
      return;
    case JERR_CONVERSION_NOTIMPL:
      record(s, ConvertStatus::unsupported, "other than 1, 3 or 4 components");
      return;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
      record(s, ConvertStatus::unsupported, "sides beyond what the decoder takes");
      return;
    case JERR_INPUT_EOF:
    case JWRN_JPEG_EOF:
      record(s, ConvertStatus::truncated, "premature end of JPEG data");
      return;
    case JWRN_HIT_MARKER:
      record(s, ConvertStatus::corrupt, "premature end of a data segment");
      return;
    case JWRN_HUFF_BAD_CODE:
      record(s, ConvertStatus::corrupt, "bad Huffman code");
      return;
    case JWRN_EXTRANEOUS_DATA:
      record(s, ConvertStatus::corrupt, "extraneous bytes before a marker");
      return;
    case JWRN_MUST_RESYNC:
      record(s, ConvertStatus::corrupt, "restart marker out of sequence");
      return;
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      record(s, ConvertStatus::corrupt, "inconsistent scans");
      return;
    case JERR_NO_IMAGE:
      record(s, ConvertStatus::corrupt, "no image");
      return;
    case JERR_BAD_HUFF_TABLE:
    case JERR_NO_HUFF_TABLE:
      record(s, ConvertStatus::corrupt, "bad or missing Huffman table");
      return;
    case JERR_NO_QUANT_TABLE:
      record(s, ConvertStatus::corrupt, "missing quantization table");
      return;
    default:
      record(s, ConvertStatus::corrupt, "corrupt data");
      return;
  }
}

[[noreturn]] void on_error(j_common_ptr cinfo) {
  JpegState* s = state_of(cinfo);
  record_code(s, cinfo->err->msg_code);
  leave(s);
}

// A warning (level -1) about corrupt data is an error, as Pillow's loader
// refuses a picture its decoder complains of; an unknown JFIF revision or
// Adobe transform is no fault of the data. Trace messages are dropped.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  JpegState* s = state_of(cinfo);
  record_code(s, code);
  leave(s);
}

void no_output(j_common_ptr /*cinfo*/) {}

// The source: bytes from the Input through the buffer. The end of the
// bytes before libjpeg is done is the end of the picture's data.
void source_start(j_decompress_ptr /*cinfo*/) {}

boolean source_fill(j_decompress_ptr cinfo) {
  JpegState* s = state_of(reinterpret_cast<j_common_ptr>(cinfo));
  const std::size_t got = s->input->read(s->buffer, SOURCE_BUFFER);
  if (got == 0) {
    if (s->input->failed()) {
      record(s, ConvertStatus::read_failed, "");
    } else if (s->input->over_limit()) {
      record(s, ConvertStatus::source_too_long, "");
    } else {
      record(s, ConvertStatus::truncated, "premature end of JPEG data");
    }
    leave(s);
  }
  s->source.next_input_byte = s->buffer;
  s->source.bytes_in_buffer = got;
  return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count) {
  JpegState* s = state_of(reinterpret_cast<j_common_ptr>(cinfo));
  if (count <= 0) return;
  auto n = static_cast<std::size_t>(count);
  if (n <= s->source.bytes_in_buffer) {
    s->source.next_input_byte += n;
    s->source.bytes_in_buffer -= n;
    return;
  }
  n -= s->source.bytes_in_buffer;
  s->source.bytes_in_buffer = 0;
  if (s->input->skip(n) < n) {
    // Let the next fill find the end and say why.
    static_cast<void>(source_fill(cinfo));
  }
}

void source_end(j_decompress_ptr /*cinfo*/) {}

// Called before each step of absorbing a multi-scan JPEG, and per row.
void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > MOST_SCANS) {
    JpegState* s = state_of(cinfo);
    record(s, ConvertStatus::unsupported, "more than 1000 scans");
    leave(s);
  }
}

// --- The memory manager: pools of WorkHeap blocks. ---

[[noreturn]] void out_of_memory(JpegState* s) {
  record_code(s, JERR_OUT_OF_MEMORY);
  leave(s);
}

// A size that saturates instead of wrapping, so that an impossible request
// reaches the WorkHeap as one it refuses (and records as needed).
constexpr std::size_t HUGE_REQUEST = SIZE_MAX / 4;

std::size_t times(std::size_t a, std::size_t b) {
  return b != 0 && a > HUGE_REQUEST / b ? HUGE_REQUEST : a * b;
}

void* pool_take(j_common_ptr cinfo, int pool, std::size_t size) {
  JpegState* s = state_of(cinfo);
  if (pool < 0 || pool >= JPOOL_NUMPOOLS) {
    record(s, ConvertStatus::corrupt, "corrupt data");
    leave(s);
  }
  const std::size_t front = (sizeof(PoolBlock) + ALIGN - 1) / ALIGN * ALIGN;
  const std::size_t rounded = std::min(size, HUGE_REQUEST) / ALIGN * ALIGN + ALIGN;
  auto* raw = static_cast<std::uint8_t*>(s->heap->take(rounded + front + ALIGN));
  if (raw == nullptr) out_of_memory(s);
  auto* block = reinterpret_cast<PoolBlock*>(raw);
  block->next = s->pools[pool];
  s->pools[pool] = block;
  const auto address = reinterpret_cast<std::uintptr_t>(raw + front);
  return raw + front + (ALIGN - address % ALIGN) % ALIGN;
}

void* alloc_small(j_common_ptr cinfo, int pool, std::size_t size) {
  return pool_take(cinfo, pool, size);
}

void* alloc_large(j_common_ptr cinfo, int pool, std::size_t size) {
  return pool_take(cinfo, pool, size);
}

// `count` rows of `row_bytes` each, in chunks of ROWS_CHUNK bytes or one
// row, their addresses in a table.
std::size_t sample_row_bytes(JDIMENSION samples) {
  return (std::size_t{samples} * sizeof(JSAMPLE) + ROW_PADDING - 1) / ROW_PADDING * ROW_PADDING;
}

void** row_table(j_common_ptr cinfo, int pool, std::size_t row_bytes, JDIMENSION count) {
  auto** rows = static_cast<void**>(pool_take(cinfo, pool, sizeof(void*) * std::max<JDIMENSION>(count, 1)));
  const std::size_t per_chunk = std::max<std::size_t>(1, ROWS_CHUNK / std::max<std::size_t>(row_bytes, 1));
  JDIMENSION done = 0;
  while (done < count) {
    const auto here = static_cast<JDIMENSION>(std::min<std::size_t>(per_chunk, count - done));
    auto* chunk = static_cast<std::uint8_t*>(pool_take(cinfo, pool, times(row_bytes, here)));
    for (JDIMENSION i = 0; i < here; ++i) rows[done + i] = chunk + row_bytes * i;
    done += here;
  }
  return rows;
}

JSAMPARRAY alloc_sarray(j_common_ptr cinfo, int pool, JDIMENSION samples, JDIMENSION count) {
  return reinterpret_cast<JSAMPARRAY>(row_table(cinfo, pool, sample_row_bytes(samples), count));
}

JBLOCKARRAY alloc_barray(j_common_ptr cinfo, int pool, JDIMENSION blocks, JDIMENSION count) {
  return reinterpret_cast<JBLOCKARRAY>(row_table(cinfo, pool, std::size_t{blocks} * sizeof(JBLOCK), count));
}

jvirt_sarray_ptr request_sarray(j_common_ptr cinfo, int pool, boolean pre_zero, JDIMENSION samples,
                                JDIMENSION count, JDIMENSION /*most_accessed*/) {
  JpegState* s = state_of(cinfo);
  auto* array = static_cast<jvirt_sarray_control*>(pool_take(cinfo, pool, sizeof(jvirt_sarray_control)));
  *array = jvirt_sarray_control{nullptr, samples, count, pre_zero, s->sample_arrays};
  s->sample_arrays = array;
  return array;
}

jvirt_barray_ptr request_barray(j_common_ptr cinfo, int pool, boolean pre_zero, JDIMENSION blocks,
                                JDIMENSION count, JDIMENSION /*most_accessed*/) {
  JpegState* s = state_of(cinfo);
  auto* array = static_cast<jvirt_barray_control*>(pool_take(cinfo, pool, sizeof(jvirt_barray_control)));
  *array = jvirt_barray_control{nullptr, blocks, count, pre_zero, s->block_arrays};
  s->block_arrays = array;
  return array;
}

// Every virtual array lives in memory whole (libjpeg asks for them in the
// image pool, so they go with it). When they cannot all fit, the WorkHeap
// is asked for their whole size at once, so that its refusal records what
// the picture needs rather than where the chunks ran out.
void realize_arrays(j_common_ptr cinfo) {
  JpegState* s = state_of(cinfo);
  std::size_t total = 0;
  for (jvirt_sarray_control* a = s->sample_arrays; a != nullptr; a = a->next) {
    if (a->rows == nullptr) total += times(sample_row_bytes(a->samples_per_row) + sizeof(void*), a->row_count);
  }
  for (jvirt_barray_control* a = s->block_arrays; a != nullptr; a = a->next) {
    if (a->rows == nullptr) total += times(a->blocks_per_row * sizeof(JBLOCK) + sizeof(void*), a->row_count);
  }
  if (total > s->heap->remaining()) {
    static_cast<void>(s->heap->take(std::min(total, HUGE_REQUEST)));
    out_of_memory(s);
  }
  for (jvirt_sarray_control* a = s->sample_arrays; a != nullptr; a = a->next) {
    if (a->rows != nullptr) continue;
    a->rows = alloc_sarray(cinfo, JPOOL_IMAGE, a->samples_per_row, a->row_count);
    if (a->pre_zero) {
      for (JDIMENSION y = 0; y < a->row_count; ++y) std::memset(a->rows[y], 0, a->samples_per_row * sizeof(JSAMPLE));
    }
  }
  for (jvirt_barray_control* a = s->block_arrays; a != nullptr; a = a->next) {
    if (a->rows != nullptr) continue;
    a->rows = alloc_barray(cinfo, JPOOL_IMAGE, a->blocks_per_row, a->row_count);
    if (a->pre_zero) {
      for (JDIMENSION y = 0; y < a->row_count; ++y) std::memset(a->rows[y], 0, a->blocks_per_row * sizeof(JBLOCK));
    }
  }
}

[[noreturn]] void bad_access(j_common_ptr cinfo) {
  JpegState* s = state_of(cinfo);
  record(s, ConvertStatus::corrupt, "corrupt data");
  leave(s);
}

JSAMPARRAY access_sarray(j_common_ptr cinfo, jvirt_sarray_ptr array, JDIMENSION start, JDIMENSION count,
                         boolean /*writable*/) {
  if (array->rows == nullptr || start > array->row_count || count > array->row_count - start) bad_access(cinfo);
  return array->rows + start;
}

JBLOCKARRAY access_barray(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                          boolean /*writable*/) {
  if (array->rows == nullptr || start > array->row_count || count > array->row_count - start) bad_access(cinfo);
  return array->rows + start;
}

void free_pool(j_common_ptr cinfo, int pool) {
  JpegState* s = state_of(cinfo);
  if (pool < 0 || pool >= JPOOL_NUMPOOLS) return;
  if (pool == JPOOL_IMAGE) {
    s->sample_arrays = nullptr;
    s->block_arrays = nullptr;
  }
  for (PoolBlock* b = s->pools[pool]; b != nullptr;) {
    PoolBlock* next = b->next;
    s->heap->give(b);
    b = next;
  }
  s->pools[pool] = nullptr;
}

void self_destruct(j_common_ptr cinfo) {
  JpegState* s = state_of(cinfo);
  for (int pool = JPOOL_NUMPOOLS - 1; pool >= 0; --pool) free_pool(cinfo, pool);
  // libjpeg's own manager then ends its blocks and itself.
  cinfo->mem = s->library_memory;
  (*s->library_memory->self_destruct)(cinfo);
}

void install_memory(JpegState* s) {
  s->library_memory = s->cinfo.mem;
  jpeg_memory_mgr& m = s->memory;
  m.alloc_small = alloc_small;
  m.alloc_large = alloc_large;
  m.alloc_sarray = alloc_sarray;
  m.alloc_barray = alloc_barray;
  m.request_virt_sarray = request_sarray;
  m.request_virt_barray = request_barray;
  m.realize_virt_arrays = realize_arrays;
  m.access_virt_sarray = access_sarray;
  m.access_virt_barray = access_barray;
  m.free_pool = free_pool;
  m.self_destruct = self_destruct;
  m.max_memory_to_use = static_cast<long>(std::min<std::size_t>(s->heap->budget(), 0x7FFFFFFF));
  m.max_alloc_chunk = s->library_memory->max_alloc_chunk;
  s->cinfo.mem = &m;
}

// --- The guarded calls: each answers false when libjpeg left by error_exit. ---

bool guarded_create(JpegState* s) {
  if (setjmp(s->jump) != 0) return false;
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  return true;
}

bool guarded_header(JpegState* s) {
  if (setjmp(s->jump) != 0) return false;
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
  static_cast<void>(jpeg_read_header(&s->cinfo, TRUE));
  return true;
}

bool guarded_start(JpegState* s) {
  if (setjmp(s->jump) != 0) return false;
  static_cast<void>(jpeg_start_decompress(&s->cinfo));
  return true;
}

bool guarded_row(JpegState* s) {
  if (setjmp(s->jump) != 0) return false;
  if (jpeg_read_scanlines(&s->cinfo, &s->row, 1) != 1) {
    record(s, ConvertStatus::truncated, "premature end of JPEG data");
    return false;
  }
  return true;
}

bool guarded_finish(JpegState* s) {
  if (setjmp(s->jump) != 0) return false;
  static_cast<void>(jpeg_finish_decompress(&s->cinfo));
  return true;
}

void guarded_destroy(JpegState* s) {
  if (setjmp(s->jump) != 0) return;
  jpeg_destroy_decompress(&s->cinfo);
}

// Pillow reads a four-component JPEG as Adobe's inverted CMYK ("CMYK;I",
// whatever its markers say) and turns CMYK into RGB as
// nk - nk * c / 255 with nk = 255 - k, the product rounded as its
// MULDIV255 rounds it.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t width) {
  const auto muldiv255 = [](int a, int b) {
    const int t = a * b + 128;
    return ((t >> 8) + t) >> 8;
  };
  for (std::size_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const int nk = cmyk[3];  // 255 - (255 - stored k)
    for (int i = 0; i < 3; ++i) {
      const int v = nk - muldiv255(255 - cmyk[i], nk);
      rgb[i] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

class JpegDecoder final : public Decoder {
 public:
  JpegDecoder(Input& input, WorkHeap& heap) : input_(input), heap_(heap) {}
  ~JpegDecoder() override {
    if (s_ != nullptr) {
      if (s_->created) guarded_destroy(s_);
      if (s_->charged) heap_.refund(LIBRARY_OWN);
      heap_.give(s_->buffer);
      heap_.give(s_);
    }
    heap_.give(scratch_);
  }

  ConvertStatus open(SourceInfo* info) override {
    s_ = static_cast<JpegState*>(heap_.take(sizeof(JpegState)));
    if (s_ == nullptr) return heap_fault();
    std::memset(static_cast<void*>(s_), 0, sizeof(JpegState));
    s_->input = &input_;
    s_->heap = &heap_;
    s_->fault = ConvertStatus::ok;
    s_->detail = "";
    s_->buffer = static_cast<std::uint8_t*>(heap_.take(SOURCE_BUFFER));
    if (s_->buffer == nullptr) return heap_fault();
    if (!heap_.charge(LIBRARY_OWN)) return ConvertStatus::over_budget;
    s_->charged = true;

    s_->cinfo.err = jpeg_std_error(&s_->errors);
    s_->errors.error_exit = on_error;
    s_->errors.emit_message = on_message;
    s_->errors.output_message = no_output;
    s_->cinfo.client_data = s_;
    if (!guarded_create(s_)) return fault();
    install_memory(s_);
    s_->source.init_source = source_start;
    s_->source.fill_input_buffer = source_fill;
    s_->source.skip_input_data = source_skip;
    s_->source.resync_to_restart = jpeg_resync_to_restart;
    s_->source.term_source = source_end;
    s_->cinfo.src = &s_->source;
    s_->progress.progress_monitor = on_progress;
    s_->cinfo.progress = &s_->progress;
    if (!guarded_header(s_)) return fault();

    jpeg_decompress_struct& c = s_->cinfo;
    switch (c.num_components) {
      case 1:
        c.out_color_space = JCS_GRAYSCALE;
        channels_ = 1;
        break;
      case 3:
        c.out_color_space = JCS_RGB;
        channels_ = 3;
        break;
      case 4:
        c.out_color_space = JCS_CMYK;
        channels_ = 3;
        break;
      default:
        detail_ = "other than 1, 3 or 4 components";
        return ConvertStatus::unsupported;
    }
    info->width = static_cast<std::int32_t>(c.image_width);
    info->height = static_cast<std::int32_t>(c.image_height);
    info->channels = channels_;
    info->orientation = 1;
    // The first APP1 that holds EXIF, as Pillow takes it.
    for (jpeg_saved_marker_ptr m = c.marker_list; m != nullptr; m = m->next) {
      if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
        info->orientation = exif_orientation(m->data, m->data_length);
        break;
      }
    }
    width_ = info->width;
    return ConvertStatus::ok;
  }

  // Pillow's draft: the largest of 1/8, 1/4, 1/2 whose scale still fits
  // the asked sides into the source's (W / want_width and H / want_height,
  // rounded down, both at least its denominator); the sides libjpeg then
  // delivers are the source's divided by it, rounded up. A YCbCr JPEG is
  // then decoded as grey (its Y alone, as Pillow's draft('L', ...) gives
  // it: no chroma upsampling or colour conversion), each grey delivered
  // as R = G = B, whose grey is itself; no reference fixes a reduced
  // picture's bytes.
  void reduce(std::int32_t want_width, std::int32_t want_height, std::int32_t* width,
              std::int32_t* height) override {
    if (s_ == nullptr || want_width < 1 || want_height < 1) return;
    const std::int32_t fits = std::min(*width / want_width, *height / want_height);
    int denominator = 1;
    for (int d : {8, 4, 2}) {
      if (fits >= d) {
        denominator = d;
        break;
      }
    }
    if (denominator == 1) return;
    s_->cinfo.scale_num = 1;
    s_->cinfo.scale_denom = static_cast<unsigned int>(denominator);
    *width = (*width + denominator - 1) / denominator;
    *height = (*height + denominator - 1) / denominator;
    width_ = *width;
    if (s_->cinfo.jpeg_color_space == JCS_YCbCr && s_->cinfo.out_color_space == JCS_RGB) {
      s_->cinfo.out_color_space = JCS_GRAYSCALE;
      grey_as_rgb_ = true;
    }
  }

  ConvertStatus row(std::uint8_t* out) override {
    if (!started_) {
      if (s_->cinfo.out_color_space == JCS_CMYK || grey_as_rgb_) {
        scratch_ = static_cast<std::uint8_t*>(heap_.take(static_cast<std::size_t>(width_) * 4));
        if (scratch_ == nullptr) return heap_fault();
      }
      if (!guarded_start(s_)) return fault();
      started_ = true;
    }
    s_->row = scratch_ == nullptr ? out : scratch_;
    if (!guarded_row(s_)) return fault();
    const auto w = static_cast<std::size_t>(width_);
    if (grey_as_rgb_) {
      for (std::size_t x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = scratch_[x];
    } else if (scratch_ != nullptr) {
      cmyk_to_rgb(scratch_, out, w);
    }
    return ConvertStatus::ok;
  }

  // Reads on to EOI. A stream that holds more than its limit is refused
  // even where the picture ended within it.
  ConvertStatus finish() override {
    if (!guarded_finish(s_)) return fault();
    return input_.over_limit() ? ConvertStatus::source_too_long : ConvertStatus::ok;
  }

 private:
  ConvertStatus heap_fault() const {
    return heap_.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
  }
  ConvertStatus fault() {
    if (s_->fault == ConvertStatus::ok) record(s_, ConvertStatus::corrupt, "corrupt data");
    detail_ = s_->detail;
    return s_->fault;
  }

  Input& input_;
  WorkHeap& heap_;
  JpegState* s_ = nullptr;
  std::uint8_t* scratch_ = nullptr;  // a row of CMYK, or of grey delivered as RGB
  std::int32_t width_ = 0;        // of the delivered rows
  int channels_ = 0;
  bool started_ = false;
  bool grey_as_rgb_ = false;  // a reduced YCbCr JPEG, decoded as grey
};

}  // namespace

Decoder* make_jpeg_decoder(Input& input, WorkHeap& heap) { return heap.make<JpegDecoder>(input, heap); }

}  // namespace pixquill::convert_internal
