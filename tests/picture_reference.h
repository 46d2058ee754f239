// A plain, byte-at-a-time reading of a text picture, written apart from
// picture_read (which packs eight characters at once and reads in blocks),
// for the fuzz target and the corruption sweep to compare it against.
#ifndef PIXQUILL_TESTS_PICTURE_REFERENCE_H
#define PIXQUILL_TESTS_PICTURE_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "pixquill/picture.h"

struct ReferenceReading {
  pixquill::PictureStatus status;
  pixquill::PictureFault fault;  // line 0, column 0, width 0, byte -1 when accepted; the limit 1000
  std::string picture;           // on status 0: the lines, each ended by "\n"
};

inline ReferenceReading picture_reference(const std::string& input) {
  std::size_t at = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  ReferenceReading reading{pixquill::PictureStatus::ok, {0, 0, 0, -1, pixquill::WBMP_MAX_SIDE}, ""};
  const auto refuse = [&](pixquill::PictureStatus status, std::int32_t line, std::size_t column,
                          int byte = -1) {
    reading.status = status;
    reading.fault.line = line;
    reading.fault.column = static_cast<std::int32_t>(column);
    reading.fault.byte = byte;
    reading.picture.clear();
    return reading;
  };
  if (at == input.size()) return refuse(pixquill::PictureStatus::empty_file, 1, 1);
  std::size_t width = 0;
  for (std::int32_t line = 1; at < input.size(); ++line) {
    if (line > pixquill::WBMP_MAX_SIDE) return refuse(pixquill::PictureStatus::too_high, line, 1);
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
        return refuse(pixquill::PictureStatus::lone_cr, line, column);
      }
      if (line == 1 && column > pixquill::WBMP_MAX_SIDE) {
        return refuse(pixquill::PictureStatus::too_wide, line, column);
      }
      if (line > 1 && column > width)
        return refuse(pixquill::PictureStatus::line_longer, line, column);
      if (c != pixquill::PICTURE_SET && c != pixquill::PICTURE_CLEAR) {
        return refuse(pixquill::PictureStatus::bad_character, line, column,
                      static_cast<unsigned char>(c));
      }
      text += c;
      ++at;
    }
    if (text.empty()) return refuse(pixquill::PictureStatus::empty_line, line, 1);
    if (line == 1) {
      width = text.size();
      reading.fault.width = static_cast<std::int32_t>(width);
    }
    if (text.size() < width)
      return refuse(pixquill::PictureStatus::line_shorter, line, text.size() + 1);
    reading.picture += text + "\n";
  }
  reading.fault.width = 0;
  return reading;
}

// quillpix's whole message for a picture refused with `status` at `fault`,
// from the library's words for the fault.
inline std::string bad_picture_message(const std::string& path, pixquill::PictureStatus status,
                                       const pixquill::PictureFault& fault) {
  char words[64];
  if (pixquill::picture_fault_words(status, fault, words, sizeof words) == 0) return "";
  return "*** pixQuill ERROR \"bad picture \"" + path + "\" line " + std::to_string(fault.line) +
         " column " + std::to_string(fault.column) + ": " + words + "\"\n\n";
}

#endif  // PIXQUILL_TESTS_PICTURE_REFERENCE_H
