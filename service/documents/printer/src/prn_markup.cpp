// The print stream: text with control codes (PrnText), <QR> and <2D> tags and
// page mode (PrnMarkup).
#include <zint.h>

#include <algorithm>
#include <cstring>

#include "prn_internal.h"

using namespace prn;

namespace {

constexpr unsigned char LF = 0x0A, FF = 0x0C, CR = 0x0D, ESC = 0x1B, FS = 0x1C, GS = 0x1D;

// Print mode bits.
constexpr unsigned kDoubleHeight = 0x01, kDoubleWidth = 0x02, kUnderline = 0x04, kReverse = 0x08;

// PrnText starts in this table; while ESC GS t has another one selected, every character is drawn
// as the same substitute glyph.
constexpr unsigned kNormalTable = 10;
// The ESC ! parameter that marks text as a copy banner while ESC % has user-defined characters
// switched on.
constexpr unsigned char kCopyModeByte = 0x28;
// "            КОПИЯ ДОКУМЕНТА" in CP866.
const char kCopyText[] =
    "            \x8A\x8E\x8F\x88\x9F \x84\x8E\x8A\x93\x8C\x85\x8D\x92\x80";
static_assert(sizeof kCopyText - 1 == 27, "copy banner is 27 characters");

// The pattern of one glyph row: 8 dots, or 16 in double width.
uint32_t Widen(unsigned char bits, bool doubled) {
  if (!doubled) return bits;
  uint32_t out = 0;
  // Goes from the leftmost dot to the rightmost and writes each bit twice: 0x81 becomes 0xC003.
  for (int i = 7; i >= 0; --i) out = out << 2 | ((bits >> i & 1u) ? 3u : 0u);
  return out;
}

// Draws one glyph at RasterColumn and advances the column, starting a new line first when the
// glyph does not fit. Reverse print suppresses the underline.
int DrawGlyph(unsigned char code, unsigned modes) {
  bool dh = modes & kDoubleHeight, dw = modes & kDoubleWidth, rev = modes & kReverse;
  bool ul = (modes & kUnderline) && !rev;
  unsigned gw = dw ? 2 * PRN_FONT_WIDTH : PRN_FONT_WIDTH;
  unsigned adv = gw + 1;
  // The spare dot is the gap column, which reverse print blackens too. Column 375 still fits (375
  // + 8 = 383), so a line begun at column 0 holds 42 single-width characters.
  if (RasterColumn + gw > PRN_DOTS - 1 && PrnNextLine() != PRN_OK) return PrnLastError;
  unsigned scale = dh ? 2 : 1;
  unsigned cell = PRN_FONT_HEIGHT * scale + (ul ? 1 : 0);
  if (PrnReserveLines(static_cast<unsigned short>(cell)) != PRN_OK) return PrnLastError;
  // The glyphs follow four leading bytes, 12 bytes each, so code 0x41 starts at byte 784.
  const unsigned char* g = Font + 4 + PRN_FONT_HEIGHT * code;
  for (unsigned r = 0; r < PRN_FONT_HEIGHT; ++r) {
    uint32_t pat = Widen(g[r], dw) << (32 - gw);
    unsigned bits = gw;
    if (rev) {
      bits = adv;
      // The inverted row takes in the gap column and masks off the bits past it: an empty row
      // becomes 0xFF800000, nine black dots, so neighbouring reversed characters join.
      pat = ~pat & (~0u << (32 - adv));
    }
    if (pat == 0) continue;
    for (unsigned k = 0; k < scale; ++k) OrBits(RasterLine + r * scale + k, RasterColumn, pat, bits);
  }
  // The underline covers the gap column as well, so it runs unbroken below neighbouring
  // characters.
  if (ul) OrBits(RasterLine + PRN_FONT_HEIGHT * scale, RasterColumn, ~0u, adv);
  RasterColumn = static_cast<uint16_t>(RasterColumn + adv);
  return PRN_OK;
}

// Draws len bytes as glyphs of the normal table.
int DrawPlain(const char* s, unsigned len, unsigned modes) {
  for (unsigned i = 0; i < len; ++i)
    if (DrawGlyph(static_cast<unsigned char>(s[i]), modes) != PRN_OK) return PrnLastError;
  return PRN_OK;
}

// Module lookup handed to DrawMatrix for all three 2D symbologies. zint packs a row from the low
// bit up: column 10 is bit 2 of byte 1.
bool QrDark(const void* ctx, int row, int col) {
  const zint_symbol* s = static_cast<const zint_symbol*>(ctx);
  return (s->encoded_data[row][col >> 3] >> (col & 7)) & 1;
}

// The Matrix points at the symbol instead of copying it, so callers delete the symbol only after
// this returns.
int DrawSymbol(zint_symbol* s, unsigned x, unsigned w, unsigned h) {
  Matrix m{s->rows, s->width, &QrDark, s};
  return DrawMatrix(m, x, w, h);
}

// The automatic module size of a QR Code `width` modules wide: about 20 mm.
unsigned AutoModule(unsigned width) {
  unsigned k = (160 + width - 1) / width;  // the smallest k with width * k >= 160
  // The smaller size wins when it is nearer to 160 dots; otherwise the larger stays unless it
  // exceeds 176. Width 25 gives 6 (150 is nearer than 175), 29 gives 6 (174), and 45 gives 3,
  // because 180 is nearer than 135 but over the limit.
  if (160 - width * (k - 1) < width * k - 160)
    k -= 1;
  else if (width * k > 176)
    k -= 1;
  return k == 0 ? 1 : k;  // 177 modules: the rule gives 0, one dot a module is all there is
}

int DrawQr(const char* data, unsigned len, bool in_page) {
  if (len == 0) return PRN_OK;
  if (len > PRN_MAX_2D_DATA) return Fail(PRN_ERR_DATA);
  zint_symbol* s = ZBarcode_Create();
  if (s == nullptr) {
    // Without a symbol the data go out as text between two banners. The lengths are written by
    // hand and must follow any change to the banners.
    if (PrnText("========= FAIL QR PRINT ========\n", 33) != PRN_OK) return PrnLastError;
    if (PrnText(data, len) != PRN_OK) return PrnLastError;
    return PrnText("\n===========================\n", 29);
  }
  s->symbology = BARCODE_QRCODE;
  s->option_1 = 4;  // error correction H
  // The data are encoded as raw bytes, with no conversion from UTF-8.
  s->input_mode = DATA_MODE;
  int err = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(data), static_cast<int>(len));
  // Codes below ZINT_ERROR are warnings that still leave a usable symbol; the number of an error
  // becomes the detail.
  if (err >= ZINT_ERROR) {
    ZBarcode_Delete(s);
    return Fail(PRN_ERR_DATA, err);
  }
  unsigned width = static_cast<unsigned>(s->width);
  unsigned k = QrModule != 0 ? QrModule : AutoModule(width);
  // Beside text the code ends at the 40th character; it never leaves the paper.
  unsigned room = in_page ? PRN_CHAR_ADVANCE * 40 : PRN_DOTS;
  while (k > 1 && width * k > room) --k;
  int result;
  if (width * k > room) {
    result = Fail(PRN_ERR_WIDE, static_cast<int>(width * k));
  } else {
    // A code of 37 modules at 9 dots is 333 wide: it starts at dot 27 in a page, ending at dot
    // 359, and at dot 25 when centred.
    unsigned x = in_page ? room - width * k : (PRN_DOTS - width * k) / 2;
    result = DrawSymbol(s, x, k, k);
  }
  ZBarcode_Delete(s);
  return result;
}

// Draws a <2D> block: byte 0 is the type, byte 2 the version or column count, bytes 4 and 5 the
// module width and height, and the data start at byte 6. Bytes 1 and 3 are not read.
int Draw2D(const char* data, unsigned len) {
  if (len < 7) return Fail(PRN_ERR_DATA);
  unsigned char type = static_cast<unsigned char>(data[0]);
  int version = static_cast<unsigned char>(data[2]);
  unsigned w = static_cast<unsigned char>(data[4]);
  unsigned h = static_cast<unsigned char>(data[5]);
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  int symbology;
  switch (type) {
    case 'J': symbology = BARCODE_PDF417; break;
    case 'K': symbology = BARCODE_QRCODE; break;
    case 'L': symbology = BARCODE_DATAMATRIX; break;
    // Detail -1 tells an unknown type letter from a block of the wrong length, which leaves the
    // detail at 0.
    default: return Fail(PRN_ERR_DATA, -1);
  }
  if (len - 6 > PRN_MAX_2D_DATA) return Fail(PRN_ERR_DATA);
  zint_symbol* s = ZBarcode_Create();
  if (s == nullptr) return Fail(PRN_ERR_NOMEM);
  s->symbology = symbology;
  s->input_mode = DATA_MODE;
  if (symbology == BARCODE_QRCODE) s->option_1 = 4;
  // For zint this is the QR version or the number of PDF417 data columns, 0 being automatic. For
  // Data Matrix it would select a symbol size, so the byte is not passed on.
  if (symbology != BARCODE_DATAMATRIX) s->option_2 = version;
  int err = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(data + 6), static_cast<int>(len - 6));
  if (err == ZINT_ERROR_TOO_LONG && symbology == BARCODE_QRCODE && version != 0) {
    // The version is the smallest wanted: data that need a larger one still print.
    ZBarcode_Clear(s);
    // Clearing drops the failed result but keeps the symbology, input mode and error correction,
    // so only the version has to be set again.
    s->option_2 = 0;
    err = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(data + 6), static_cast<int>(len - 6));
  }
  if (err >= ZINT_ERROR) {
    ZBarcode_Delete(s);
    return Fail(PRN_ERR_DATA, err);
  }
  // Width and height are lowered separately: 12 modules at 255 dots come down to 32 dots across,
  // 384 in all, whatever happens to the height.
  unsigned width = static_cast<unsigned>(s->width), rows = static_cast<unsigned>(s->rows);
  while (w > 1 && width * w > PRN_DOTS) --w;
  while (h > 1 && rows * h > PRN_MAX_ROWS - 1) --h;
  int result;
  if (width * w > PRN_DOTS)
    result = Fail(PRN_ERR_WIDE, static_cast<int>(width * w));
  else
    result = DrawSymbol(s, (PRN_DOTS - width * w) / 2, w, h);
  ZBarcode_Delete(s);
  return result;
}

}  // namespace

// Measures the command at pos without executing it. The result is 0 when no control code stands
// there or its bytes run past len; the second case also sets incomplete. Either output pointer may
// be null.
unsigned PrnControlLength(const char* data, unsigned pos, unsigned len, char* lineEnd,
                          char* incomplete) {
  char le = 0, inc = 0;
  unsigned result = 0;
  const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
  auto need = [&](unsigned n) -> unsigned {
    if (len - pos < n) {
      inc = 1;
      return 0u;
    }
    return n;
  };
  if (data != nullptr && pos < len && (d[pos] == ESC || d[pos] == FS || d[pos] == GS)) {
    unsigned avail = len - pos;
    unsigned char c = d[pos];
    if (avail < 2) {
      inc = 1;
    } else if (c == FS) {
      result = need(d[pos + 1] == 'p' ? 4 : 3);
    } else if (c == GS) {
      unsigned char c2 = d[pos + 1];
      if (c2 == '$' || c2 == 'P') {
        result = need(4);
      } else if (c2 == 'k') {
        if (avail < 3) {
          result = 2;
        } else if (d[pos + 2] <= 6) {
          // For m up to 6 the data end at a NUL, which belongs to the command: GS k 4 "AB" NUL is
          // 6 bytes.
          const void* nul = memchr(d + pos + 3, 0, avail - 3);
          if (nul == nullptr)
            inc = 1;
          else
            result = static_cast<unsigned>(static_cast<const unsigned char*>(nul) - (d + pos)) + 1;
        } else if (avail < 4) {
          result = 2;
        } else {
          // The counted form: GS k 73 with a count of 5 is 4 + 5 = 9 bytes.
          result = need(4u + d[pos + 3]);
        }
      } else {
        result = need(3);
      }
    } else {  // ESC
      unsigned char c2 = d[pos + 1];
      switch (c2) {
        case GS:
          if (avail < 3)
            inc = 1;
          else
            result = need(d[pos + 2] == 't' ? 4 : 3);
          break;
        case '$': result = need(4); break;
        case '%':
          result = need(3);
          // lineEnd makes PrnLineWidth stop measuring here; switching user-defined characters on
          // (an odd parameter) does not.
          if (result != 0 && (d[pos + 2] & 1) == 0) le = 1;
          break;
        case '3':
        case 'J':
          result = need(3);
          if (result != 0) le = 1;
          break;
        case '2': case 'L': case 'S': case 'i': result = 2; break;
        case 'W': result = need(10); break;
        case '&': {
          if (avail < 5) {
            inc = 1;
            break;
          }
          unsigned y = d[pos + 2], c1 = d[pos + 3], cn = d[pos + 4];
          // Five fixed bytes, then for each character a width byte and y bytes per column: one
          // character with y = 2 and width 3 makes 5 + 1 + 6 = 12.
          unsigned n = 5;
          if (y != 0 && cn >= c1) {
            for (unsigned k = c1; k <= cn; ++k) {
              // The width byte must lie inside the data before it is read; dot bytes missing after
              // the last character are caught by need(n) below.
              if (n >= avail) {
                inc = 1;
                break;
              }
              n += 1 + y * d[pos + n];
            }
          }
          if (!inc) result = need(n);
          break;
        }
        default: result = need(3); break;
      }
    }
  }
  if (inc) result = 0;
  if (lineEnd != nullptr) *lineEnd = le;
  if (incomplete != nullptr) *incomplete = inc;
  return result;
}

// Width in dots of the text up to the line's end, for alignment by ESC a. Control codes add
// nothing, and a character counts as one single-width advance whatever the print mode.
unsigned PrnLineWidth(const char* data, unsigned len) {
  if (data == nullptr) return 0;
  unsigned w = 0;
  for (unsigned i = 0; i < len;) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == CR || c == LF) break;
    if (c == ESC || c == FS || c == GS) {
      char le = 0, inc = 0;
      unsigned n = PrnControlLength(data, i, len, &le, &inc);
      if (inc || le || n == 0) break;
      i += n;
      continue;
    }
    if (w + PRN_CHAR_ADVANCE >= PRN_DOTS) break;
    w += PRN_CHAR_ADVANCE;
    ++i;
  }
  return w;
}

// Draws a run of text and executes its control codes. Table, print modes and barcode settings are
// local and start afresh on each call, so they do not carry over from one piece of PrnMarkup's
// stream to the next; LineSpacing and CutRequested outlive the call.
int PrnText(const char* data, unsigned len) {
  if (RasterBuf == nullptr) return Fail(PRN_ERR_NOMEM);
  if (data == nullptr) return PrnLastError;
  const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
  unsigned table = kNormalTable;
  unsigned char mode_byte = 0x40;
  bool user_chars = false;
  unsigned char bar_height = 48, bar_module = 2;
  unsigned modes = 0;
  unsigned char prev = 0;  // the character before, for the copy mark

  unsigned i = 0;
  while (i < len) {
    unsigned char c = d[i];
    unsigned avail = len - i;
    if (c == LF) {
      ++i;
      // A line feed ends the print modes, reverse included, but keeps the table and the
      // user-defined character switch.
      modes = 0;
      if (PrnNextLine() != PRN_OK) return PrnLastError;
    } else if (c == CR || c == FF) {
      ++i;
    } else if (c == ESC) {
      if (avail < 2) break;
      unsigned char c2 = d[i + 1];
      unsigned n = avail >= 3 ? d[i + 2] : 0;
      switch (c2) {
        case '2': LineSpacing = DefaultLineSpacing; i += 2; break;
        case 'L': case 'S': i += 2; break;
        case 'i': CutRequested = 1; i += 2; break;
        case '!':
          // A command cut off by the end of the data stops the drawing without recording an error.
          if (avail < 3) return PrnLastError;
          mode_byte = static_cast<unsigned char>(n);
          // With user-defined characters on, the byte is only remembered for the copy banner test,
          // and the glyph modes stay as they are.
          if (!user_chars) {
            // Reverse survives because GS B controls it, not this command.
            modes &= kReverse;
            if (n & 0x10) modes |= kDoubleHeight;
            if (n & 0x20) modes |= kDoubleWidth;
            if (n & 0x80) modes |= kUnderline;
          }
          i += 3;
          break;
        case '%':
          if (avail < 3) return PrnLastError;
          user_chars = n & 1;
          i += 3;
          break;
        case '&': {
          char inc = 0;
          unsigned l = PrnControlLength(data, i, len, nullptr, &inc);
          if (inc) return PrnLastError;
          i += l;
          break;
        }
        case 'J':
          if (avail < 3) return PrnLastError;
          if (RasterColumn != 0 && PrnNextLine() != PRN_OK) return PrnLastError;
          // The feed is two thirds of a row per unit, rounded down: 24 gives 16 rows.
          if (PrnReserveLines(static_cast<unsigned short>(2 * n / 3)) != PRN_OK) return PrnLastError;
          i += 3;
          break;
        case 'W':
          if (avail < 10) return PrnLastError;
          i += 10;
          break;
        case 'a':
          if (avail < 3) return PrnLastError;
          i += 3;
          // Alignment works only at the start of a line. i is already past the command, so the
          // measurement begins with the text to be placed.
          if (RasterColumn == 0 && (n == 1 || n == '1' || n == 2 || n == '2')) {
            unsigned w = PrnLineWidth(data + i, len - i);
            // 41 characters (369 dots) are centred from dot 7; a full line of 42 (378 dots) stays
            // at dot 0.
            if (w > 0 && w < PRN_DOTS - 8)
              RasterColumn = static_cast<uint16_t>((n == 1 || n == '1') ? (PRN_DOTS - w) / 2 : PRN_DOTS - w);
          }
          break;
        case GS:
          if (avail < 3) return PrnLastError;
          if (d[i + 2] == 't') {
            if (avail < 4) return PrnLastError;
            table = d[i + 3];
            i += 4;
          } else {
            i += 3;
          }
          break;
        default: i += std::min(3u, avail); break;
      }
    } else if (c == FS) {
      if (avail >= 2 && d[i + 1] == 'p') {
        if (RasterColumn != 0 && PrnNextLine() != PRN_OK) return PrnLastError;
        if (PrnGraphicHeader() != PRN_OK) return PrnLastError;
        RasterColumn = 0;
        LineHeight = PRN_FONT_HEIGHT;
      }
      i += std::min(4u, avail);
    } else if (c == GS) {
      if (avail < 2) break;
      unsigned char c2 = d[i + 1];
      unsigned n = avail >= 3 ? d[i + 2] : 0;
      if (c2 == 'k') {
        if (avail < 3) break;
        unsigned m = n;
        if (m <= 6) {
          const unsigned char* start = d + i + 3;
          const void* nul = memchr(start, 0, avail - 3);
          // Without a closing NUL the code takes all the remaining bytes.
          unsigned count = nul != nullptr ? static_cast<unsigned>(static_cast<const unsigned char*>(nul) - start)
                                          : avail - 3;
          i += 3 + count + (nul != nullptr ? 1 : 0);
          if (PrnCode(static_cast<int>(m), reinterpret_cast<const char*>(start), static_cast<int>(count),
                      bar_module, bar_height) != PRN_OK)
            return PrnLastError;
        } else if (m >= 65 && m <= 73) {
          // The first test keeps avail - 4 from wrapping below zero.
          if (avail < 4 || avail - 4 < d[i + 3]) return Fail(PRN_ERR_DATA);
          unsigned count = d[i + 3];
          const char* start = data + i + 4;
          i += 4 + count;
          if (PrnCode(static_cast<int>(m), start, static_cast<int>(count), bar_module, bar_height) != PRN_OK)
            return PrnLastError;
        } else {
          // For any other m just these three bytes are skipped, and what follows prints as text.
          i += 3;
        }
      } else if (c2 == 'P' || c2 == '$') {
        // GS '$' outside a page: its two position bytes are parameters, not text.
        i += std::min(4u, avail);
      } else {
        if (avail < 3) break;
        if (c2 == 'B') {
          if (n & 1)
            modes |= kReverse;
          else
            modes &= ~kReverse;
        } else if (c2 == 'h') {
          // 0 is out of range and keeps the height (a code of no rows would
          // stop the document's drawing); the module width likewise.
          if (n != 0) bar_height = static_cast<unsigned char>(n);
        } else if (c2 == 'w') {
          if (n != 0) bar_module = static_cast<unsigned char>(n);
        }
        i += 3;
      }
    } else {
      ++i;
      // The banner's own bytes draw nothing. An exclamation mark after a space triggers kCopyText,
      // provided CopyMark is set and DirectPrint is not.
      if (user_chars && mode_byte == kCopyModeByte) {
        // A copy banner in user-defined characters, which the engine has none of.
        if (CopyMark && !DirectPrint && c == '!' && prev == ' ') {
          if (DrawPlain(kCopyText, sizeof kCopyText - 1, modes) != PRN_OK) return PrnLastError;
          if (PrnNextLine() != PRN_OK) return PrnLastError;
        }
        prev = c;
        continue;
      }
      prev = c;
      unsigned char glyph = c;
      if (table != kNormalTable) glyph = DirectPrint ? 0x20 : 0x00;
      if (DrawGlyph(glyph, modes) != PRN_OK) return PrnLastError;
    }
  }
  return PrnLastError;
}

// Splits the stream into text for PrnText, tags for DrawQr and Draw2D, and page commands handled
// here. Before each tag or page command the pending bytes from start are drawn, so the raster
// position is up to date.
int PrnMarkup(const char* data, unsigned len) {
  // Cleared first because the drawing calls return PrnLastError, and an old error would look like
  // a new failure.
  PrnLastError = PrnLastDetail = 0;
  if (data == nullptr) return Fail(PRN_ERR_NOMEM);
  if (RasterBuf == nullptr) return Fail(PRN_ERR_NOMEM);
  const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
  unsigned start = 0;  // first byte not drawn yet
  bool in_page = false;
  unsigned page_top = 0, code_end = 0;
  bool beside = false;  // GS '$' seen: the text until FF goes beside the code
  unsigned long pages = 0;

  auto draw = [&](unsigned from, unsigned to) -> int {
    if (to > from) return PrnText(data + from, to - from);
    return PrnLastError;
  };

  unsigned i = 0;
  while (i < len) {
    unsigned char c = d[i];
    // At least one byte must follow the tag; a bare "<QR>" at the end prints as text.
    if (c == '<' && len - i >= 5 && (memcmp(d + i, "<QR>", 4) == 0 || memcmp(d + i, "<2D>", 4) == 0)) {
      bool qr = d[i + 1] == 'Q';
      if (draw(start, i) != PRN_OK) return PrnLastError;
      unsigned from = i + 4, end = len, next = len;
      for (unsigned j = from; j < len; ++j) {
        if (d[j] != '<') continue;
        // A '<' within the last five bytes ends the content without being compared, which also
        // keeps memcmp inside the data. With no end found, the content runs to len.
        if (len - j <= 5 || (d[j + 1] == '/' && memcmp(d + j + 2, d + i + 1, 3) == 0)) {
          end = j;
          next = std::min(len, j + 5);
          break;
        }
      }
      int r = qr ? DrawQr(data + from, end - from, in_page) : Draw2D(data + from, end - from);
      if (r != PRN_OK) return r;
      i = start = next;
      continue;
    }
    if (c == ESC || c == FS || c == GS) {
      char inc = 0;
      // Commands are stepped over whole, so a '<' or FF among their parameters is not taken for a
      // tag or a page end. An incomplete one ends the scan and is left to the final draw.
      unsigned n = PrnControlLength(data, i, len, nullptr, &inc);
      if (inc || n == 0) break;
      if (c == ESC && d[i + 1] == 'L') {
        if (draw(start, i) != PRN_OK) return PrnLastError;
        in_page = true;
        beside = false;
        page_top = code_end = RasterLine;
        i = start = i + n;
        continue;
      }
      if (c == GS && d[i + 1] == '$' && in_page) {
        if (draw(start, i) != PRN_OK) return PrnLastError;
        // The code is on the raster by now. Its end row and the page count are kept so that FF can
        // place the text beside it and then continue below.
        code_end = RasterLine;
        pages = PageCount;
        beside = true;
        i = start = i + n;
        continue;
      }
      i += n;
      continue;
    }
    if (c == FF && in_page) {
      if (beside) {
        // Goes back up to the page's first row. If that row is greater than code_end, the raster
        // began a new page while the code was drawn, and the text starts at row 0.
        RasterLine = static_cast<uint16_t>(page_top > code_end ? 0 : page_top);
        RasterColumn = 0;
        LineHeight = PRN_FONT_HEIGHT;
      }
      if (draw(start, i) != PRN_OK) return PrnLastError;
      if (beside) {
        // Ends an unfinished line so that RasterLine is below the text; the lower of text and code
        // then decides where printing continues.
        if (RasterColumn != 0 && PrnNextLine() != PRN_OK) return PrnLastError;
        // The raster may have started a new page while the text was drawn.
        if (PageCount == pages && code_end > RasterLine) RasterLine = static_cast<uint16_t>(code_end);
        RasterColumn = 0;
        LineHeight = PRN_FONT_HEIGHT;
      }
      in_page = beside = false;
      i = start = i + 1;
      continue;
    }
    ++i;
  }
  // Draws what is left, including the text of a page that no FF has ended.
  return draw(start, len);
}
