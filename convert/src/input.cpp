// The source's bytes as the decoders pull them: the caller's memory, or a
// stream through one buffer, so that no whole file is ever held.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace pixquill::convert_internal {

// A memory source is buffered whole from the start (end_ and the limit are its size), so fill
// never reads for it.
Input::Input(const std::uint8_t* data, std::size_t size)
    : data_(data), end_(size), limit_(size) {}

// A stream starts with an empty buffer (at_ and end_ at 0), and data_ and buffer_ point at the
// same block.
Input::Input(std::FILE* stream, std::uint8_t* buffer, std::size_t capacity, std::size_t limit)
    : stream_(stream), data_(buffer), buffer_(buffer), capacity_(capacity), limit_(limit) {}

// Moves what is left to the buffer's front and reads until `wanted` bytes
// are there, the stream ends, fails, or passes the limit.
bool Input::fill(std::size_t wanted) {
  // Memory has nothing more to give, so the answer only says whether enough is left.
  if (stream_ == nullptr) return end_ - at_ >= wanted;
  // Capped at the buffer's size, so a larger ask is answered short instead of never being met.
  wanted = std::min(wanted, capacity_);
  if (end_ - at_ >= wanted) return true;
  // Unread bytes move to the front so the whole capacity behind them can be refilled.
  if (at_ > 0) {
    std::memmove(buffer_, buffer_ + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  while (end_ < wanted && !failed_ && !over_limit_) {
    const std::size_t got = std::fread(buffer_ + end_, 1, capacity_ - end_, stream_);
    if (got == 0) {
      // A zero count is either the end or an error; only ferror marks failure, so a clean end
      // leaves failed_ false.
      failed_ = std::ferror(stream_) != 0;
      break;
    }
    taken_ += got;
    end_ += got;
    if (taken_ > limit_) {
      // The bytes beyond the limit are no part of the source.
      over_limit_ = true;
      // Example: limit 100 and taken_ going from 90 to 130 drops end_ by 30, keeping exactly the
      // first 100 bytes.
      end_ -= static_cast<std::size_t>(taken_ - limit_);
    }
  }
  return end_ - at_ >= wanted;
}

std::size_t Input::read(void* out, std::size_t n) {
  auto* to = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < n) {
    // Refills only once the buffer is drained; a false fill means end, error or limit, and the
    // count comes back short.
    if (at_ == end_ && !fill(1)) break;
    const std::size_t part = std::min(n - done, end_ - at_);
    std::memcpy(to + done, data_ + at_, part);
    at_ += part;
    done += part;
  }
  offset_ += done;
  return done;
}

std::size_t Input::skip(std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (at_ == end_ && !fill(1)) break;
    const std::size_t part = std::min(n - done, end_ - at_);
    at_ += part;
    done += part;
  }
  offset_ += done;
  return done;
}

std::size_t Input::peek(const std::uint8_t** at, std::size_t n) {
  // The result of fill is not needed: the minimum below reports how many bytes are there.
  fill(n);
  *at = data_ + at_;
  return std::min(n, end_ - at_);
}

// On a stream this reads ahead, which can set failed() or over_limit().
bool Input::at_end() { return at_ == end_ && !fill(1); }

void Decoder::reduce(std::int32_t /*want_width*/, std::int32_t /*want_height*/,
                     std::int32_t* width, std::int32_t* height) {
  static_cast<void>(width);
  static_cast<void>(height);
}

ConvertStatus Decoder::finish() { return ConvertStatus::ok; }

ConvertStatus Decoder::count(std::int32_t* frames) {
  *frames = 1;
  return ConvertStatus::ok;
}

ConvertStatus read_whole(Input& input, WorkHeap& heap, const std::uint8_t** data,
                         std::size_t* size, std::uint8_t** owned) {
  *owned = nullptr;
  // Memory is handed over as it is, with no copy and *owned left null.
  if (input.memory() != nullptr) {
    *data = input.memory();
    *size = input.memory_size();
    return ConvertStatus::ok;
  }
  // A block doubled as it fills.
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::uint8_t* block = nullptr;
  while (true) {
    if (used == capacity) {
      // 65536 bytes first, then doubling: 131072, 262144, and so on.
      const std::size_t grown = capacity == 0 ? std::size_t{1} << 16 : 2 * capacity;
      auto* bigger = static_cast<std::uint8_t*>(heap.resize(block, grown));
      if (bigger == nullptr) {
        // When growing is refused, the block read so far is still held and is given back here.
        heap.give(block);
        return heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
      }
      block = bigger;
      capacity = grown;
    }
    const std::size_t got = input.read(block + used, capacity - used);
    used += got;
    // A full block grows before the next read, so only a read that brings nothing ends the loop.
    if (got == 0) break;
  }
  // A short read alone cannot tell the end from an error or the limit, so the Input's flags
  // decide.
  if (input.failed() || input.over_limit()) {
    heap.give(block);
    return input.failed() ? ConvertStatus::read_failed : ConvertStatus::source_too_long;
  }
  *data = block;
  *size = used;
  *owned = block;
  return ConvertStatus::ok;
}

// A picture through its decoder, every row into one block.
ConvertStatus decode_whole(const std::uint8_t* data, std::size_t size, SourceFormat format,
                          WorkHeap& heap, Decoded* out, const char** detail) {
  Input input(data, size);
  Decoder* decoder = make_decoder(format, input, heap);
  if (decoder == nullptr) return heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
  SourceInfo info;
  ConvertStatus status = decoder->open(&info);
  if (status == ConvertStatus::ok) {
    const std::size_t row_bytes = static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.channels);
    // For example, 640 wide RGB by 480 rows takes 1920 * 480 = 921600 bytes.
    auto* pixels = static_cast<std::uint8_t*>(heap.take(row_bytes * static_cast<std::size_t>(info.height)));
    if (pixels == nullptr) status = heap.over_budget() ? ConvertStatus::over_budget : ConvertStatus::no_memory;
    // Rows stop at the first status that is not ok, and finish runs only after every row.
    for (std::int32_t y = 0; pixels != nullptr && y < info.height && status == ConvertStatus::ok; ++y) {
      status = decoder->row(pixels + static_cast<std::size_t>(y) * row_bytes);
    }
    if (status == ConvertStatus::ok) status = decoder->finish();
    if (status == ConvertStatus::ok) {
      out->width = info.width;
      out->height = info.height;
      out->channels = info.channels;
      out->pixels = pixels;
    } else {
      // On any fault the rows are not handed out, and their block goes back to the heap.
      heap.give(pixels);
    }
  }
  *detail = decoder->detail();
  heap.destroy(decoder);
  return status;
}

}  // namespace pixquill::convert_internal
