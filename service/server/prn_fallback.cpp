// A plain stand-in for the raster printer engine, built only while the
// engine itself is not part of the build: it keeps the printer open, maps the
// printer's status bits to printer states, and puts each document on the
// printer as one dot row per text byte (the byte in the row's first column),
// so that the server's print paths can run end to end.
#include "server_prn.h"

#if !__has_include("prn_engine.h")

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kkt/devroot.h"
#include "libpos.h"

namespace {
int g_fd = -1;
int g_error = 0;
int g_detail = 0;
std::string g_doc;

int Open() {
  if (g_fd >= 0) return 0;
  g_fd = printer_open("/dev/printer0", O_WRONLY | O_NONBLOCK);
  if (g_fd < 0) return g_error = -1;
  return 0;
}
}  // namespace

int PrnInit() {
  g_error = g_detail = 0;
  g_doc.clear();
  return Open();
}
int PrnReset() {
  g_error = g_detail = 0;
  g_doc.clear();
  return Open();
}
int PrnReopen() {
  if (g_fd >= 0) printer_close(g_fd);
  g_fd = -1;
  g_error = 0;
  return Open();
}
int PrnGetStatus() {
  if (g_fd < 0) {
    g_error = -1;
    return -1;
  }
  int st = 0;
  printer_get_status(g_fd, &st);
  if (st == 0) return 0;
  if (st & 0x04) return 2;
  if (st & 0x02) return 3;
  if (st & (0x01 | 0x100 | 0x200)) return 1;
  if (st & 0xF8) {
    g_error = -4;
    g_detail = 0;
    return -4;
  }
  return 0;
}
int PrnGetLastError() { return g_error; }
int PrnGetLastDetail() { return g_detail; }
int PrnString(const char* text) { return text ? PrnMarkup(text, (unsigned)strlen(text)) : 0; }
int PrnEndDocument() {
  if (g_fd < 0) return g_error = -1;
  int st = PrnGetStatus();
  if (st != 0) {
    g_error = -6;
    g_detail = st;
    return g_error;
  }
  for (unsigned char c : g_doc) {
    unsigned char row[48] = {c};
    while (printer_write(g_fd, row, sizeof row) == 0) {
    }
  }
  g_doc.clear();
  return g_error;
}
int PrnSetDirectPrint(int) { return 0; }
int PrnSetCopyMark() { return 0; }
int PrnSetFeedAfter(int) { return 0; }
int PrnSetDensity(int) { return 0; }
int PrnSetLineSpacing(int) { return 0; }
int PrnSetQrModule(int) { return 0; }
int PrnIgnoreParam(int) { return 0; }
int PrnMarkup(const char* data, unsigned len) {
  if (len) g_doc.append(data, len);
  return g_error;
}
int PrnTextFile(const char* path) {
  if (!path) return g_error = -3;
  FILE* f = fopen(path, "rb");
  if (!f) return g_error = -3;
  char buf[16384];
  size_t n, total = 0;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    PrnMarkup(buf, (unsigned)n);
    total += n;
  }
  fclose(f);
  if (total == 0) return g_error = -3;
  return g_error;
}
int PrnBitmapFile(const char* path, unsigned short, unsigned char) {
  if (!path) return g_error = -3;
  struct stat st;
  if (stat(path, &st) != 0) return g_error = -3;
  g_doc.append("[bmp]");
  return g_error;
}

#endif
