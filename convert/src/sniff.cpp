// Recognising a source and walking its structure before any pixel is
// decoded: the sides come from the header, and a source cut short is told
// apart from a corrupt one here, where the decoder would only fail (or, for
// JPEG, quietly fill the missing rows).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal.h"
#include "pixquill/formats.h"

namespace pixquill::convert_internal {
namespace {

std::uint32_t big32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
std::uint32_t big16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t little16(const std::uint8_t* p) { return (std::uint32_t{p[1]} << 8) | p[0]; }
std::uint32_t little32(const std::uint8_t* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
         std::uint32_t{p[0]};
}

Header fault(Header header, ConvertStatus status, const char* detail) {
  header.status = status;
  header.detail = detail;
  return header;
}

// The CRC-32 of PNG chunks (ISO 3309, polynomial 0xEDB88320), eight bytes
// a step ("slicing by 8": table k gives the CRC of a byte followed by k
// zero bytes), bytes taken one by one so that the byte order of the
// machine does not matter.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crc_tables() {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      tables[k][n] = tables[0][previous & 0xFF] ^ (previous >> 8);
    }
  }
  return tables;
}
constexpr std::array<std::array<std::uint32_t, 256>, 8> CRC_TABLES = crc_tables();

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  const auto& t = CRC_TABLES;
  std::uint32_t c = 0xFFFFFFFFU;
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t low = c ^ (std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                   (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
    c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFU;
}

// PNG: the 8-byte signature 89 50 4E 47 0D 0A 1A 0A, then chunks, each
//   length (4, big-endian) | type (4) | data (length) | CRC-32 of type+data (4)
// IHDR first (13 bytes: width 4, height 4, bit depth, colour type,
// compression, filter, interlace), IEND last. Every chunk must be whole
// and its CRC right, as Pillow holds them.
Header png(const std::uint8_t* data, std::size_t size) {
  Header h;
  h.format = SourceFormat::png;
  std::size_t at = 8;
  bool first = true;
  while (true) {
    if (size - at < 8) return fault(h, ConvertStatus::truncated, "");
    const std::uint32_t length = big32(data + at);
    const std::uint8_t* type = data + at + 4;
    if (length > 0x7FFFFFFFU) return fault(h, ConvertStatus::corrupt, "bad chunk length");
    if (first) {
      if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) {
        return fault(h, ConvertStatus::corrupt, "first chunk not IHDR");
      }
      if (size - at - 8 < 13) return fault(h, ConvertStatus::truncated, "");
      const std::uint32_t w = big32(data + at + 8);
      const std::uint32_t hh = big32(data + at + 12);
      if (w == 0 || hh == 0 || w > 0x7FFFFFFFU || hh > 0x7FFFFFFFU) {
        return fault(h, ConvertStatus::corrupt, "zero or negative sides");
      }
      // Sides beyond an int32 are kept at its largest: refused all the same.
      h.width = static_cast<std::int32_t>(w);
      h.height = static_cast<std::int32_t>(hh);
      const std::uint8_t depth = data[at + 16];
      const std::uint8_t colour = data[at + 17];
      h.one_bit = depth == 1 && colour == 0;
      first = false;
    }
    if (size - at - 8 < std::size_t{length} + 4) return fault(h, ConvertStatus::truncated, "");
    if (crc32(type, std::size_t{length} + 4) != big32(type + 4 + length)) {
      return fault(h, ConvertStatus::corrupt, "bad chunk CRC");
    }
    // eXIf: a TIFF block; as in Pillow, a later one replaces an earlier.
    if (std::memcmp(type, "eXIf", 4) == 0) h.orientation = exif_orientation(type + 4, length);
    at += std::size_t{length} + 12;
    if (std::memcmp(type, "IEND", 4) == 0) return h;
  }
}

// JPEG: FF D8, then marker segments FF xx with a 2-byte big-endian length
// that counts itself; SOF0 (C0, baseline), SOF1 (C1) and SOF2 (C2,
// progressive) hold precision (1), height (2), width (2). After each SOS
// (DA) segment the entropy-coded data runs to the next FF that is neither
// FF 00 (a stuffed byte) nor a restart marker FF D0-D7. EOI (D9) ends it.
Header jpeg(const std::uint8_t* data, std::size_t size) {
  Header h;
  h.format = SourceFormat::jpeg;
  std::size_t at = 2;
  bool sides_known = false;
  bool progressive = false;
  bool huffman_defined[2][4] = {};
  bool exif_seen = false;
  while (true) {
    // Fill bytes FF before a marker are allowed.
    if (at >= size) return fault(h, ConvertStatus::truncated, "");
    if (data[at] != 0xFF) return fault(h, ConvertStatus::corrupt, "no marker where one belongs");
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) return fault(h, ConvertStatus::truncated, "");
    const std::uint8_t marker = data[at++];
    if (marker == 0xD9) {
      if (!sides_known) return fault(h, ConvertStatus::corrupt, "no frame header");
      return h;
    }
    if (marker >= 0xD0 && marker <= 0xD7) continue;  // a stray restart marker
    if (marker == 0x01) continue;                     // TEM: no length
    if (size - at < 2) return fault(h, ConvertStatus::truncated, "");
    const std::uint32_t length = big16(data + at);
    if (length < 2) return fault(h, ConvertStatus::corrupt, "bad segment length");
    if (size - at < length) return fault(h, ConvertStatus::truncated, "");
    const std::uint8_t* segment = data + at + 2;
    // APP1 "Exif\0\0" and a TIFF block; as in Pillow, the first one counts.
    if (marker == 0xE1 && !exif_seen && length >= 8 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
      exif_seen = true;
      h.orientation = exif_orientation(segment, length - 2);
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (marker > 0xC2) return fault(h, ConvertStatus::unsupported, "lossless or arithmetic-coded JPEG");
      if (length < 8) return fault(h, ConvertStatus::corrupt, "short frame header");
      if (segment[0] != 8) return fault(h, ConvertStatus::unsupported, "JPEG samples of other than 8 bits");
      h.height = static_cast<std::int32_t>(big16(segment + 1));
      h.width = static_cast<std::int32_t>(big16(segment + 3));
      // A height of 0 (given later by a DNL marker) is not taken.
      if (h.width == 0 || h.height == 0) return fault(h, ConvertStatus::unsupported, "JPEG without its height in the frame header");
      sides_known = true;
      progressive = marker == 0xC2;
    }
    // SOS: the Huffman tables it names must have been defined (stb_image
    // 2.27 decodes with whatever an undefined table's storage holds):
    // Ns, then Ns times (component, DC table << 4 | AC table), then Ss, Se,
    // Ah/Al. A progressive DC scan (Ss = 0) uses DC tables only, an AC
    // scan AC tables only, a baseline scan both.
    if (marker == 0xDA) {
      if (length < 3) return fault(h, ConvertStatus::corrupt, "short scan header");
      const std::size_t components = segment[0];
      if (length < 2 + 1 + 2 * components + 3) return fault(h, ConvertStatus::corrupt, "short scan header");
      const std::uint8_t spectral_start = segment[1 + 2 * components];
      for (std::size_t c = 0; c < components; ++c) {
        const std::uint8_t tables = segment[2 + 2 * c];
        const bool dc_used = !progressive || spectral_start == 0;
        const bool ac_used = !progressive || spectral_start > 0;
        if ((dc_used && ((tables >> 4) > 3 || !huffman_defined[0][tables >> 4])) ||
            (ac_used && ((tables & 15) > 3 || !huffman_defined[1][tables & 15]))) {
          return fault(h, ConvertStatus::corrupt, "a scan names an undefined Huffman table");
        }
      }
    }
    // DHT: tables of a class/id byte, 16 counts and as many symbols as
    // they add up to, at most 256. stb_image (2.27) takes more and writes
    // past its tables, so a segment is held to that here.
    if (marker == 0xC4) {
      std::size_t table = 0;
      const std::size_t body = length - 2;
      while (table < body) {
        if (body - table < 17) return fault(h, ConvertStatus::corrupt, "bad Huffman table");
        std::size_t symbols = 0;
        for (std::size_t i = 1; i <= 16; ++i) symbols += segment[table + i];
        if (symbols > 256 || body - table - 17 < symbols) {
          return fault(h, ConvertStatus::corrupt, "bad Huffman table");
        }
        const std::uint8_t class_id = segment[table];
        if ((class_id >> 4) > 1 || (class_id & 15) > 3) return fault(h, ConvertStatus::corrupt, "bad Huffman table");
        huffman_defined[class_id >> 4][class_id & 15] = true;
        table += 17 + symbols;
      }
    }
    at += length;
    if (marker == 0xDA) {
      if (!sides_known) return fault(h, ConvertStatus::corrupt, "scan before the frame header");
      // Past the entropy-coded data to the next real marker.
      while (true) {
        if (size - at < 2) return fault(h, ConvertStatus::truncated, "");
        if (data[at] == 0xFF && data[at + 1] != 0x00 && !(data[at + 1] >= 0xD0 && data[at + 1] <= 0xD7) && data[at + 1] != 0xFF) break;
        if (data[at] == 0xFF && data[at + 1] == 0xFF) {
          // Fill bytes: the marker follows them.
          ++at;
          continue;
        }
        ++at;
      }
    }
  }
}

// GIF: "GIF87a" or "GIF89a", the logical screen: width (2, little-endian),
// height (2), flags (1: 0x80 a global colour table of 2 << (flags & 7)
// entries of 3 bytes), background (1), aspect (1). Then blocks: 21 an
// extension (label, then sub-blocks), 2C an image (left, top, width,
// height: 2 each; flags: 0x80 a local colour table as above; the LZW code
// size; sub-blocks), 3B the end. A sub-block is a length byte and that many
// bytes; a length 0 ends the chain. The picture is the logical screen with
// the first image on it, grown where that image reaches beyond it.
Header gif(const std::uint8_t* data, std::size_t size) {
  Header h;
  h.format = SourceFormat::gif;
  if (size < 13) return fault(h, ConvertStatus::truncated, "");
  h.width = static_cast<std::int32_t>(little16(data + 6));
  h.height = static_cast<std::int32_t>(little16(data + 8));
  if (h.width == 0 || h.height == 0) return fault(h, ConvertStatus::corrupt, "zero sides");
  std::size_t at = 13;
  if ((data[10] & 0x80) != 0) at += 3 * (std::size_t{2} << (data[10] & 7));
  auto skip_sub_blocks = [&](std::size_t* position) {
    while (true) {
      if (*position >= size) return false;
      const std::size_t n = data[*position];
      *position += 1 + n;
      if (n == 0) return true;
    }
  };
  while (true) {
    if (at >= size) return fault(h, ConvertStatus::truncated, "");
    const std::uint8_t block = data[at];
    if (block == 0x21) {
      at += 2;
      if (!skip_sub_blocks(&at)) return fault(h, ConvertStatus::truncated, "");
    } else if (block == 0x2C) {
      if (size - at < 10) return fault(h, ConvertStatus::truncated, "");
      // The picture's canvas grows to hold a first image that reaches
      // beyond the screen, as the decoder's does.
      h.width = std::max(h.width, static_cast<std::int32_t>(little16(data + at + 1) + little16(data + at + 5)));
      h.height = std::max(h.height, static_cast<std::int32_t>(little16(data + at + 3) + little16(data + at + 7)));
      const std::uint8_t flags = data[at + 9];
      at += 10;
      if ((flags & 0x80) != 0) at += 3 * (std::size_t{2} << (flags & 7));
      at += 1;  // the LZW code size
      if (at > size || !skip_sub_blocks(&at) || at > size) {
        return fault(h, ConvertStatus::truncated, "");
      }
      return h;
    } else if (block == 0x3B) {
      return fault(h, ConvertStatus::corrupt, "no image");
    } else {
      return fault(h, ConvertStatus::corrupt, "unknown block");
    }
  }
}

// BMP: "BM", the file size (4, little-endian), 4 reserved, the pixel
// array's offset (4); then the DIB header, its size first (4): 12 for the
// OS/2 core header (width 2, height 2, planes 2, bit count 2), 40 or more
// for the Windows ones (width 4, height 4, signed: negative is top-down,
// planes 2, bit count 2, compression 4). Uncompressed rows are padded to 4
// bytes; the array must be whole.
Header bmp(const std::uint8_t* data, std::size_t size) {
  Header h;
  h.format = SourceFormat::bmp;
  if (size < 26) return fault(h, ConvertStatus::truncated, "");
  const std::uint32_t offset = little32(data + 10);
  const std::uint32_t header_size = little32(data + 14);
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  if (header_size == 12) {
    width = little16(data + 18);
    height = little16(data + 20);
    bits = little16(data + 24);
  } else if (header_size >= 40) {
    if (size < 34) return fault(h, ConvertStatus::truncated, "");
    width = static_cast<std::int32_t>(little32(data + 18));
    height = static_cast<std::int32_t>(little32(data + 22));
    bits = little16(data + 28);
    compression = little32(data + 30);
  } else {
    return fault(h, ConvertStatus::corrupt, "unknown header size");
  }
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0) return fault(h, ConvertStatus::corrupt, "zero or negative sides");
  h.width = width > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(width);
  h.height = height > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(height);
  h.one_bit = bits == 1;
  // 0 BI_RGB, 3 BI_BITFIELDS, 6 BI_ALPHABITFIELDS: rows as they are.
  if (compression != 0 && compression != 3 && compression != 6) {
    return fault(h, ConvertStatus::unsupported, "compressed BMP");
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return fault(h, ConvertStatus::corrupt, "bad bit count");
  }
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  if (std::uint64_t{offset} + stride * static_cast<std::uint64_t>(height) > size) {
    // Sides beyond the limit are refused for what they are, not for the
    // bytes they would need.
    return fault(h, ConvertStatus::truncated, "");
  }
  return h;
}

bool starts(const std::uint8_t* data, std::size_t size, const char* text) {
  const std::size_t n = std::strlen(text);
  return size >= n && std::memcmp(data, text, n) == 0;
}

}  // namespace

SourceFormat recognise(const std::uint8_t* data, std::size_t size) {
  if (starts(data, size, "\x89PNG\r\n\x1A\n")) return SourceFormat::png;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return SourceFormat::jpeg;
  if (starts(data, size, "GIF87a") || starts(data, size, "GIF89a")) return SourceFormat::gif;
  if (starts(data, size, "BM")) return SourceFormat::bmp;
  // PBM, XBM, and the C header and MicroPython module the formats module
  // writes, as the formats module recognises them.
  const OneBitFormat one_bit = format_sniff(data, size);
  if (one_bit == OneBitFormat::pbm || one_bit == OneBitFormat::plain_pbm) return SourceFormat::pbm;
  // PGM, PPM and PAM by their magic (the header reader checks the rest).
  if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') {
    const char kind = static_cast<char>(data[1]);
    return kind == '1' || kind == '4'   ? SourceFormat::unknown  // not PBM as netpbm reads it
           : kind == '2' || kind == '5' ? SourceFormat::pgm
           : kind == '3' || kind == '6' ? SourceFormat::ppm
                                        : SourceFormat::pam;
  }
  if (one_bit == OneBitFormat::xbm) return SourceFormat::xbm;
  if (one_bit == OneBitFormat::c_header) return SourceFormat::c_header;
  if (one_bit == OneBitFormat::micropython) return SourceFormat::micropython;
  // The text picture: "." or "#" first, after an optional UTF-8 byte-order
  // mark.
  std::size_t text_at = starts(data, size, "\xEF\xBB\xBF") ? 3 : 0;
  if (size > text_at && (data[text_at] == '.' || data[text_at] == '#')) return SourceFormat::picture;
  if (size >= 2 && data[0] == 0 && data[1] == 0) return SourceFormat::wbmp;
  return SourceFormat::unknown;
}

Header sniff(const std::uint8_t* data, std::size_t size) {
  Header h;
  h.format = recognise(data, size);
  switch (h.format) {
    case SourceFormat::png: return png(data, size);
    case SourceFormat::jpeg: return jpeg(data, size);
    case SourceFormat::gif: return gif(data, size);
    case SourceFormat::bmp: return bmp(data, size);
    case SourceFormat::pgm:
    case SourceFormat::ppm:
    case SourceFormat::pam: return netpbm_header(data, size);
    case SourceFormat::unknown:
      h.status = ConvertStatus::not_a_picture;
      return h;
    default:
      // The one-bit formats (WBMP, the text picture, PBM, XBM, C,
      // MicroPython): their modules read the sides (convert.cpp).
      h.one_bit = true;
      return h;
  }
}

}  // namespace pixquill::convert_internal
