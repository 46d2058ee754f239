// Byte strings and the heap as allocator, for the tests and the fuzz
// targets alike (so it stays free of GoogleTest).
#ifndef PIXQUILL_TESTS_BYTES_H
#define PIXQUILL_TESTS_BYTES_H

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline void* heap_allocate(std::int32_t n) { return std::malloc(static_cast<std::size_t>(n)); }
inline void heap_release(void* block) { std::free(block); }

#endif  // PIXQUILL_TESTS_BYTES_H
