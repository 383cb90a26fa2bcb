// A menu inside a form: a rectangle of menu items in one column or a grid,
// scrolled inside the widget, with the menu's highlight, item numbers,
// quick choice, wrap-around and choice by tap or key.  Selected without the
// focus it takes Enter, the keys 5 and 6 and its own codes while a focused
// text input keeps the digits.
#pragma once

#include <stdint.h>

#include "zuMenu.h"
#include "zuMenuItem.h"
#include "zuObject.h"
#include "zuWidget.h"

class zuMenuBox : public zuWidget {
 public:
  zuMenuBox(short x, short y, unsigned short width, unsigned short height, unsigned char kind,
            unsigned short options);
  ~zuMenuBox() override;

  unsigned short GetType() override { return ZU_TYPE_MENUBOX; }
  void Reset() override;
  int IsAnimate() override;
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  int HandleEvent(zuEvent* event) override;

  // Position of the new item (0 for an insert), -1 nothing to add, -2 not
  // created or not stored.  The image belongs to the item.
  virtual int AddItem(const char* text, zuImage* image, unsigned char accelCode);
  virtual int AddItemExt(MENU_ITEM_EXT* ext, zuImage* image);
  virtual int AddItemExt(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font);
  virtual int AddItemExt(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font, const char* name);
  virtual int InsertItem(const char* text, zuImage* image, unsigned char accelCode);
  virtual int InsertItemExt(MENU_ITEM_EXT* ext, zuImage* image);
  virtual int InsertItemExt(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font);
  virtual int InsertItemExt(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font, const char* name);
  // Position from 0; takes effect at the next Reset.
  virtual void SelectOnReset(unsigned short position);
  // Destroys every item; nothing is highlighted afterwards.
  virtual void Clear();
  virtual void SetItemsTransparency(unsigned char on);
  virtual void SetItemsBorder(unsigned char on);
  virtual void SetItemsActiveTransparency(unsigned char on);
  virtual void SetItemsActiveBorder(unsigned char on);
  // Colours up to 0x00FFFF (widened from 16 bits).
  virtual void SetItemsActiveColor(unsigned short front, unsigned short back);
  virtual void SetItemsPassiveColor(unsigned short front, unsigned short back);
  virtual void SetAccelFont(unsigned short slot) { accelFont = slot; }
  virtual void SetRowDelta(unsigned short v) { rowDelta = v; }
  virtual void SetRowInterval(unsigned short v) { rowInterval = v; }
  virtual void SetColumnInterval(unsigned short v) { columnInterval = v; }
  // Grids only; 0 is ignored.
  virtual void SetColumns(unsigned short v);
  virtual void SetMaxLines(unsigned short v) { maxLines = v; }
  virtual void SetControlCodes(unsigned char previous, unsigned char next, unsigned char pageUp,
                               unsigned char pageDown);
  virtual unsigned short GetRow() { return rowHeight; }
  virtual unsigned short GetRowDelta() { return rowDelta; }
  virtual unsigned short GetRowInterval() { return rowInterval; }
  virtual unsigned short GetColumnInterval() { return columnInterval; }
  virtual unsigned short GetColumns() { return columns; }
  virtual unsigned short GetLines() { return lines; }
  virtual unsigned short GetSelected() { return selectedItem; }
  virtual zuMenuItem* GetSelectedObject();
  virtual MENU_ITEM_EXT* GetSelectedExt();
  virtual int GetCount();

  // Highlights item n (from 1): 0 when it already was or there is none, 2
  // otherwise.
  int selectItem(unsigned short n);
  int addItemInternal(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font, const char* name, int insert);

  // Read-only views.
  unsigned char GetKind() const { return kind; }
  unsigned short GetOptions() const { return options; }
  unsigned short GetItemWidth() const { return itemWidth; }
  int32_t GetScrollY() const { return deltaY; }
  int32_t GetScrollLimitY() const { return deltaLimitY; }
  zuMenuItem* GetItem(unsigned short n);

 protected:
  unsigned short cols() const { return columns != 0 ? columns : 1; }
  unsigned short count() const { return items != nullptr ? items->GetCount() : 0; }
  void layout(unsigned short n, int fh, int imageHeight);
  int choose(unsigned short s, int r);
  int takeFocus(zuEvent* e) {
    e->handled = 1;
    return ZU_RESULT_FOCUS;
  }

  unsigned char kind;
  unsigned short selectedItem = 0;
  unsigned short rowHeight = 0;
  unsigned short rowDelta = 16;
  unsigned short rowInterval = 2;
  unsigned short itemWidth = 0;
  unsigned short columnInterval = 2;
  unsigned short columns = 1;
  unsigned short lines = 1;
  unsigned short maxLines = 1;
  unsigned short accelFont = 1;
  unsigned char codePrevious = 0;
  unsigned char codeNext = 0;
  unsigned char codePageUp = 0;
  unsigned char codePageDown = 0;
  unsigned short options;
  zuChain* items;
};
