// Images: the abstract image class, its factories and the release rule that
// keeps images shared through the resource cache alive.
#pragma once

#include <stddef.h>

#include "zuObject.h"
#include "zuViewPort.h"

class zuFrameBuffer;
class zuResources;

// Kinds of the built-in one-colour icons (kinds above 16 do not exist).
enum _ZU_TypeMemIcon : int {
  ZU_MEMICON_CANCEL = 0,
  ZU_MEMICON_OK = 1,
  ZU_MEMICON_BATTERY = 2,
  ZU_MEMICON_BATTERY_CHARGE = 3,
  ZU_MEMICON_BATTERY_PLUG = 4,
  ZU_MEMICON_NETWORK = 5,
  ZU_MEMICON_NO_NETWORK = 6,
  ZU_MEMICON_CHECK_OFF = 7,
  ZU_MEMICON_CHECK_ON = 8,
  ZU_MEMICON_RADIO_OFF = 9,
  ZU_MEMICON_RADIO_ON = 10,
  ZU_MEMICON_DOT = 11,
  ZU_MEMICON_SHIFT = 12,
  ZU_MEMICON_CAPS = 13,
  ZU_MEMICON_BACKSPACE = 14,
  ZU_MEMICON_ENTER = 15,
  ZU_MEMICON_HIDE = 16,
};

class zuImage : public zuObject {
 public:
  zuImage() = default;
  ~zuImage() override;

  const char* GetFileName() override { return fileName; }
  virtual bool IsAnimate() { return false; }
  // Sets the colour key; nothing clears it again.
  virtual void SetTransparentColor(zuPixel colour);
  virtual void Reset() {}
  // Draws the window of width x height pixels at (srcX, srcY) of the image
  // to (dstX, dstY) in the coordinates of the object that filled `port`.
  virtual int Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY,
                   short dstX, short dstY, unsigned short width, unsigned short height) = 0;

  void SetColor(zuPixel c) { color = c; }
  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  bool HasColorKey() const { return (flags & 1) != 0; }
  zuPixel GetTransparentColor() const { return transparentColor; }

  // Image from a file, from the process cache, or from an inline
  // memory-icon record (a name whose first byte is 0x01); null on failure.
  static zuImage* CreateFromFile(const char* name);
  // Image from a buffer (copied or parsed; the caller keeps it); never
  // cached; null on failure.  A null type reads a memory-icon record.
  static zuImage* CreateFromData(const unsigned char* data, unsigned int size, const char* type);
  // One-colour image holding a copy of the caller's bitmap.
  static zuImage* CreateMemDirect(unsigned int width, unsigned int height, unsigned char* bits);
  static zuImage* CreateMemIcon(_ZU_TypeMemIcon kind);
  // Releases an image: the only correct way to give one up.  Images held by
  // the cache stay alive.
  static void Destroy(zuImage* image);
  // Drops the cached image of that file and deletes the file: 0 done, -1 the
  // file could not be deleted; 0 for a null name.
  static int Remove(const char* name);

  // Image fields that widgets read directly.
  unsigned short width = 0;   // 0: the image did not load
  unsigned short height = 0;  // 0: the image did not load
  zuPixel color = 0;          // drawing colour of one-colour images
  zuPixel transparentColor = 0;
  unsigned char flags = 0;    // bit 0: the colour key is in force

 protected:
  // Records the file name (a private copy).
  void setFileName(const char* name);
  // Accounted size of the file name with its terminator, 0 without one.
  int fileNameSize() const;

  char* fileName = nullptr;
};

// Flat functions of the static operations (C linkage).
extern "C" {
zuImage* zuImage_CreateFromFile(const char* name);
zuImage* zuImage_CreateFromData(const unsigned char* data, unsigned int size, const char* type);
zuImage* zuImage_CreateMemIcon(_ZU_TypeMemIcon kind);
int zuImage_Remove(const char* name);
void zuImage_SetTransparentColor(zuImage* image, zuPixel colour);
}
