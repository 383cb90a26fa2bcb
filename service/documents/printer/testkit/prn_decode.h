// Independent decoders for the printed rows: zbar and zxing-cpp, as Debian
// packages them.  The rows are turned into a grey picture with a white margin
// (the quiet zone) and handed to the decoder.
#pragma once

// zbar first: zxing-cpp's headers define macros that its C++ classes use as names.
#include <zbar.h>
#define ZX_USE_UTF8 1
#include <ReadBarcode.h>

#include <string>
#include <vector>

#include "prn_test_util.h"

namespace prntest {

using namespace zbar;

struct Gray {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Rows [y0, y1) of the print, each dot `scale` pixels, with a white margin.
inline Gray ToGray(const Rows& rows, int y0, int y1, int scale = 2, int margin = 40) {
  Gray g;
  y0 = std::max(0, y0);
  y1 = std::min<int>(static_cast<int>(rows.size()), y1);
  g.width = 384 * scale + 2 * margin;
  g.height = std::max(0, y1 - y0) * scale + 2 * margin;
  g.pixels.assign(static_cast<size_t>(g.width) * g.height, 255);
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < 384; ++x)
      if (Dot(rows, x, y))
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx)
            g.pixels[static_cast<size_t>(margin + (y - y0) * scale + dy) * g.width + margin + x * scale + dx] = 0;
  return g;
}

struct Decoded {
  std::string type;
  std::string data;
};

// zbar: every symbol found ("QR-Code", "EAN-13", "CODE-128", ...).
inline std::vector<Decoded> Zbar(const Gray& g) {
  std::vector<Decoded> out;
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, static_cast<unsigned>(g.width), static_cast<unsigned>(g.height));
  zbar_image_set_data(image, g.pixels.data(), g.pixels.size(), nullptr);
  if (zbar_scan_image(scanner, image) > 0) {
    for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s != nullptr; s = zbar_symbol_next(s))
      out.push_back({zbar_get_symbol_name(zbar_symbol_get_type(s)),
                     std::string(zbar_symbol_get_data(s), zbar_symbol_get_data_length(s))});
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return out;
}

// zxing-cpp: every symbol of the given formats.
inline std::vector<Decoded> Zxing(const Gray& g, ZXing::BarcodeFormats formats = ZXing::BarcodeFormat::Any) {
  std::vector<Decoded> out;
  ZXing::DecodeHints hints;
  hints.setFormats(formats);
  hints.setTryHarder(true);
  ZXing::ImageView view(g.pixels.data(), g.width, g.height, ZXing::ImageFormat::Lum);
  for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
    if (!r.isValid()) continue;
    const ZXing::ByteArray& b = r.bytes();
    out.push_back({ZXing::ToString(r.format()), std::string(b.begin(), b.end())});
  }
  return out;
}

// zxing-cpp over a whole print, one block at a time: the print is cut at its
// blank rows and each block of printed rows is decoded alone (its distinct
// symbols), since the decoder may miss a Data Matrix among other symbols or
// report a PDF417 twice.  Codes without a blank row inside (PDF417, Data
// Matrix, linear codes) stay in one block; text lines give nothing.
inline std::vector<Decoded> ZxingByBlocks(const Rows& rows, ZXing::BarcodeFormats formats) {
  std::vector<Decoded> out;
  for (auto [first, last] : InkBands(rows)) {
    std::vector<Decoded> block;
    for (auto& d : Zxing(ToGray(rows, first, last + 1), formats)) {
      bool seen = false;
      for (auto& b : block) seen = seen || (b.type == d.type && b.data == d.data);
      if (!seen) block.push_back(d);
    }
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

}  // namespace prntest
