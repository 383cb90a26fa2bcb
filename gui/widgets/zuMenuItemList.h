// The list of menu items that menus (a form of items) and menu boxes (a
// widget of items) share: the items' chain, the highlight, the row and grid
// measures, the extra key codes, adding items and the setters that reach
// every item.  The class that holds the items says where they live, which
// option word applies and which scroll state keeps the highlight in view.
#pragma once

#include <stdint.h>

#include "zuMenuItem.h"
#include "zuObject.h"

class zuFont;
class zuFrameBuffer;
class zuImage;

// Options of menus and menu boxes (for a menu, bits of the form's option
// word; the menu also tests ZU_FORM_CANCEL for the escape key).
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

class zuMenuItemList {
 public:
  zuMenuItemList(const zuMenuItemList&) = delete;
  zuMenuItemList& operator=(const zuMenuItemList&) = delete;
  virtual ~zuMenuItemList() = default;

  // Highlights item n (from 1): 0 when it already was or there is none, 2
  // otherwise; the scroll offset follows so that the item's row is seen.
  virtual int selectItem(unsigned short n);
  // Position of the new item (0 for an insert), -1 nothing to add, -2 not
  // created or not stored.  The image belongs to the item.
  virtual int addItemInternal(MENU_ITEM_EXT* ext, zuImage* image, unsigned short font, const char* name,
                              int insert);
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
  // Icon layouts only; 0 is ignored.
  virtual void SetColumns(unsigned short v);
  virtual void SetMaxLines(unsigned short v) { maxLines = v; }
  // previous, next, page up, page down; 0 switches a code off.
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

  // Read-only views.
  unsigned char GetKind() const { return kind; }
  unsigned short GetItemWidth() const { return itemWidth; }
  // Item n (from 1), null when there is none.
  zuMenuItem* GetItem(unsigned short n);
  // Lines of an item's text in a cell of `room` pixels (one character a
  // line when the item's font slot has no font).
  static unsigned short itemLines(zuMenuItem* item, int room);

 protected:
  // The vertical scroll the highlight is kept visible in: the offset, its
  // limit and the height of the view over the rows.
  struct Scroll {
    int32_t& offset;
    int32_t& limit;
    int view;
  };

  explicit zuMenuItemList(unsigned char kind);

  // Where the items live (null: nowhere to keep them).
  virtual zuChain* itemChain() = 0;
  // Adds the new item to the end or inserts it at the front: the chain's
  // answer, negative when it was not stored (the caller destroys it then).
  virtual int storeItem(zuMenuItem* item, int insert) = 0;
  // The option word holding the ZU_MENU_* bits.
  virtual unsigned short itemOptions() = 0;
  virtual Scroll itemScroll() = 0;
  // Pixels the cells of one row share, asked after the scroll limit is set.
  virtual int rowRoom() = 0;

  unsigned short cols() const { return columns != 0 ? columns : 1; }
  unsigned short count();
  // Rows of the n items: the row height, the scroll limit (0 or more) and the
  // item width, from the item font height fh and picture height imageHeight.
  void layout(unsigned short n, int fh, int imageHeight);
  // The items' part of Reset: no highlight, the lines in effect, the layout,
  // every item unselected, then the item marked to be selected on reset (or
  // item 1 when an item is always highlighted).
  void resetItems();
  // Chooses item s: 1, or the accelerator code sent as the next key (r kept).
  int choose(unsigned short s, int r);
  // The number font of option ZU_MENU_NUMBERS for n items, null for none.
  zuFont* numberFont(zuFrameBuffer* fb, unsigned short n);
  // The text forms of adding (null text and image: -1), in the given font.
  int addText(const char* text, zuImage* image, unsigned char accelCode, unsigned short font, int insert);
  // The font of items added without one: 2 for lists, else 0.
  unsigned short defaultFont() const { return kind == ZU_MENU_LIST ? 2 : 0; }

  unsigned char kind;
  unsigned short selectedItem = 0;
  unsigned short rowHeight = 0;
  unsigned short rowDelta = 16;
  unsigned short rowInterval = 2;
  unsigned short itemWidth = 0;
  unsigned short columnInterval = 2;
  unsigned short columns;
  unsigned short lines = 1;
  unsigned short maxLines;
  unsigned short accelFont = 1;
  unsigned char codePrevious = 0;
  unsigned char codeNext = 0;
  unsigned char codePageUp = 0;
  unsigned char codePageDown = 0;
};
