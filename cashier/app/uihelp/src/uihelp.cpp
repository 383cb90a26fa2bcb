// QR pictures, deletable files, decimal input values.
#include "uihelp.h"

#include <dirent.h>
#include <qrencode.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "atomic_file.h"
#include "money.h"
#include "strutil.h"

// Turns a text into a QR bitmap, lists and deletes the files of a folder, and converts numbers
// between plain digits and a decimal point. Qr_MakePicture encodes what Qr_Payload cuts out: the
// part after <QR> up to </QR> or the end, or the whole text when there is no opening tag.
// Files_DeleteOne goes by the list of Files_ListDeletable, so a file left out of the list cannot
// be deleted either.
std::string Qr_Payload(const char* text) {
  std::string t = text ? text : "";
  size_t b = t.find("<QR>");
  if (b == std::string::npos) return t;
  b += 4;
  size_t e = t.find("</QR>", b);
  return e == std::string::npos ? t.substr(b) : t.substr(b, e - b);
}

int Qr_MakePicture(const char* text, unsigned room, QrPicture* out) {
  if (!out) return -1;
  std::string payload = Qr_Payload(text);
  if (payload.empty()) return -1;
  QRcode* q = QRcode_encodeString8bit(payload.c_str(), 0, QR_ECLEVEL_H);
  if (!q) return -1;
  unsigned modules = (unsigned)q->width;
  // Whole pixels per module, with 10 pixels kept free: room 200 and 25 modules give 190 / 25 = 7,
  // a picture 175 wide with 22 bytes a row. 0 means that not even one pixel per module fits.
  unsigned k = room > 10 ? (room - 10) / modules : 0;
  if (k == 0) {
    QRcode_free(q);
    return -1;
  }
  QrPicture p;
  p.width = p.height = k * modules;
  p.stride = (p.width + 7) / 8;
  p.bits.assign((size_t)p.stride * p.height, 0);
  for (unsigned y = 0; y < modules; ++y)
    for (unsigned x = 0; x < modules; ++x) {
      if (!(q->data[y * modules + x] & 1)) continue;
      for (unsigned dy = 0; dy < k; ++dy)
        for (unsigned dx = 0; dx < k; ++dx) {
          unsigned px = x * k + dx, py = y * k + dy;
          // The leftmost pixel is the top bit: px 10 sets 0x20 in byte 1.
          p.bits[(size_t)py * p.stride + px / 8] |= (uint8_t)(0x80 >> (px % 8));
        }
    }
  QRcode_free(q);
  *out = std::move(p);
  return 0;
}

std::vector<std::string> Files_ListDeletable(const char* folder) {
  std::vector<std::string> out;
  DIR* d = folder ? opendir(folder) : nullptr;
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (!Path_IsBaseName(e->d_name)) continue;
    if (StrCompareNoCase(e->d_name, "settings.xml") == 0) continue;
    struct stat st;
    std::string path = std::string(folder) + "/" + e->d_name;
    // lstat does not follow links, so a link to a folder is listed like a file, and unlink removes
    // only the link.
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    out.push_back(e->d_name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

int Files_DeleteOne(const char* folder, const char* name) {
  if (!folder || !name || !Path_IsBaseName(name)) return -1;
  std::vector<std::string> names = Files_ListDeletable(folder);
  if (std::find(names.begin(), names.end(), name) == names.end()) return -1;
  std::string path = std::string(folder) + "/" + name;
  if (path.size() > 1023) return -1;
  return unlink(path.c_str()) == 0 ? 0 : -1;
}

std::string Input_DecimalFromValue(const char* value, unsigned radix) {
  std::string v = value ? value : "";
  if (radix != 0 && radix < v.size()) v.insert(v.size() - radix, ".");
  return v;
}

std::string Input_ValueFromDecimal(const char* dec, unsigned radix) {
  std::string buf = dec ? dec : "";
  // Dec_SetScale and StrDropPoint work in place, so the buffer gets spare bytes first and is cut
  // back to its text after each: "1.5" with radix 2 becomes "1.50", then "150".
  buf.resize(buf.size() + radix + 4);
  if (Dec_SetScale(buf.data(), buf.size(), radix) != 0) return {};
  buf.resize(strlen(buf.c_str()));
  StrDropPoint(buf.data());
  buf.resize(strlen(buf.c_str()));
  return buf;
}
