/*
 * Builds and checks the 30-byte exchange header, finds the FFD code inside a message and keeps the
 * dialog's text log within its buffer. Filling and parsing share one layout: six signature bytes,
 * two version bytes, 16 characters of number, a low-byte-first length and four constant bytes, so
 * a change to one side needs the same change in the other. All of it works on the caller's memory
 * and keeps no state between calls.
 */
#include "ofd.h"
#include "ofd_header.h"

#include <stdio.h>
#include <string.h>

void OFD_HeaderVersion(unsigned ffdCode, unsigned char out[2]) {
  out[0] = 0x01;
  out[1] = ffdCode == 0 ? 0x00 : ffdCode == 2 ? 0x05 : 0x10;
}

void OFD_HeaderFill(unsigned char hdr[OFD_HEADER_SIZE], const char* fnNumber, unsigned ffdCode,
                    unsigned length) {
  hdr[0] = 0x2A;
  hdr[1] = 0x08;
  hdr[2] = 0x41;
  hdr[3] = 0x0A;
  hdr[4] = 0x81;
  hdr[5] = 0xA2;
  OFD_HeaderVersion(ffdCode, hdr + 6);
  memset(hdr + 8, ' ', 16);
  if (fnNumber) {
    // No terminator is needed within the first 16 characters. A shorter number keeps the blanks
    // set above, a longer one is cut.
    size_t n = strnlen(fnNumber, 16);
    memcpy(hdr + 8, fnNumber, n);
  }
  hdr[24] = static_cast<unsigned char>(length & 0xFF);
  hdr[25] = static_cast<unsigned char>((length >> 8) & 0xFF);
  hdr[26] = 0x14;
  hdr[27] = 0x00;
  hdr[28] = 0x00;
  hdr[29] = 0x00;
}

unsigned OFD_FfdCodeOf(const unsigned char* msg, size_t length, unsigned cached) {
  if (!msg || length <= 35) return cached;
  size_t doc = static_cast<size_t>(msg[34] | (msg[35] << 8));
  // A list of 4 bytes or less has no room for a tag, a length and a value. The 36 added are the
  // bytes before the list.
  if (doc <= 4 || length < doc + 36) return cached;
  // every TLV of the list within the document first, then the first 1209
  size_t at = 0;
  const unsigned char* v = msg + 36;
  while (at < doc) {
    if (doc - at < 4) return cached;
    size_t l = static_cast<size_t>(v[at + 2] | (v[at + 3] << 8));
    // Written as a subtraction from what is left, after the check for 4 bytes. This pass proves
    // that the entries fill the list exactly, so the second one can read without bounds checks.
    if (l > doc - at - 4) return cached;
    at += 4 + l;
  }
  for (at = 0; at < doc;) {
    unsigned tag = static_cast<unsigned>(v[at] | (v[at + 1] << 8));
    size_t l = static_cast<size_t>(v[at + 2] | (v[at + 3] << 8));
    if (tag == 1209 && l == 1) return v[at + 4];
    at += 4 + l;
  }
  return cached;
}

int OFD_HeaderParse(const unsigned char hdr[OFD_HEADER_SIZE], unsigned* length, char fnNumber[17],
                    unsigned char version[2]) {
  static const unsigned char sig[6] = {0x2A, 0x08, 0x41, 0x0A, 0x81, 0xA2};
  // The outputs are filled before the check, so they hold the raw header values even when -1 is
  // returned.
  if (length) *length = static_cast<unsigned>(hdr[24] | (hdr[25] << 8));
  if (fnNumber) {
    memcpy(fnNumber, hdr + 8, 16);
    fnNumber[16] = 0;
  }
  if (version) {
    version[0] = hdr[6];
    version[1] = hdr[7];
  }
  if (memcmp(hdr, sig, 6) != 0 || hdr[26] != 0x14 || hdr[27] != 0 || hdr[28] != 0 || hdr[29] != 0) return -1;
  return 0;
}

void OFD_MultiLineAppend(char* text, size_t size, int heightPx, const char* line) {
  if (!text || size == 0) return;
  if (size > 4096) size = 4096;
  text[size - 1] = 0;
  // For 196 pixels this is 192 / 8 - 1 = 23. Dropping stops at 22 line feeds, and the new line
  // makes 24 lines in all.
  int keep = (heightPx - 4) / 8 - 1;
  if (keep < 1) keep = 1;
  auto feeds = [&]() {
    int n = 0;
    for (const char* p = text; *p; ++p) n += *p == '\n';
    return n;
  };
  auto drop_first = [&]() {
    char* nl = strchr(text, '\n');
    if (!nl) {
      text[0] = 0;
      return;
    }
    memmove(text, nl + 1, strlen(nl + 1) + 1);
  };
  while (feeds() >= keep) drop_first();
  size_t add = strlen(line ? line : "");
  for (;;) {
    size_t len = strlen(text);
    size_t lf = len && text[len - 1] != '\n' ? 1 : 0;
    // The empty text must end the loop: a line longer than the buffer never fits and there is
    // nothing left to drop. The final snprintf then cuts it.
    if (len + lf + add < size || len == 0) break;
    drop_first();
  }
  size_t len = strlen(text);
  if (len && text[len - 1] != '\n' && len + 1 < size) {
    text[len++] = '\n';
    text[len] = 0;
  }
  snprintf(text + len, size - len, "%s", line ? line : "");
}
