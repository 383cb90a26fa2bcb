// One entry of a menu or a menu box: a text that breaks into lines, an
// optional picture and the caller's values, drawn into a row or a grid cell
// by its container.
#pragma once

#include <stdint.h>

#include "zuWidget.h"

// The description of an item.  The item keeps its own copy: the caller's
// record and strings may be temporary.
struct MENU_ITEM_EXT {
  char* text;                 // may hold line feeds; may be null
  char* extraText;            // copied and freed with the item, never read
  intptr_t tag;               // the caller's value (an identifier or a pointer)
  uintptr_t extraValue;       // a second caller's value (pointer wide as well)
  unsigned char selectOnReset;  // Reset of the container highlights this item
  unsigned char accelCode;    // key code that choosing the item sends; 0 none
  unsigned char noWrap;       // break only at line feeds
};

// Kinds of cells DrawMenuItem fills.
enum : unsigned char { ZU_ITEM_ROW = 0, ZU_ITEM_CELL = 1 };

class zuMenuItem : public zuWidget {
 public:
  zuMenuItem(MENU_ITEM_EXT* ext, zuImage* image, const char* name);
  zuMenuItem(const char* text, zuImage* image, unsigned char accelCode);
  ~zuMenuItem() override;

  unsigned short GetType() override { return ZU_TYPE_MENUITEM; }

  virtual MENU_ITEM_EXT* GetExtData() { return &ext; }
  // The line of the text that begins at start: its character count; next
  // is where the following line begins (0 after the last line).
  virtual unsigned short GetLine(unsigned short start, unsigned short& next, unsigned short maxChars);
  virtual int GetImageHeight();
  virtual int GetImageWidth();
  virtual const char* GetText() { return ext.text; }
  virtual void SetImage(zuImage* image);
  // Null changes nothing; any other text is copied.
  virtual void SetText(const char* text);
  virtual void SetTag(intptr_t tag) { ext.tag = tag; }
  virtual void SelectOnReset() { ext.selectOnReset = 1; }
  virtual void UnSelectOnReset() { ext.selectOnReset = 0; }
  virtual int DrawMenuItem(zuFrameBuffer* fb, zuViewPort* port, unsigned short textOffset, short x, short y,
                           unsigned short width, unsigned short height, unsigned short lines, unsigned char kind);

  // The line breaking rule on any text (list-box items break the same way).
  static unsigned short breakLine(const char* text, unsigned char noWrap, unsigned short start,
                                  unsigned short& next, unsigned short maxChars);

 protected:
  MENU_ITEM_EXT ext{};
};
