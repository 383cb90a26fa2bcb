// Menus: a full-screen form whose children are menu items, laid out as one
// column of rows (a list menu, kind 0) or as a grid of cells with the picture
// above the text (an icon menu, kind 1).  The highlight moves with the keypad
// or a finger; choosing ends the run with 1, or sends the item's accelerator
// code as the next key.
#pragma once

#include <stdint.h>

#include "zuForm.h"
#include "zuMenuItem.h"

// Menu options (the form's option word; the menu tests ZU_FORM_CANCEL for the
// escape key and these bits of the high byte).
enum : unsigned short {
  ZU_MENU_NO_DRAG = 0x0100,     // dragging does not scroll
  ZU_MENU_WRAP = 0x0200,        // moving past an end continues at the other end
  ZU_MENU_KEEP = 0x1000,        // an item is always highlighted
  ZU_MENU_QUICK = 0x2000,       // '1'..'9' choose items 1..9 (at most 9 items)
  ZU_MENU_NUMBERS = 0x4000,     // items show their numbers (at most 9 items)
  ZU_MENU_NO_TOUCH = 0x8000,    // a tap only highlights
};

// Layouts.
enum : unsigned char { ZU_MENU_LIST = 0, ZU_MENU_ICONS = 1 };

class zuMenu : public zuForm {
 public:
  explicit zuMenu(unsigned char kind);
  zuMenu(const char* headerText, zuImage* headerImage, unsigned char kind);
  ~zuMenu() override = default;

  unsigned short GetType() override { return ZU_TYPE_MENU; }
  void initControlCodes() override {}
  // previous, next, page up, page down; 0 switches a code off.
  void SetControlCodes(unsigned char previous, unsigned char next, unsigned char pageUp,
                       unsigned char pageDown) override;
  void Reset() override;
  int DrawWidgets(zuFrameBuffer* fb) override;
  int HandleEvent(zuEvent* event) override;

  // Highlights item n (from 1): 0 when it already was, 2 otherwise.
  virtual int selectItem(unsigned short n);
  // Position of the new item (0 for an insert), -1 nothing to add, -2 not
  // created or not stored.  The image belongs to the item.
  virtual int addItemInternal(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font, const char* name,
                              int insert);
  virtual int AddItem(const char* text, zuImage* image, unsigned char accelCode);
  virtual int AddItem(const char* text, zuImage* image, unsigned char accelCode, unsigned short font);
  virtual int AddItemExt(MENU_ITEM_EXT* ext, zuImage* image);
  virtual int AddItemExt(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font);
  virtual int AddItemExt(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font, const char* name);
  virtual int InsertItem(const char* text, zuImage* image, unsigned char accelCode);
  virtual int InsertItem(const char* text, zuImage* image, unsigned char accelCode, unsigned short font);
  virtual int InsertItemExt(MENU_ITEM_EXT* ext, zuImage* image);
  virtual int InsertItemExt(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font);
  virtual int InsertItemExt(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font, const char* name);
  // Position from 0; takes effect at the next Reset.
  virtual void SelectOnReset(unsigned short position);
  virtual void SetItemsTransparency(unsigned char on);
  virtual void SetItemsBorder(unsigned char on);
  virtual void SetItemsActiveTransparency(unsigned char on);
  virtual void SetItemsActiveBorder(unsigned char on);
  // Colours up to 0x00FFFF (widened from 16 bits).
  virtual void SetItemsActiveColor(unsigned short front, unsigned short back);
  virtual void SetItemsPassiveColor(unsigned short front, unsigned short back);
  virtual void SetAccelFont(unsigned short slot) { accelFont = slot; }
  virtual void SetRowDelta(unsigned short v) { rowDelta = v; }
  // The menu keeps its intervals of 2 pixels.
  virtual void SetRowInterval(unsigned short) {}
  virtual void SetColumnInterval(unsigned short) {}
  // Icon menus only; 0 is ignored.
  virtual void SetColumns(unsigned short v);
  virtual void SetMaxLines(unsigned short v) { maxLines = v; }
  virtual unsigned short GetRow() { return rowHeight; }
  virtual unsigned short GetRowDelta() { return rowDelta; }
  virtual unsigned short GetRowInterval() { return rowInterval; }
  virtual unsigned short GetColumnInterval() { return columnInterval; }
  virtual unsigned short GetColumns() { return columns; }
  virtual unsigned short GetLines() { return lines; }
  virtual unsigned short GetSelected() { return selectedItem; }
  virtual zuMenuItem* GetSelectedObject();
  virtual MENU_ITEM_EXT* GetSelectedExt();

  // Read-only views.
  unsigned char GetKind() const { return kind; }
  unsigned short GetItemWidth() const { return itemWidth; }
  int32_t GetDeltaY() const { return deltaY; }
  int32_t GetDeltaLimitY() const { return deltaLimitY; }
  // Item n (from 1), null when there is none.
  zuMenuItem* GetItem(unsigned short n);
  // Lines of an item's text in a cell of `room` pixels (one character a
  // line when the item's font slot has no font).
  static unsigned short itemLines(zuMenuItem* item, int room);

 protected:
  unsigned short cols() const { return columns != 0 ? columns : 1; }
  unsigned short count();
  void layout(unsigned short n, int fh, int imageHeight);
  // Chooses item s: 1, or the accelerator code sent as the next key (r kept).
  int choose(unsigned short s, int r);
  void initMenu(unsigned char k);

  unsigned char kind;
  unsigned short selectedItem = 0;
  unsigned short rowHeight = 0;
  unsigned short rowDelta = 16;
  unsigned short rowInterval = 2;
  unsigned short itemWidth = 0;
  unsigned short columnInterval = 2;
  unsigned short columns = 1;
  unsigned short lines = 0;
  unsigned short maxLines = 1;
  unsigned short accelFont = 1;
  unsigned char codePrevious = 0;
  unsigned char codeNext = 0;
  unsigned char codePageUp = 0;
  unsigned char codePageDown = 0;
  // Drag state of CorrectMotion; 32-bit, so long menus scroll to their end.
  short stepY = 0;
  unsigned short stepCountY = 0;
  int32_t deltaY = 0;
  int32_t deltaLimitY = 0;
};
