// What the tests of GIF frames share: GIF files written here, frame by
// frame (every index a literal LZW code, so that any picture is quick to
// write), and the peers run through a shell (Pillow for /usr/bin/python3,
// ImageMagick's convert).
#ifndef PIXQUILL_TESTS_GIF_SUPPORT_H
#define PIXQUILL_TESTS_GIF_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pixquill_tests {

inline std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }

// A GIF frame's LZW data for `pixels` (indices below 2^bits, bits >= 2):
// every index a literal code, a clear code before the dictionary would
// widen the codes; `stop_after` pixels, then the end code.
inline std::string lzw(int bits, const std::vector<int>& pixels, std::size_t stop_after) {
  const int clear = 1 << bits;
  const int width = bits + 1;
  std::string packed;
  std::uint32_t acc = 0;
  int held = 0;
  const auto put = [&](int code) {
    acc |= static_cast<std::uint32_t>(code) << held;
    held += width;
    while (held >= 8) {
      packed += static_cast<char>(acc & 0xFF);
      acc >>= 8;
      held -= 8;
    }
  };
  for (std::size_t i = 0; i < pixels.size() && i < stop_after; ++i) {
    if (i % static_cast<std::size_t>(clear - 2) == 0) put(clear);
    put(pixels[i]);
  }
  put(clear + 1);
  if (held > 0) packed += static_cast<char>(acc & 0xFF);
  std::string out(1, static_cast<char>(bits));
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::string part = packed.substr(at, 255);
    out += static_cast<char>(part.size());
    out += part;
  }
  return out + '\0';
}

struct GifFrame {
  GifFrame(int l, int t, int w, int h, std::vector<int> p, int transparent_index = -1, std::string local = "",
           std::size_t stop = SIZE_MAX)
      : left(l), top(t), width(w), height(h), pixels(std::move(p)), transparent(transparent_index),
        colours(std::move(local)), stop_after(stop) {}
  int left, top, width, height;
  std::vector<int> pixels;
  int transparent;      // the index, or -1
  std::string colours;  // a local table (3 bytes an entry, 2^n entries), or none
  std::size_t stop_after;  // pixels coded before the end code
  int disposal = 0;        // the graphic control extension's method
  int delay = -1;          // its delay in hundredths; -1: no extension unless needed
  bool interlaced = false;
  GifFrame& disposing(int method) {
    disposal = method;
    return *this;
  }
  GifFrame& lasting(int hundredths) {
    delay = hundredths;
    return *this;
  }
  GifFrame& interlacing() {
    interlaced = true;
    return *this;
  }
};

// A GIF of `frames` on a screen whose background index is `background`.
inline std::string gif(int screen_width, int screen_height, const std::string& global, const std::vector<GifFrame>& frames,
                int background = 0) {
  const auto table_bits = [](const std::string& t) {
    int n = 0;
    while ((3 << (n + 1)) < static_cast<int>(t.size())) ++n;
    return n;
  };
  std::string out = "GIF89a" + le16(screen_width) + le16(screen_height);
  out += static_cast<char>(global.empty() ? 0 : 0x80 | table_bits(global));
  out += static_cast<char>(background);
  out += '\0' + global;
  for (const GifFrame& f : frames) {
    if (f.transparent >= 0 || f.disposal != 0 || f.delay >= 0) {
      out += "!\xF9\x04";
      out += static_cast<char>(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0));
      out += le16(std::max(f.delay, 0));
      out += static_cast<char>(std::max(f.transparent, 0));
      out += '\0';
    }
    out += ',' + le16(f.left) + le16(f.top) + le16(f.width) + le16(f.height);
    out += static_cast<char>((f.colours.empty() ? 0 : 0x80 | table_bits(f.colours)) | (f.interlaced ? 0x40 : 0));
    out += f.colours;
    std::vector<int> coded = f.pixels;
    if (f.interlaced) {
      // The rows in their four passes: every 8th from 0, every 8th from
      // 4, every 4th from 2, every 2nd from 1.
      coded.clear();
      for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = first; y < f.height; y += step) {
          coded.insert(coded.end(), f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
        }
      }
    }
    out += lzw(8, coded, f.stop_after);
  }
  return out + ';';
}

inline std::string gif(int screen_width, int screen_height, const std::string& global, const GifFrame& f) {
  return gif(screen_width, screen_height, global, std::vector<GifFrame>{f});
}

// w x h indices 0 to 6 (4 to 6 beyond a table of four), varied by `seed`.
inline std::vector<int> indices(int w, int h, int seed) {
  std::vector<int> p;
  for (int i = 0; i < w * h; ++i) p.push_back((i * 3 + seed + i / w) % 7);
  return p;
}

// A global table of four colours.
inline const std::string kFourColours("\xFF\0\0\0\xFF\0\0\0\xFF\x10\x20\x30", 12);

struct NamedGif {
  const char* name;
  std::string file;
};

// GIFs whose frames compose by every rule: the first ("moving") has
// frames of other sizes and places, the last with a local table and a
// graphic control extension 8 bytes before its descriptor.
inline std::vector<NamedGif> composing_gifs() {
  const std::string local("\x01\x02\x03\x04\x05\x06", 6);
  const auto& four = kFourColours;
  return {
      // a local table, no disposal; the second frame has no graphic
      // control extension (Pillow drops the first's duration)
      {"moving", gif(12, 10, four,
                     {GifFrame(0, 0, 12, 10, indices(12, 10, 0)).lasting(7), GifFrame(2, 2, 4, 3, indices(4, 3, 1)),
                      GifFrame(6, 5, 5, 4, indices(5, 4, 2), -1, local).lasting(20)})},
      // disposal 2 without transparency: the screen's background index (1)
      {"background",
       gif(8, 6, four,
           {GifFrame(0, 0, 8, 6, indices(8, 6, 3)), GifFrame(1, 1, 6, 4, indices(6, 4, 4)).disposing(2).lasting(5),
            GifFrame(0, 0, 3, 3, indices(3, 3, 5))},
           1)},
      // a transparent first frame (RGBA from then on), disposal 2 and 3,
      // transparent pixels of later frames leaving the canvas
      {"transparent",
       gif(8, 6, four,
           {GifFrame(0, 0, 8, 6, indices(8, 6, 6), 2).disposing(2),
            GifFrame(2, 1, 5, 4, indices(5, 4, 0), 3).disposing(3).lasting(7),
            GifFrame(0, 0, 8, 6, indices(8, 6, 1), 0), GifFrame(3, 3, 2, 2, indices(2, 2, 2))})},
      // disposal 3, then frames that leave it unspecified (it stays 3)
      {"restore",
       gif(8, 6, four,
           {GifFrame(0, 0, 8, 6, indices(8, 6, 2)), GifFrame(1, 1, 4, 4, indices(4, 4, 3)).disposing(3),
            GifFrame(3, 2, 4, 4, indices(4, 4, 4)).lasting(3), GifFrame(0, 0, 2, 2, indices(2, 2, 5))})},
      // an interlaced later frame
      {"interlaced", gif(9, 11, four,
                         {GifFrame(0, 0, 9, 11, indices(9, 11, 1)), GifFrame(1, 1, 7, 9, indices(7, 9, 2)).interlacing()})},
      // a first frame beyond the screen grows the canvas; a later one does
      // not (Pillow's size grows, its pixels stay on the first canvas)
      {"beyond", gif(5, 4, four,
                     {GifFrame(2, 1, 6, 5, indices(6, 5, 1)), GifFrame(1, 1, 3, 3, indices(3, 3, 2)),
                      GifFrame(4, 3, 5, 4, indices(5, 4, 3)).lasting(2)})},
  };
}

#ifndef _WIN32
// The standard output of a shell command; "" when it fails.
inline std::string output_of(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (::pclose(pipe) != 0) out.clear();
  return out;
}

inline bool has_pillow() {
  static const bool there = output_of("/usr/bin/python3 -c 'import PIL; print(1)' 2>/dev/null") == "1\n";
  return there;
}

inline bool has_imagemagick() {
  static const bool there = output_of("convert -version 2>/dev/null").find("ImageMagick") != std::string::npos;
  return there;
}

#endif  // _WIN32

}  // namespace pixquill_tests

#endif  // PIXQUILL_TESTS_GIF_SUPPORT_H
