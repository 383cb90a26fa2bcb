// Raster printer engine: state, the printer, pages, images and linear barcodes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zint.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kkt/clock.h"
#include "kkt/devroot.h"
#include "libpos.h"
#include "prn_internal.h"
#include "zu_util.h"

namespace prn {

unsigned char* RasterBuf = nullptr;
uint16_t RasterLine = 0;
uint16_t RasterColumn = 0;
uint16_t LineHeight = PRN_FONT_HEIGHT;
uint8_t LineSpacing = 2;
uint8_t DefaultLineSpacing = 2;
uint8_t Density = 1;
uint8_t QrModule = 4;
int PrinterFd = -1;
int32_t PrnLastError = 0;
int32_t PrnLastDetail = 0;
uint8_t DirectPrint = 0;
uint8_t CopyMark = 0;
uint8_t CutRequested = 0;
uint8_t FeedAfter = 0;
long JobBytes = 0;
unsigned long PageCount = 0;

int Fail(int error, int detail) {
  PrnLastError = error;
  PrnLastDetail = detail;
  return error;
}

void OrBits(unsigned y, unsigned x, uint32_t pattern, unsigned bits) {
  if (x >= PRN_DOTS || bits == 0) return;
  if (bits > 32) bits = 32;
  if (x + bits > PRN_DOTS) bits = PRN_DOTS - x;
  if (bits < 32) pattern &= ~0u << (32 - bits);
  unsigned char* row = Row(y);
  unsigned shift = x % 8;
  // The pattern's first bit goes to bit 63 - shift of a 64-bit window over the row.
  uint64_t wide = static_cast<uint64_t>(pattern) << (32 - shift);
  for (unsigned b = x / 8; b < PRN_ROW_BYTES && wide != 0; ++b) {
    row[b] |= static_cast<unsigned char>(wide >> 56);
    wide <<= 8;
  }
}

namespace {

// The platform library maps the device name to its place under the device root.
const char* const kPrinterDevice = "/dev/printer0";

bool OpenPrinter() {
  if (PrinterFd >= 0) return true;
  PrinterFd = printer_open(kPrinterDevice, O_WRONLY | O_NONBLOCK);
  JobBytes = 0;
  return PrinterFd >= 0;
}

void ClosePrinter() {
  if (PrinterFd >= 0) printer_close(PrinterFd);
  PrinterFd = -1;
  JobBytes = 0;
}

bool AllocBuffer() {
  if (RasterBuf == nullptr) RasterBuf = static_cast<unsigned char*>(calloc(PRN_BUF_SIZE, 1));
  return RasterBuf != nullptr;
}

void ClearBuffer() {
  if (RasterBuf != nullptr) memset(RasterBuf, 0, PRN_BUF_SIZE);
}

// Waits up to PRN_READY_WAIT_MS while the printer is busy or not ready; the
// last state seen.
int WaitReady() {
  int state = PrnGetStatus();
  uint64_t start = kkt_now_ms();
  while ((state == PRN_STATE_BUSY || state == PRN_STATE_NOT_READY) &&
         kkt_now_ms() - start < PRN_READY_WAIT_MS) {
    kkt_sleep_ms(PRN_READY_POLL_MS);
    state = PrnGetStatus();
  }
  return state;
}

// Sends n bytes; a short write goes on where the printer stopped, a printer
// that takes nothing for PRN_STALL_MS is given up.
int WriteAll(const unsigned char* data, size_t n) {
  size_t off = 0;
  uint64_t last_progress = kkt_now_ms();
  int idle_tries = 0;
  // A hard bound on the tries, should the clock stand still.
  const int max_idle_tries = 5 * PRN_STALL_MS / PRN_STALL_POLL_MS;
  while (off < n) {
    size_t piece = std::min<size_t>(PRN_WRITE_PIECE, n - off);
    int w = printer_write(PrinterFd, data + off, static_cast<int>(piece));
    if (w > 0) {
      off += std::min<size_t>(static_cast<size_t>(w), piece);
      JobBytes += w;
      last_progress = kkt_now_ms();
      idle_tries = 0;
      continue;
    }
    if (w < 0) {
      int st = 0;
      if (printer_get_status(PrinterFd, &st) < 0) {  // the descriptor is gone
        ClosePrinter();
        return Fail(PRN_ERR_CLOSED);
      }
    }
    if (++idle_tries >= max_idle_tries || kkt_now_ms() - last_progress >= PRN_STALL_MS)
      return Fail(PRN_ERR_READ);
    kkt_sleep_ms(PRN_STALL_POLL_MS);
  }
  return PRN_OK;
}

// Prints rows [0, RasterLine) with the wait for the printer.
int PrintRows() {
  RasterBuf[0] = Density;
  RasterBuf[1] = 0;
  int state = WaitReady();
  if (state != PRN_STATE_READY) return Fail(PRN_ERR_NOT_READY, state);
  return WriteAll(RasterBuf + 2, static_cast<size_t>(RasterLine) * PRN_ROW_BYTES);
}

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Opens a file to read; only a regular file is taken (a FIFO or a device
// would block the queue thread).  -1 when it cannot be opened.
int OpenRegular(const char* path, int extra_flags) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_flags);
  if (fd < 0) return -1;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool ReadAt(int fd, off_t pos, unsigned char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, buf + done, n - done, pos + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Draws the BMP open on fd (see PrnBitmapFile).
int DrawBitmap(int fd, unsigned short x, unsigned char mode) {
  unsigned char head[62];
  if (!ReadAt(fd, 0, head, sizeof head)) return Fail(PRN_ERR_READ);
  uint32_t data_offset = U32(head + 10) & 0xFFFF;
  uint32_t info_size = U32(head + 14) & 0xFFFF;
  uint32_t width = U32(head + 18) & 0xFFFF;
  int32_t height_field = static_cast<int32_t>(U32(head + 22));
  uint16_t bpp = U16(head + 28);
  uint32_t compression = U32(head + 30);
  if (data_offset != 62 || bpp != 1 || width == 0 || height_field == 0 || info_size == 0 ||
      compression != 0)
    return Fail(PRN_ERR_DATA);

  bool bottom_first;
  if (mode & 0x01)
    bottom_first = true;
  else if (mode & 0x02)
    bottom_first = false;
  else
    bottom_first = height_field > 0;
  bool invert;
  if (mode & 0x10)
    invert = true;
  else if (mode & 0x20)
    invert = false;
  else
    invert = head[54] == 0 && head[55] == 0 && head[56] == 0;

  uint32_t height = height_field > 0 ? static_cast<uint32_t>(height_field)
                                     : 0u - static_cast<uint32_t>(height_field);
  size_t row_bytes = (width + 7) / 8;
  size_t padded = (width + 31) / 32 * 4;
  // An image is at most one raster page high, and the file holds every row
  // it announces: nothing is drawn otherwise (a huge, sparse file would keep
  // the printer, and the queue thread, busy for hours).
  if (height > PRN_MAX_IMAGE_ROWS) return Fail(PRN_ERR_DATA);
  struct stat st;
  if (fstat(fd, &st) != 0 ||
      st.st_size < 62 + static_cast<off_t>(height - 1) * static_cast<off_t>(padded) + static_cast<off_t>(row_bytes))
    return Fail(PRN_ERR_READ);
  std::vector<unsigned char> row;
  try {
    row.resize(row_bytes);
  } catch (...) {
    return Fail(PRN_ERR_NOMEM);
  }
  unsigned last_mask = width % 8 == 0 ? 0xFF : (0xFF00u >> (width % 8)) & 0xFF;

  if (RasterColumn != 0 && PrnNextLine() != PRN_OK) return PrnLastError;
  for (uint32_t i = 0; i < height; ++i) {
    if (PrnReserveLines(1) != PRN_OK) return PrnLastError;
    uint32_t index = bottom_first ? height - 1 - i : i;
    off_t pos = 62 + static_cast<off_t>(index) * static_cast<off_t>(padded);
    if (!ReadAt(fd, pos, row.data(), row_bytes)) return Fail(PRN_ERR_READ);
    if (x < PRN_DOTS) {
      unsigned char* dst = Row(RasterLine);
      unsigned start = x / 8;
      unsigned shift = x % 8;
      // Only the bytes that can reach the paper.
      size_t usable = std::min<size_t>(row_bytes, PRN_ROW_BYTES - start);
      for (size_t b = 0; b < usable; ++b) {
        unsigned v = invert ? static_cast<unsigned char>(~row[b]) : row[b];
        if (b == row_bytes - 1) v &= last_mask;
        unsigned at = start + static_cast<unsigned>(b);
        dst[at] |= static_cast<unsigned char>(v >> shift);
        if (shift != 0 && at + 1 < PRN_ROW_BYTES)
          dst[at + 1] |= static_cast<unsigned char>(v << (8 - shift));
      }
    }
    RasterLine = static_cast<uint16_t>(RasterLine + 1);
  }
  return PrnLastError;
}

int ZintSymbology(int m) {
  switch (m) {
    case 0: case 65: return BARCODE_UPCA;
    case 1: case 66: return BARCODE_UPCE;
    case 2: case 3: case 67: case 68: return BARCODE_EANX;
    case 4: case 69: return BARCODE_CODE39;
    case 5: case 70: return BARCODE_ITF14;
    case 6: case 71: return BARCODE_CODABAR;
    case 72: return BARCODE_CODE93;
    case 73: return BARCODE_CODE128;
    default: return 0;
  }
}

// UPC-E comes in its UPC-A form (11 digits, or 12 with the check digit), as
// the barcode command takes it; the encoder wants the zero-suppressed form:
// the number system, six digits and the check digit when one was given.
// false when the number has no such form (the encoder then refuses it).
bool UpcAToUpcE(const char* a, int len, char* e, int* elen) {
  if (len != 11 && len != 12) return false;
  for (int i = 0; i < len; ++i)
    if (a[i] < '0' || a[i] > '9') return false;
  const char* m = a + 1;  // manufacturer m[0..4], product m[5..9]
  char x[6];
  if (m[2] <= '2' && memcmp(m + 3, "0000", 4) == 0) {
    const char v[6] = {m[0], m[1], m[7], m[8], m[9], m[2]};
    memcpy(x, v, 6);
  } else if (memcmp(m + 3, "00000", 5) == 0) {
    const char v[6] = {m[0], m[1], m[2], m[8], m[9], '3'};
    memcpy(x, v, 6);
  } else if (memcmp(m + 4, "00000", 5) == 0) {
    const char v[6] = {m[0], m[1], m[2], m[3], m[9], '4'};
    memcpy(x, v, 6);
  } else if (memcmp(m + 5, "0000", 4) == 0 && m[9] >= '5') {
    const char v[6] = {m[0], m[1], m[2], m[3], m[4], m[9]};
    memcpy(x, v, 6);
  } else {
    return false;
  }
  e[0] = a[0];
  memcpy(e + 1, x, 6);
  *elen = 7;
  if (len == 12) e[(*elen)++] = a[11];
  return true;
}

bool ZintDark(const zint_symbol* s, int row, int col) {
  return (s->encoded_data[row][col >> 3] >> (col & 7)) & 1;
}

}  // namespace

int DrawMatrix(const Matrix& m, unsigned x, unsigned w, unsigned h) {
  if (RasterColumn != 0 && PrnNextLine() != PRN_OK) return PrnLastError;
  unsigned total = static_cast<unsigned>(m.rows) * h;
  if (total > PRN_MAX_ROWS - 1) return Fail(PRN_ERR_DATA);
  if (PrnReserveLines(static_cast<unsigned short>(total)) != PRN_OK) return PrnLastError;
  for (int r = 0; r < m.rows; ++r) {
    unsigned y = RasterLine + static_cast<unsigned>(r) * h;
    for (int c = 0; c < m.width; ++c) {
      if (!m.dark(m.ctx, r, c)) continue;
      unsigned dx = x + static_cast<unsigned>(c) * w;
      for (unsigned done = 0; done < w; done += 32) {
        unsigned bits = std::min(32u, w - done);
        OrBits(y, dx + done, ~0u, bits);
      }
    }
    for (unsigned k = 1; k < h; ++k) memcpy(Row(y + k), Row(y), PRN_ROW_BYTES);
  }
  return PrnNextLine();
}

}  // namespace prn

using namespace prn;

int PrnInit() {
  DefaultLineSpacing = 2;  // PrnSetLineSpacing may change it later
  LineSpacing = DefaultLineSpacing;
  Density = 1;
  QrModule = 4;
  DirectPrint = 0;
  RasterLine = RasterColumn = 0;
  CopyMark = CutRequested = 0;
  PrnLastError = PrnLastDetail = 0;
  LineHeight = PRN_FONT_HEIGHT;
  ClosePrinter();
  if (!AllocBuffer()) return Fail(PRN_ERR_NOMEM);
  ClearBuffer();
  if (!OpenPrinter()) return Fail(PRN_ERR_CLOSED);
  return PRN_OK;
}

int PrnReset() {
  LineSpacing = DefaultLineSpacing;
  RasterLine = RasterColumn = 0;
  CutRequested = CopyMark = 0;
  PrnLastError = PrnLastDetail = 0;
  LineHeight = PRN_FONT_HEIGHT;
  if (!AllocBuffer()) return Fail(PRN_ERR_NOMEM);
  ClearBuffer();
  if (!OpenPrinter()) return Fail(PRN_ERR_CLOSED);
  return PRN_OK;
}

int PrnReopen() {
  ClosePrinter();
  if (!OpenPrinter()) return Fail(PRN_ERR_CLOSED);
  if (PrnLastError == PRN_ERR_CLOSED) PrnLastError = PrnLastDetail = 0;
  return PRN_OK;
}

void PrnShutdown() {
  ClosePrinter();
  free(RasterBuf);
  RasterBuf = nullptr;
}

int PrnGetStatus() {
  if (PrinterFd < 0) {
    Fail(PRN_ERR_CLOSED);
    return PRN_STATE_CLOSED;
  }
  int bits = 0;
  printer_get_status(PrinterFd, &bits);
  if (bits == 0) return PRN_STATE_READY;
  if (bits & PRN_STATUS_PAPER_OUT) return PRN_STATE_PAPER_OUT;
  if (bits & PRN_STATUS_NOT_READY) return PRN_STATE_NOT_READY;
  if (bits & (PRN_STATUS_BUSY | PRN_STATUS_BUSY2 | PRN_STATUS_BUSY3)) return PRN_STATE_BUSY;
  if (bits & PRN_STATUS_FAULT_MASK) {
    Fail(PRN_ERR_READ);
    return PRN_STATE_FAULT;
  }
  return PRN_STATE_READY;
}

int PrnGetLastError() { return PrnLastError; }
int PrnGetLastDetail() { return PrnLastDetail; }

int PrnSetDirectPrint(int flag) {
  DirectPrint = flag != 0;
  return PRN_OK;
}
int PrnSetCopyMark() {
  CopyMark = 1;
  return PRN_OK;
}
int PrnSetFeedAfter(int flag) {
  FeedAfter = flag != 0;
  return PRN_OK;
}
int PrnSetDensity(int value) {
  Density = static_cast<uint8_t>(value == 0 ? 1 : value);
  return PRN_OK;
}
int PrnSetLineSpacing(int dots) {
  DefaultLineSpacing = static_cast<uint8_t>(std::clamp(dots, 0, 255));
  return PRN_OK;
}
int PrnSetQrModule(int dots) {
  QrModule = static_cast<uint8_t>(std::clamp(dots, 0, 255));
  return PRN_OK;
}
int PrnIgnoreParam(int) { return PRN_OK; }

int PrnFlush() {
  if (RasterBuf == nullptr) return Fail(PRN_ERR_NOMEM);
  if (PrinterFd < 0) return Fail(PRN_ERR_CLOSED);
  if (RasterColumn != 0) {
    RasterLine = static_cast<uint16_t>(std::min<unsigned>(RasterLine + LineHeight, PRN_MAX_ROWS));
    RasterColumn = 0;
  }
  if (RasterLine == 0) return PRN_OK;
  return PrintRows();
}

int PrnNextLine() {
  int result = PRN_OK;
  unsigned next = static_cast<unsigned>(RasterLine) + LineHeight + LineSpacing;
  if (next > PRN_MAX_ROWS - 1) {
    result = PrnFlush();
    RasterLine = 0;
    ClearBuffer();
    ++PageCount;
  } else {
    RasterLine = static_cast<uint16_t>(next);
  }
  RasterColumn = 0;
  LineHeight = PRN_FONT_HEIGHT;
  return result;
}

int PrnReserveLines(unsigned short n) {
  if (RasterBuf == nullptr) return Fail(PRN_ERR_NOMEM);
  int result = PRN_OK;
  if (static_cast<unsigned>(RasterLine) + n > PRN_MAX_ROWS - 1) {
    // Print the complete rows and keep the open line at the top of a new page.
    if (RasterLine != 0) {
      uint16_t column = RasterColumn;
      RasterColumn = 0;
      result = PrnFlush();
      RasterColumn = column;
    }
    if (RasterColumn != 0) {
      unsigned keep = std::min<unsigned>(LineHeight, PRN_MAX_ROWS - RasterLine);
      memmove(Row(0), Row(RasterLine), static_cast<size_t>(keep) * PRN_ROW_BYTES);
      memset(Row(keep), 0, static_cast<size_t>(PRN_MAX_ROWS - keep) * PRN_ROW_BYTES);
    } else {
      ClearBuffer();
    }
    RasterLine = 0;
    ++PageCount;
  }
  // An item never reaches past the buffer.
  unsigned limit = PRN_MAX_ROWS - 1 - RasterLine;
  LineHeight = static_cast<uint16_t>(std::min<unsigned>(std::max<unsigned>(LineHeight, n), limit));
  return result;
}

int PrnEndDocument() {
  int result = PrnFlush();
  if (result == PRN_OK && CutRequested && FeedAfter) {
    result = PrnReset();
    if (result == PRN_OK) {
      RasterLine = PRN_FEED_ROWS;
      result = PrnFlush();
    }
    RasterLine = 0;
    CutRequested = 0;
  }
  // The document is on paper: end the printer's job (the stand-in keeps one
  // picture per job) and be ready for the next one.
  if (result == PRN_OK && PrinterFd >= 0 && JobBytes > 0) {
    ClosePrinter();
    OpenPrinter();
  }
  return PrnLastError;
}

int PrnBitmapFile(const char* path, unsigned short x, unsigned char mode) {
  PrnLastError = PrnLastDetail = 0;
  if (RasterBuf == nullptr) return Fail(PRN_ERR_NOMEM);
  if (path == nullptr) return Fail(PRN_ERR_NOFILE);
  int fd = OpenRegular(path, 0);
  if (fd < 0) return Fail(PRN_ERR_NOFILE);
  int result = DrawBitmap(fd, x, mode);
  close(fd);
  return result;
}

int PrnGraphicHeader() {
  if (RasterBuf == nullptr) return Fail(PRN_ERR_NOMEM);
  // Opened without following links: the header is a file the service owns.
  std::string path = kkt::path("/tmp/fiscal_header");
  int fd = OpenRegular(path.c_str(), O_NOFOLLOW);
  if (fd < 0) return PrnLastError;
  unsigned char head[62];
  if (ReadAt(fd, 0, head, sizeof head)) {
    unsigned width = U16(head + 18);
    if (width != 0) {
      unsigned x = width >= PRN_DOTS ? 0 : PRN_DOTS / 2 - (width + 1) / 2;
      int32_t keep_error = PrnLastError, keep_detail = PrnLastDetail;
      DrawBitmap(fd, static_cast<unsigned short>(x), 0);
      // A bad header never fails a document.
      PrnLastError = keep_error;
      PrnLastDetail = keep_detail;
    }
  }
  close(fd);
  return PrnLastError;
}

int PrnCode(int symbology, const char* data, int len, unsigned char module, unsigned char height) {
  if (RasterBuf == nullptr) return Fail(PRN_ERR_NOMEM);
  if (module == 0 || height == 0) return Fail(PRN_ERR_DATA);
  if (data == nullptr || len <= 0 || len > PRN_MAX_BARCODE_DATA) return Fail(PRN_ERR_DATA);
  int zs = ZintSymbology(symbology);
  if (zs == 0) return Fail(PRN_ERR_DATA);
  zint_symbol* s = ZBarcode_Create();
  if (s == nullptr) return Fail(PRN_ERR_NOMEM);
  s->symbology = zs;
  s->input_mode = DATA_MODE;
  char upce[8];
  int upce_len = 0;
  if (zs == BARCODE_UPCE && UpcAToUpcE(data, len, upce, &upce_len)) data = upce, len = upce_len;
  // EAN-8 and EAN-13 given with their check digit: the encoder checks it
  // instead of reading the eight digits as the start of an EAN-13.
  if (zs == BARCODE_EANX && (len == 8 || len == 13)) s->symbology = BARCODE_EANX_CHK;
  int err = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(data), len);
  if (err >= ZINT_ERROR) {
    ZBarcode_Delete(s);
    return Fail(PRN_ERR_DATA, err);
  }
  unsigned total = static_cast<unsigned>(s->width) * module;
  if (total > PRN_DOTS) {
    ZBarcode_Delete(s);
    return Fail(PRN_ERR_WIDE, static_cast<int>(total));
  }
  Matrix m{1, s->width,
           [](const void* ctx, int, int col) { return ZintDark(static_cast<const zint_symbol*>(ctx), 0, col); },
           s};
  int result = DrawMatrix(m, (PRN_DOTS - total) / 2, module, height);
  ZBarcode_Delete(s);
  return result;
}

int PrnTextFile(const char* path) { return PrnTextFileBounded(path, 0); }

int PrnTextFileBounded(const char* path, unsigned long max_bytes) {
  PrnLastError = PrnLastDetail = 0;
  if (RasterBuf == nullptr) return Fail(PRN_ERR_NOMEM);
  if (path == nullptr) return Fail(PRN_ERR_NOFILE);
  struct stat st;
  if (max_bytes != 0 && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<unsigned long long>(st.st_size) > max_bytes)
    return Fail(PRN_ERR_DATA);  // more than the bound: nothing is printed
  if (_SYS_FILE_SIZE_NAME(path) < 1) return Fail(PRN_ERR_NOFILE);
  int fd = OpenRegular(path, 0);
  if (fd < 0) return Fail(PRN_ERR_NOFILE);
  static char piece[16384];
  int result = PRN_OK;
  unsigned long long total = 0;
  for (;;) {
    ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = Fail(PRN_ERR_READ);
      break;
    }
    if (n == 0) break;
    total += static_cast<unsigned long long>(n);
    if (max_bytes != 0 && total > max_bytes) {
      result = Fail(PRN_ERR_DATA);  // the file grew while it was printed
      break;
    }
    result = PrnMarkup(piece, static_cast<unsigned>(n));
    if (result != PRN_OK) break;
  }
  close(fd);
  return result;
}

int PrnString(const char* text) {
  if (text == nullptr) return PRN_OK;
  return PrnMarkup(text, static_cast<unsigned>(strlen(text)));
}
