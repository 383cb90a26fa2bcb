// A menu inside a form: a rectangle of menu items in one column or a grid,
// scrolled inside the widget, with the menu's highlight, item numbers,
// quick choice, wrap-around and choice by tap or key.  Selected without the
// focus it takes Enter, the keys 5 and 6 and its own codes while a focused
// text input keeps the digits.
#pragma once

#include <stdint.h>

#include "zuMenuItem.h"
#include "zuMenuItemList.h"
#include "zuObject.h"
#include "zuWidget.h"

class zuMenuBox : public zuWidget, public zuMenuItemList {
 public:
  zuMenuBox(short x, short y, unsigned short width, unsigned short height, unsigned char kind,
            unsigned short options);
  ~zuMenuBox() override;

  unsigned short GetType() override { return ZU_TYPE_MENUBOX; }
  void Reset() override;
  int IsAnimate() override;
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  int HandleEvent(zuEvent* event) override;

  // Destroys every item; nothing is highlighted afterwards.
  virtual void Clear();
  virtual int GetCount();

  // Read-only views.
  unsigned short GetOptions() const { return options; }
  int32_t GetScrollY() const { return deltaY; }
  int32_t GetScrollLimitY() const { return deltaLimitY; }

 protected:
  zuChain* itemChain() override { return items; }
  int storeItem(zuMenuItem* item, int insert) override;
  unsigned short itemOptions() override { return options; }
  Scroll itemScroll() override { return {deltaY, deltaLimitY, height}; }
  int rowRoom() override { return width - 4 - columnInterval - GetScrollBarYWidth(); }
  int takeFocus(zuEvent* e) {
    e->handled = 1;
    return ZU_RESULT_FOCUS;
  }

  unsigned short options;
  zuChain* items;
};
