// The list box base: a vertical, scrollable list of items, each a check
// mark, an optional picture and a text that may wrap, with a selection moved
// by keys or a finger.  zuRadio (one item checked) and zuCheckBox (any
// items checked) define what checking an item means and the list's value.
#pragma once

#include <stdint.h>

#include "zuBoxItem.h"
#include "zuObject.h"
#include "zuWidget.h"

class zuBox : public zuWidget {
 public:
  // Both images belong to the list (null allowed).
  zuBox(short x, short y, unsigned short width, unsigned short height, zuImage* checkImage,
        zuImage* uncheckImage);
  ~zuBox() override;

  void Reset() override;
  int IsAnimate() override;
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  int HandleEvent(zuEvent* event) override;

  // 2 when the selection moved, 0 when it did not or there is no list.
  virtual int selectItem(unsigned short n);
  // 2 when done, 0 for no list or an item number out of range.
  virtual int checkItem(unsigned short n) = 0;
  virtual void SetMaxLines(unsigned short n) { maxLines = n; }
  virtual void SetControlCodes(unsigned char previous, unsigned char next, unsigned char pageUp,
                               unsigned char pageDown);
  virtual void SetCheckImage(zuImage* image);
  virtual void SetUncheckImage(zuImage* image);
  // Position of the new item from 0; -5 without a list.  Reset lays it out.
  virtual int AddItem(const char* text, zuImage* image);
  virtual unsigned int GetSelected() = 0;
  virtual void SetValue(unsigned int value) = 0;

  // Read-only views.
  unsigned short GetSelectedItem() const { return selectedItem; }
  unsigned short GetItemHeight() const { return itemHeight; }
  unsigned short GetMaxLines() const { return maxLines; }
  int GetCount() const { return items != nullptr ? items->GetCount() : 0; }
  int32_t GetScrollY() const { return deltaY; }
  int32_t GetScrollLimitY() const { return deltaLimitY; }
  // Item n (from 1), null when there is none.
  zuBoxItem* GetItem(unsigned short n);

 protected:
  unsigned short count() const { return items != nullptr ? items->GetCount() : 0; }

  zuChain* items;
  zuImage* checkImage;
  zuImage* uncheckImage;
  unsigned short itemHeight = 0;
  unsigned short selectedItem = 0;
  unsigned short maxLines = 1;
  unsigned char codePrevious = 0;
  unsigned char codeNext = 0;
  unsigned char codePageUp = 0;
  unsigned char codePageDown = 0;
};
