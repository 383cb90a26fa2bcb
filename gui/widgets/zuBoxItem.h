// One entry of a list box: a text that may wrap over several lines, an
// optional picture left of it and a check mark state.
#pragma once

#include "zuObject.h"
#include "zuTypes.h"

class zuFrameBuffer;
class zuImage;
struct zuViewPort;

class zuBoxItem : public zuObject {
 public:
  // The text is copied; the image belongs to the item.
  zuBoxItem(const char* text, zuImage* image);
  ~zuBoxItem() override;

  // Characters of the display line that begins at start (width characters
  // wide); next is where the following line begins (0 when the text ends).
  virtual unsigned short GetLine(unsigned short start, unsigned short& next, unsigned short width);
  virtual void SetLineMode(unsigned char mode) { lineMode = mode; }
  virtual void Reset() { checked = 0; }
  virtual int GetHeight();
  virtual int IsAnimate();
  virtual unsigned char IsChecked() { return checked; }
  virtual void Check(unsigned char c) { checked = c; }
  // -4 without frame buffer, else 0 or the first failure of the font.
  virtual int Draw(zuFrameBuffer* fb, zuViewPort* port, short x, short y, unsigned short width,
                   unsigned short height, unsigned short maxLines, unsigned short fontIndex, zuPixel colour);

  const char* GetText() const { return text; }
  zuImage* GetImage() const { return image; }

 protected:
  zuImage* image;
  char* text;
  unsigned char checked = 0;
  unsigned char lineMode = 0;
};
