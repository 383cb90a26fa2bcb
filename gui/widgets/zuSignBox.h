// The signature box: the user draws with a finger; the strokes go into a
// one-bit bitmap of the widget's size, are shown in the front colour and can
// be saved as a monochrome BMP file.  A form holding one puts the touch pad
// into sign mode, so every sample of a stroke is collected.
#pragma once

#include "zuWidget.h"

class zuSignBox : public zuWidget {
 public:
  zuSignBox(short x, short y, unsigned short width, unsigned short height);
  ~zuSignBox() override;

  unsigned short GetType() override { return ZU_TYPE_SIGNBOX; }
  // Clears the bitmap, the signed flag and the previous pen position.
  void Reset() override;
  // -1 no frame buffer, -2 no bitmap, -4 no pixel memory, else 0.
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  // 2 when something changed, else 0; Backspace clears the box.
  int HandleEvent(zuEvent* event) override;
  // 1, 2 or 3; anything else is ignored.
  virtual void SetLineWidth(unsigned short width);
  virtual int IsSigned() { return signedFlag; }
  // Writes the BMP file: the signed flag on success, -2 without a bitmap,
  // -7 when the file cannot be created, -9 when writing it fails.  The
  // file is written beside the target under a new name and renamed over
  // it when complete, so a failed save leaves the previous file.
  virtual int SaveData(const char* path);

  // The pen's pixels around a bitmap point (outside pixels are skipped).
  void makePoint(unsigned short px, unsigned short py);
  // The pen along a line (Bresenham).
  void makeLine(unsigned short x1, unsigned short y1, unsigned short x2, unsigned short y2);

  // Test and application views.
  const unsigned char* GetBits() const { return bits; }
  unsigned short GetRowBytes() const { return rowBytes; }
  unsigned short GetLineWidth() const { return lineWidth; }
  bool IsInk(int px, int py) const;

 protected:
  void setPixel(int px, int py);

  unsigned char* bits = nullptr;
  unsigned char signedFlag = 0;
  unsigned short lineWidth = 3;
  unsigned short rowBytes;
  short lastX = 0;
  short lastY = 0;
};
