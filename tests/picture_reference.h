// A plain, byte-at-a-time reading of a text picture, written apart from
// picture_read (which packs eight characters at once and reads in blocks),
// for the fuzz target and the corruption sweep to compare it against.
#ifndef PIXQUILL_TESTS_PICTURE_REFERENCE_H
#define PIXQUILL_TESTS_PICTURE_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/picture.h"

struct ReferenceReading {
  int status;
  PictureFault fault;   // line 0, column 0, width 0, byte -1 when accepted
  std::string picture;  // on status 0: the lines, each ended by "\n"
};

inline ReferenceReading picture_reference(const std::string& input) {
  std::size_t at = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  ReferenceReading reading{PICTURE_LOADED, {0, 0, 0, -1}, ""};
  const auto refuse = [&](int status, std::int32_t line, std::size_t column, int byte = -1) {
    reading.status = status;
    reading.fault.line = line;
    reading.fault.column = static_cast<std::int32_t>(column);
    reading.fault.byte = byte;
    reading.picture.clear();
    return reading;
  };
  if (at == input.size()) return refuse(PICTURE_EMPTY_FILE, 1, 1);
  std::size_t width = 0;
  for (std::int32_t line = 1; at < input.size(); ++line) {
    if (line > pixquill::WBMP_MAX_SIDE) return refuse(PICTURE_TOO_HIGH, line, 1);
    std::string text;
    for (;;) {
      const std::size_t column = text.size() + 1;
      if (at == input.size()) break;
      const char c = input[at];
      if (c == '\n') {
        at += 1;
        break;
      }
      if (c == '\r') {
        if (at + 1 < input.size() && input[at + 1] == '\n') {
          at += 2;
          break;
        }
        return refuse(PICTURE_LONE_CR, line, column);
      }
      if (line == 1 && column > pixquill::WBMP_MAX_SIDE) {
        return refuse(PICTURE_TOO_WIDE, line, column);
      }
      if (line > 1 && column > width) return refuse(PICTURE_LINE_LONGER, line, column);
      if (c != '.' && c != '#') {
        return refuse(PICTURE_BAD_CHARACTER, line, column, static_cast<unsigned char>(c));
      }
      text += c;
      ++at;
    }
    if (text.empty()) return refuse(PICTURE_EMPTY_LINE, line, 1);
    if (line == 1) {
      width = text.size();
      reading.fault.width = static_cast<std::int32_t>(width);
    }
    if (text.size() < width) return refuse(PICTURE_LINE_SHORTER, line, text.size() + 1);
    reading.picture += text + "\n";
  }
  reading.fault.width = 0;
  return reading;
}

#endif  // PIXQUILL_TESTS_PICTURE_REFERENCE_H
