// The abstract image, its factories and the release rule.
#include "zuImage.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "zuB16.h"
#include "zuBMP.h"
#include "zuGIF.h"
#include "zuImageDraw.h"
#include "zuJPG.h"
#include "zuMemIcon.h"
#include "zuPNG.h"
#include "zuResources.h"
#include "zuUI.h"

// Creates images from files, buffers and built-in icons, and decides when they may be deleted.
// CreateFromFile looks in the resource cache first, otherwise picks a decoder by file extension
// and caches the result, so several callers can hold the same object. Constructors report failure
// only through a zero width or height, which dropEmpty turns into null. Destroy spares the object
// that the cache holds, so callers can give up cached and private images in the same way.
zuImage::~zuImage() { free(fileName); }

// The flag is needed because every colour value, 0 included, can be a key.
void zuImage::SetTransparentColor(zuPixel colour) {
  transparentColor = colour;
  flags |= 1;
}

void zuImage::setFileName(const char* name) {
  free(fileName);
  // If the copy fails the name stays null, and CreateFromFile then leaves the image out of the
  // cache.
  fileName = name ? strdup(name) : nullptr;
}

int zuImage::fileNameSize() const { return fileName ? (int)strlen(fileName) + 1 : 0; }

namespace {

// Takes ownership: an image without area is deleted here, so callers must go on with the returned
// pointer.
zuImage* dropEmpty(zuImage* img) {
  if (img != nullptr && (img->width == 0 || img->height == 0)) {
    delete img;
    return nullptr;
  }
  return img;
}

// Length of a memory-icon record's bitmap: height x ceil(width / 8).
size_t recordBits(const unsigned char* rec) { return (size_t)rec[1] * (((size_t)rec[0] + 7) / 8); }

}  // namespace

zuImage* zuImage::CreateFromFile(const char* name) {
  if (name == nullptr) return nullptr;
  if ((unsigned char)name[0] == 0x01) {
    // An inline memory-icon record, never a file and never cached.
    return dropEmpty(zuMemIcon::FromRecord(reinterpret_cast<const unsigned char*>(name + 1)));
  }
  zuResources* cache = zuUI::GetResources();
  if (cache != nullptr) {
    zuObject* hit = cache->Search(name);
    // The same object goes to each caller, so a colour or colour key set by one shows for all of
    // them.
    if (hit != nullptr) return static_cast<zuImage*>(hit);
  }
  // The last dot counts: "a.b.PNG" gives "png". A name without a dot gives null.
  const char* dot = strrchr(name, '.');
  if (dot == nullptr) return nullptr;
  size_t n = strlen(dot + 1);
  // Three letters and the terminator fill ext, so a longer extension such as "jpeg" is refused.
  if (n > 3) return nullptr;
  char ext[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < n; ++i) {
    char c = dot[1 + i];
    ext[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
  }
  zuImage* img = nullptr;
  if (zuB16::FILE_EXTENSION && strcmp(ext, zuB16::FILE_EXTENSION) == 0)
    img = new (std::nothrow) zuB16(name);
  else if (zuBMP::FILE_EXTENSION && strcmp(ext, zuBMP::FILE_EXTENSION) == 0)
    img = new (std::nothrow) zuBMP(name);
  else if (zuGIF::FILE_EXTENSION && strcmp(ext, zuGIF::FILE_EXTENSION) == 0)
    img = new (std::nothrow) zuGIF(name);
  else if (zuJPG::FILE_EXTENSION && strcmp(ext, zuJPG::FILE_EXTENSION) == 0)
    img = new (std::nothrow) zuJPG(name);
  else if (zuPNG::FILE_EXTENSION && strcmp(ext, zuPNG::FILE_EXTENSION) == 0)
    img = new (std::nothrow) zuPNG(name);
  img = dropEmpty(img);
  // Only a complete image gets here. One without a file name is not added, because the cache is
  // searched by name.
  if (img != nullptr && cache != nullptr && img->GetFileName() != nullptr) cache->Add(img);
  return img;
}

zuImage* zuImage::CreateFromData(const unsigned char* data, unsigned int size, const char* type) {
  if (data == nullptr || size == 0) return nullptr;
  zuImage* img = nullptr;
  // The first byte is the width and the second the height: 12 x 16 needs 16 rows of 2 bytes, so
  // size must be at least 34. The test for 2 comes first, so that both bytes exist and size - 2
  // cannot wrap.
  if (type == nullptr) {
    // The record must hold its whole bitmap.
    if (size < 2 || size - 2 < recordBits(data)) return nullptr;
    img = zuMemIcon::FromRecord(data);
  } else if (zuB16::FILE_EXTENSION && strcmp(type, zuB16::FILE_EXTENSION) == 0) {
    img = new (std::nothrow) zuB16(data, size);
  } else if (zuBMP::FILE_EXTENSION && strcmp(type, zuBMP::FILE_EXTENSION) == 0) {
    img = new (std::nothrow) zuBMP(data, size);
  } else if (zuJPG::FILE_EXTENSION && strcmp(type, zuJPG::FILE_EXTENSION) == 0) {
    img = new (std::nothrow) zuJPG(data, size);
  } else if (zuPNG::FILE_EXTENSION && strcmp(type, zuPNG::FILE_EXTENSION) == 0) {
    img = new (std::nothrow) zuPNG(data, size);
  }
  // An unknown type reaches this as null. Types are compared with case, unlike file extensions,
  // and "gif" has no branch here.
  return dropEmpty(img);
}

zuImage* zuImage::CreateMemDirect(unsigned int width, unsigned int height, unsigned char* bits) {
  if (width == 0 || height == 0 || bits == nullptr) return nullptr;
  return dropEmpty(zuMemIcon::FromBits((unsigned short)width, (unsigned short)height, bits));
}

zuImage* zuImage::CreateMemIcon(_ZU_TypeMemIcon kind) { return dropEmpty(zuMemIcon::GetMemIcon(kind)); }

void zuImage::Destroy(zuImage* image) {
  if (image == nullptr) return;
  zuResources* cache = zuUI::GetResources();
  const char* fn = image->GetFileName();
  // Only the cached object itself stays alive: an uncached image that shares
  // its file name with a cached one is still deleted.
  if (cache != nullptr && fn != nullptr && cache->Search(fn) == image) return;
  delete image;
}

int zuImage::Remove(const char* name) {
  if (name == nullptr) return 0;
  zuResources* cache = zuUI::GetResources();
  if (cache != nullptr) {
    zuObject* hit = cache->Search(name);
    // The cache entry goes before the file and even if the unlink fails, so a later CreateFromFile
    // does not return the old picture.
    if (hit != nullptr) cache->Del(hit);
  }
  return unlink(name) == 0 ? 0 : -1;
}

zuImage* zuImage_CreateFromFile(const char* name) { return zuImage::CreateFromFile(name); }
zuImage* zuImage_CreateFromData(const unsigned char* data, unsigned int size, const char* type) {
  return zuImage::CreateFromData(data, size, type);
}
zuImage* zuImage_CreateMemIcon(_ZU_TypeMemIcon kind) { return zuImage::CreateMemIcon(kind); }
int zuImage_Remove(const char* name) { return zuImage::Remove(name); }
void zuImage_SetTransparentColor(zuImage* image, zuPixel colour) {
  if (image != nullptr) image->SetTransparentColor(colour);
}

// On success the caller owns data and must release it with free. dataSize is written only then.
bool zuimg::copyData(const unsigned char* src, unsigned int size, unsigned char*& data, unsigned int& dataSize) {
  if (src == nullptr || size == 0) return false;
  data = (unsigned char*)malloc(size);
  if (data == nullptr) return false;
  memcpy(data, src, size);
  dataSize = size;
  return true;
}

// Returns the whole file or nothing: the outputs are cleared first and set only after the last
// byte was read. The caller frees the buffer.
bool zuimg::readFile(const char* name, unsigned char*& data, unsigned int& size) {
  data = nullptr;
  size = 0;
  if (name == nullptr) return false;
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Directories, devices and empty files are refused, and the upper limit lets the size fit an
  // unsigned int.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0x7FFFFFFF) {
    close(fd);
    return false;
  }
  size_t n = (size_t)st.st_size;
  unsigned char* buf = (unsigned char*)malloc(n);
  if (buf == nullptr) {
    close(fd);
    return false;
  }
  size_t got = 0;
  while (got < n) {
    // One read may return less than asked, so the loop goes on from got. An end of file or an
    // error stops it early, and the length check below then drops the buffer.
    ssize_t k = read(fd, buf + got, n - got);
    if (k <= 0) break;
    got += (size_t)k;
  }
  close(fd);
  if (got != n) {
    free(buf);
    return false;
  }
  data = buf;
  size = (unsigned int)n;
  return true;
}
