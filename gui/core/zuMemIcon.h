// One-colour icons: a 1-bit bitmap drawn in the image's colour, clear bits
// transparent.  Rows from the top, ceil(width / 8) bytes a row, the leftmost
// pixel in bit 7.  An inline record is a width byte, a height byte and the
// bitmap; the 17 built-in icons are stored that way.
#pragma once

#include "zuImage.h"

class zuMemIcon : public zuImage {
 public:
  static constexpr int kKinds = 17;

  explicit zuMemIcon(_ZU_TypeMemIcon kind);
  // Copies the bitmap of an inline record.
  explicit zuMemIcon(const unsigned char* record);
  // Copies a caller's bitmap; null bits leave the icon empty.
  zuMemIcon(unsigned short width, unsigned short height, unsigned char* bits);
  ~zuMemIcon() override;

  int GetSize() override;
  int Draw(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY, short dstX,
           short dstY, unsigned short width, unsigned short height) override;

  using zuImage::GetHeight;
  using zuImage::GetWidth;
  // Size and bitmap of a built-in icon; 0 and null for a kind above 16.
  static int GetWidth(_ZU_TypeMemIcon kind);
  static int GetHeight(_ZU_TypeMemIcon kind);
  static unsigned char* GetData(_ZU_TypeMemIcon kind);
  // A new icon from an inline record (width byte, height byte, bitmap) that
  // has been checked to hold its whole bitmap; null for an empty icon.
  static zuImage* FromRecord(const unsigned char* record);
  // A new icon holding a copy of a caller's bitmap; null for an empty icon.
  static zuImage* FromBits(unsigned short width, unsigned short height, unsigned char* bits);
  // A new icon object of a built-in kind, null for a kind above 16.
  static zuImage* GetMemIcon(_ZU_TypeMemIcon kind);
  // Draws a built-in icon (-1 for a kind above 16) or an inline record (-1
  // for a null record) without an object.
  static int DrawIcon(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY,
                      short dstX, short dstY, unsigned short width, unsigned short height,
                      _ZU_TypeMemIcon kind, zuPixel color);
  static int DrawIcon(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY,
                      short dstX, short dstY, unsigned short width, unsigned short height,
                      unsigned char* record, zuPixel color);

  unsigned char ownsBits = 0;
  unsigned char* bits = nullptr;

 private:
  void copyBits(unsigned short w, unsigned short h, const unsigned char* src);
  static int drawInternal(zuFrameBuffer* fb, zuViewPort* port, unsigned short srcX, unsigned short srcY,
                          short dstX, short dstY, unsigned short width, unsigned short height,
                          zuPixel color, unsigned short iconWidth, unsigned short iconHeight,
                          const unsigned char* bits);
};
