// Test fixtures for the image tests: writers of small B16, BMP, GIF, PNG and
// JPEG images made in memory, so that every test knows its exact pixels.
#pragma once

#include <jpeglib.h>
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace imgfix {

using Bytes = std::vector<uint8_t>;

// Overwrites two existing bytes, low byte first: 0x1234 at 10 gives b[10] = 0x34 and b[11] = 0x12.
// The buffer must already reach that far; app16 is the variant that grows it.
inline void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}
inline void app16(Bytes& b, uint32_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}

// A picture: w x h colours 0x00RRGGBB, rows from the top.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  // Row-major lookup without a range check: x must be below w, y below h, and px must hold w * h
  // entries.
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// A picture with some structure: gradients and a few solid blocks.
inline Picture pattern(int w, int h, uint32_t seed = 1) {
  Picture p;
  p.w = w;
  p.h = h;
  p.px.resize((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Red climbs from 0 in the first column to 255 in the last: with w = 5, column 2 gets 510 /
      // 4 = 127. A width of 1 divides by 1 instead of 0. Green does the same down the rows.
      uint32_t r = (uint32_t)(x * 255 / (w > 1 ? w - 1 : 1));
      uint32_t g = (uint32_t)(y * 255 / (h > 1 ? h - 1 : 1));
      // Blue wraps at 256 and takes in the seed, so pictures of one size with seeds 1 and 2 differ
      // at every pixel. For x = 2, y = 3, seed 1 it is 14 + 39 + 31 = 84.
      uint32_t b = (uint32_t)((x * 7 + y * 13 + seed * 31) & 0xFF);
      p.px[(size_t)y * w + x] = (r << 16) | (g << 8) | b;
    }
  return p;
}

// ---------------------------------------------------------------- B16
inline Bytes b16(const Picture& p, bool key = false, uint32_t keyColour = 0, uint16_t off10 = 54) {
  Bytes b(54, 0);
  // off10 changes this field only; the pixels start at byte 54 whatever it says.
  put16(b, 10, off10);
  put16(b, 18, (uint32_t)p.w);
  put16(b, 22, (uint32_t)p.h);
  if (key) {
    b[46] = 1;
    put32(b, 48, keyColour);
  }
  // Four bytes per pixel, low byte first, in the order of px: the top row comes first and rows
  // have no padding.
  for (uint32_t c : p.px) {
    b.push_back((uint8_t)c);
    b.push_back((uint8_t)(c >> 8));
    b.push_back((uint8_t)(c >> 16));
    b.push_back((uint8_t)(c >> 24));
  }
  return b;
}

// ---------------------------------------------------------------- BMP
struct BmpSpec {
  int w = 0, h = 0;
  int bpp = 24;                     // 1..8 or 24 (also 16, 32 to test refusal)
  bool topDown = false;
  // Goes into the header only; the pixels are stored uncompressed whatever the value.
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;          // written to offset 46
  // Its size alone decides how many entries are written and where the pixels start, so colorsUsed
  // may disagree with it.
  std::vector<uint32_t> palette;    // 0x00RRGGBB
  // Needs w * h entries with the top row first, also when topDown is false; bmp() does the
  // flipping.
  std::vector<uint32_t> values;     // per pixel: palette index or colour
};

// A 24-bit BMP of the picture's colours.
inline BmpSpec rgbBmp(const Picture& p) {
  BmpSpec s;
  s.w = p.w;
  s.h = p.h;
  s.values = p.px;
  return s;
}

inline Bytes bmp(const BmpSpec& s) {
  // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  const uint32_t stride = ((uint32_t)s.bpp * s.w + 31) / 32 * 4;
  const uint32_t palBytes = 4 * (uint32_t)s.palette.size();
  const uint32_t off = 54 + palBytes;
  Bytes b(off + stride * s.h, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, (uint32_t)b.size());
  put32(b, 10, off);
  put32(b, 14, 40);
  put32(b, 18, (uint32_t)s.w);
  // A negative height marks rows stored from the top; the cast keeps its two's complement bits.
  put32(b, 22, (uint32_t)(s.topDown ? -s.h : s.h));
  put16(b, 26, 1);
  put16(b, 28, (uint32_t)s.bpp);
  put32(b, 30, s.compression);
  put32(b, 34, stride * s.h);
  put32(b, 46, s.colorsUsed);
  for (size_t i = 0; i < s.palette.size(); ++i) put32(b, 54 + 4 * i, s.palette[i]);
  for (int y = 0; y < s.h; ++y) {
    // Without topDown the last picture row is stored first: with h = 4, row 0 lands in stored row
    // 3.
    int stored = s.topDown ? y : s.h - 1 - y;
    uint8_t* row = b.data() + off + (size_t)stored * stride;
    for (int x = 0; x < s.w; ++x) {
      uint32_t v = s.values[(size_t)y * s.w + x];
      // Depths 16 and 32 match neither branch, so their pixel bytes stay zero; only the header and
      // the size are right for them.
      if (s.bpp == 24) {
        row[3 * x] = (uint8_t)v;
        row[3 * x + 1] = (uint8_t)(v >> 8);
        row[3 * x + 2] = (uint8_t)(v >> 16);
      } else if (s.bpp <= 8) {
        // Indexes are packed from the top bit down. At 4 bpp, pixel 1 starts at bit 4, so value 5
        // sets bits 5 and 7 of the row and the byte gains 0x05. The OR relies on the buffer
        // starting as zeros.
        uint64_t bit = (uint64_t)s.bpp * x;
        for (int k = 0; k < s.bpp; ++k) {
          uint64_t bb = bit + k;
          if (v & (1u << (s.bpp - 1 - k))) row[bb >> 3] |= (uint8_t)(0x80 >> (bb & 7));
        }
      }
    }
  }
  return b;
}

// ---------------------------------------------------------------- GIF
struct LzwResult {
  Bytes subBlocks;          // length-prefixed, with the terminator
  // Set when code 4095 is written while the table stays full, which takes deferClear; a test can
  // check that its input really reached that case.
  bool used4095AfterFull = false;
};

// GIF LZW encoder.  `deferClear`: once the table is full, keep writing
// 12-bit codes without a clear code (as some encoders do).
inline LzwResult lzwEncode(const std::vector<uint8_t>& idx, int minCode, bool deferClear = false,
                           std::vector<uint8_t>* string4095 = nullptr) {
  // Every index must be below clear, as codes from there up have other meanings. With minCode 2,
  // clear is 4, the end code 5, the first free code 6, and codes start 3 bits wide.
  const uint32_t clear = 1u << minCode, eoi = clear + 1;
  uint32_t next = eoi + 1, width = minCode + 1;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> dict;
  // Pixel run behind each code, kept only to hand out the run of code 4095.
  std::vector<std::vector<uint8_t>> strings(4096);
  for (uint32_t i = 0; i < clear; ++i) strings[i] = {(uint8_t)i};
  Bytes raw;
  uint32_t acc = 0, nbits = 0;
  bool full = false;
  LzwResult res;
  // Packs codes from the low bit up. At most 7 bits are left over from the call before, so acc
  // never holds more than 19 bits.
  auto emit = [&](uint32_t code) {
    acc |= code << nbits;
    nbits += width;
    while (nbits >= 8) {
      raw.push_back((uint8_t)acc);
      acc >>= 8;
      nbits -= 8;
    }
    if (full && code == 4095) res.used4095AfterFull = true;
  };
  emit(clear);
  if (!idx.empty()) {
    uint32_t w = idx[0];
    std::vector<uint8_t> ws = {idx[0]};
    for (size_t i = 1; i < idx.size(); ++i) {
      uint8_t k = idx[i];
      auto it = dict.find({w, k});
      // w is the code of the longest known run so far and ws its pixels. While the table knows the
      // run plus k, nothing is written.
      if (it != dict.end()) {
        w = it->second;
        ws.push_back(k);
        continue;
      }
      emit(w);
      if (next < 4096) {
        dict[{w, k}] = next;
        strings[next] = ws;
        strings[next].push_back(k);
        ++next;
        // The test is > and not >= because a decoder adds each entry one code later than this
        // encoder. With minCode 2, the third new entry is code 8 and makes next 9, so the fourth
        // data code is the first with 4 bits. Widening earlier would put the two out of step.
        if (next > (1u << width) && width < 12) ++width;
        if (next == 4096) {
          full = true;
          if (string4095) *string4095 = strings[4095];
          // The clear code still goes out 12 bits wide; only then do the table and width restart.
          // With deferClear the table stays frozen and codes remain 12 bits.
          if (!deferClear) {
            emit(clear);
            dict.clear();
            next = eoi + 1;
            width = minCode + 1;
            full = false;
          }
        }
      }
      // k was not covered by the code just written, so it starts the next run.
      w = k;
      ws = {k};
    }
    emit(w);
  }
  emit(eoi);
  if (nbits > 0) raw.push_back((uint8_t)acc);
  // GIF data travels in blocks of at most 255 bytes, each after its length: 300 bytes become 255
  // and 45. The zero length after the loop ends the chain.
  for (size_t i = 0; i < raw.size(); i += 255) {
    size_t n = std::min<size_t>(255, raw.size() - i);
    res.subBlocks.push_back((uint8_t)n);
    res.subBlocks.insert(res.subBlocks.end(), raw.begin() + i, raw.begin() + i + n);
  }
  res.subBlocks.push_back(0);
  return res;
}

struct GifFrameSpec {
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<uint8_t> idx;        // w x h indexes
  std::vector<uint32_t> local;     // local table (power of two entries) or empty
  // Sets the descriptor bit only. idx is encoded in the order given, so rows must already be in
  // interlaced order if the decoded picture is to look right.
  bool interlaceFlag = false;
  bool gce = false;
  int disposal = 0;
  bool transparent = false;
  uint8_t transparentIndex = 0;
  uint16_t delay = 0;
  int minCode = 0;                 // 0: from the table size
  int forceCodeSize = -1;          // write this code-size byte instead
  bool deferClear = false;
};

// Smallest b of at least 1 with 2^b >= entries: 2 gives 1, 4 gives 2, 5 gives 3, 256 gives 8.
inline int bitsFor(size_t entries) {
  int b = 1;
  while ((1u << b) < entries) ++b;
  return b;
}

// Adds no padding. The size field can only express powers of two, so a table of 3 colours would be
// announced as 4 and the reader would take the next bytes as a colour.
inline void appTable(Bytes& b, const std::vector<uint32_t>& t) {
  for (uint32_t c : t) {
    b.push_back((uint8_t)(c >> 16));
    b.push_back((uint8_t)(c >> 8));
    b.push_back((uint8_t)c);
  }
}

// A frame of w x h pixels at (left, top), all of the colour index.
inline GifFrameSpec solid(int left, int top, int w, int h, uint8_t index) {
  GifFrameSpec f;
  f.left = left;
  f.top = top;
  f.w = w;
  f.h = h;
  f.idx.assign((size_t)w * h, index);
  return f;
}

struct GifSpec {
  int w = 0, h = 0;
  std::vector<uint32_t> global;    // power of two entries, or empty
  uint8_t background = 0;
  std::vector<GifFrameSpec> frames;
  bool comment = false;            // a comment and an application extension first
};

// A w x h GIF of one frame, all of colour 1 of the global table.
inline GifSpec solidGif(int w, int h, std::vector<uint32_t> global) {
  // The global table needs at least two entries for colour 1 to exist.
  GifSpec s;
  s.w = w;
  s.h = h;
  s.global = std::move(global);
  s.frames.push_back(solid(0, 0, w, h, 1));
  return s;
}

inline Bytes gif(const GifSpec& s) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  app16(b, (uint32_t)s.w);
  app16(b, (uint32_t)s.h);
  uint8_t flags = 0;
  // The low three bits hold the table's bit count minus one: 4 colours give 0xF1, 256 give 0xF7.
  if (!s.global.empty()) flags = (uint8_t)(0x80 | 0x70 | (bitsFor(s.global.size()) - 1));
  b.push_back(flags);
  b.push_back(s.background);
  b.push_back(0);
  appTable(b, s.global);
  if (s.comment) {
    const char* text = "made for a test";
    b.push_back(0x21);
    b.push_back(0xFE);
    b.push_back((uint8_t)strlen(text));
    b.insert(b.end(), text, text + strlen(text));
    b.push_back(0);
    b.push_back(0x21);
    b.push_back(0xFF);
    b.push_back(11);
    const char* app = "NETSCAPE2.0";
    b.insert(b.end(), app, app + 11);
    // A three-byte block: id 1, then a 16-bit loop count of 0, which means repeat without end. The
    // last zero closes the extension.
    b.push_back(3);
    b.push_back(1);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
  }
  for (const auto& f : s.frames) {
    if (f.gce) {
      b.push_back(0x21);
      b.push_back(0xF9);
      b.push_back(4);
      // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 2 with
      // transparency gives 9. The index is written below even when the flag is off.
      b.push_back((uint8_t)(((f.disposal & 7) << 2) | (f.transparent ? 1 : 0)));
      app16(b, f.delay);
      b.push_back(f.transparentIndex);
      b.push_back(0);
    }
    b.push_back(0x2C);
    app16(b, (uint32_t)f.left);
    app16(b, (uint32_t)f.top);
    app16(b, (uint32_t)f.w);
    app16(b, (uint32_t)f.h);
    uint8_t df = 0;
    if (!f.local.empty()) df = (uint8_t)(0x80 | (bitsFor(f.local.size()) - 1));
    if (f.interlaceFlag) df |= 0x40;
    b.push_back(df);
    appTable(b, f.local);
    size_t entries = !f.local.empty() ? f.local.size() : s.global.size();
    // A local table takes the place of the global one. GIF allows no code size below 2, so a
    // two-colour table, which needs 1 bit, still gets 2.
    int minCode = f.minCode ? f.minCode : std::max(2, bitsFor(entries ? entries : 2));
    // forceCodeSize changes this byte alone; the data is still encoded with minCode, so the two
    // can be made to disagree.
    b.push_back((uint8_t)(f.forceCodeSize >= 0 ? f.forceCodeSize : minCode));
    LzwResult l = lzwEncode(f.idx, minCode, f.deferClear);
    b.insert(b.end(), l.subBlocks.begin(), l.subBlocks.end());
  }
  b.push_back(0x3B);
  return b;
}

// ---------------------------------------------------------------- PNG
struct PngSpec {
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlace = false;
  std::vector<uint32_t> palette;   // for palette images
};

// Writes a PNG of the picture: RGB(A) from the colours; gray from the green
// channel; palette images from `values` as indexes into spec.palette.
inline Bytes png(const Picture& p, const PngSpec& spec, const std::vector<uint32_t>* values = nullptr) {
  Bytes out;
  png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(w);
  if (setjmp(png_jmpbuf(w))) {
    png_destroy_write_struct(&w, &info);
    return {};
  }
  png_set_write_fn(
      w, &out,
      [](png_structp pp, png_bytep data, size_t len) {
        Bytes* o = (Bytes*)png_get_io_ptr(pp);
        o->insert(o->end(), data, data + len);
      },
      nullptr);
  png_set_IHDR(w, info, (png_uint_32)p.w, (png_uint_32)p.h, spec.bitDepth, spec.colorType,
               spec.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
    for (uint32_t c : spec.palette) pal.push_back({(png_byte)(c >> 16), (png_byte)(c >> 8), (png_byte)c});
    png_set_PLTE(w, info, pal.data(), (int)pal.size());
  }
  png_write_info(w, info);
  // Depths below 8 also count as one byte here, which makes the row buffers larger than the packed
  // pixels need.
  const int bytesPerSample = spec.bitDepth == 16 ? 2 : 1;
  int channels = 3;
  switch (spec.colorType) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGBA: channels = 4; break;
    case PNG_COLOR_TYPE_PALETTE: channels = 1; break;
  }
  // All rows are built before writing because png_write_image takes the whole picture and, for
  // Adam7, goes over it several times.
  std::vector<std::vector<uint8_t>> rows((size_t)p.h);
  for (int y = 0; y < p.h; ++y) {
    auto& r = rows[(size_t)y];
    r.assign((size_t)p.w * channels * bytesPerSample + 8, 0);
    for (int x = 0; x < p.w; ++x) {
      uint32_t c = p.at(x, y);
      uint8_t R = (uint8_t)(c >> 16), G = (uint8_t)(c >> 8), B = (uint8_t)c;
      if (spec.bitDepth < 8) {
        // Palette images need a non-null values with w * h indexes, each below 2^bitDepth, or its
        // bits spill into a neighbour. Gray keeps the top bits of green: 0xB4 at depth 2 gives 2.
        uint32_t v = spec.colorType == PNG_COLOR_TYPE_PALETTE ? (*values)[(size_t)y * p.w + x]
                                                              : (uint32_t)(G >> (8 - spec.bitDepth));
        int bit = x * spec.bitDepth;
        // The leftmost pixel takes the highest bits: at depth 2, pixel 1 starts at bit 2 and is
        // shifted by 8 - 2 - 2 = 4.
        r[(size_t)bit / 8] |= (uint8_t)(v << (8 - spec.bitDepth - bit % 8));
        continue;
      }
      // Alpha is the same 0x80 for every pixel, as Picture carries none.
      uint8_t samples[4] = {R, G, B, 0x80};
      uint8_t* o = r.data() + (size_t)x * channels * bytesPerSample;
      auto put = [&](int ch, uint8_t v) {
        if (bytesPerSample == 2) {
          // PNG stores 16-bit samples high byte first, so the real value leads: 0xFF becomes 0xFF
          // 0xA5.
          o[2 * ch] = v;
          o[2 * ch + 1] = (uint8_t)(v ^ 0x5A);  // low byte that stripping drops
        } else {
          o[ch] = v;
        }
      };
      switch (spec.colorType) {
        case PNG_COLOR_TYPE_GRAY: put(0, G); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: put(0, G); put(1, 0x80); break;
        case PNG_COLOR_TYPE_RGB: for (int k = 0; k < 3; ++k) put(k, samples[k]); break;
        case PNG_COLOR_TYPE_RGBA: for (int k = 0; k < 4; ++k) put(k, samples[k]); break;
        case PNG_COLOR_TYPE_PALETTE: o[0] = (uint8_t)(*values)[(size_t)y * p.w + x]; break;
      }
    }
  }
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  png_write_image(w, ptrs.data());
  png_write_end(w, nullptr);
  png_destroy_write_struct(&w, &info);
  return out;
}

// ---------------------------------------------------------------- JPEG
inline Bytes jpeg(const Picture& p, bool gray = false, int quality = 95, bool progressive = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null pointer and size 0, libjpeg allocates and grows the buffer itself; the caller has
  // to free it.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = (JDIMENSION)p.w;
  c.image_height = (JDIMENSION)p.h;
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // Reads in_color_space, so that is set first. It also resets the quality, scan and sampling
  // settings, so those must come after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  // Full-resolution chroma: colours stay close to the source.
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  // Sized for RGB; a gray picture uses only the first w bytes and takes its level from green.
  std::vector<uint8_t> row((size_t)p.w * 3);
  while (c.next_scanline < c.image_height) {
    int y = (int)c.next_scanline;
    for (int x = 0; x < p.w; ++x) {
      uint32_t px = p.at(x, y);
      if (gray) {
        row[(size_t)x] = (uint8_t)(px >> 8);
      } else {
        row[3 * (size_t)x] = (uint8_t)(px >> 16);
        row[3 * (size_t)x + 1] = (uint8_t)(px >> 8);
        row[3 * (size_t)x + 2] = (uint8_t)px;
      }
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&c, &rp, 1);
  }
  // Flushes the rest of the data and sets the final mem and size, so the copy into out must wait
  // for it. Destroying the compressor leaves that buffer alone.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(mem, mem + size);
  free(mem);
  return out;
}

inline bool writeFile(const std::string& path, const Bytes& b) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered data may fail only then.
  return fclose(f) == 0 && ok;
}

}  // namespace imgfix
