// Byte strings and whole files, for the tests and
// the fuzz targets alike (so it stays free of GoogleTest).
#ifndef PIXQUILL_TESTS_BYTES_H
#define PIXQUILL_TESTS_BYTES_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Every byte from the stream's position to its end.
inline std::string read_all(std::FILE* file) {
  std::string all;
  char block[4096];
  for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
    all.append(block, got);
  }
  return all;
}

// Every byte of the file; nullopt when it cannot be opened or read.
inline std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string all = read_all(file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return all;
}

#endif  // PIXQUILL_TESTS_BYTES_H
