// Menus: a full-screen form whose children are menu items, laid out as one
// column of rows (a list menu, kind 0) or as a grid of cells with the picture
// above the text (an icon menu, kind 1).  The highlight moves with the keypad
// or a finger; choosing ends the run with 1, or sends the item's accelerator
// code as the next key.
#pragma once

#include <stdint.h>

#include "zuForm.h"
#include "zuMenuItem.h"
#include "zuMenuItemList.h"

class zuMenu : public zuForm, public zuMenuItemList {
 public:
  explicit zuMenu(unsigned char kind);
  zuMenu(const char* headerText, zuImage* headerImage, unsigned char kind);
  ~zuMenu() override = default;

  unsigned short GetType() override { return ZU_TYPE_MENU; }
  void initControlCodes() override {}
  // The menu's own four codes (previous, next, page up, page down), not the
  // form's; 0 switches a code off.
  void SetControlCodes(unsigned char previous, unsigned char next, unsigned char pageUp,
                       unsigned char pageDown) override;
  void Reset() override;
  int DrawWidgets(zuFrameBuffer* fb) override;
  int HandleEvent(zuEvent* event) override;

  using zuMenuItemList::AddItem;
  using zuMenuItemList::InsertItem;
  virtual int AddItem(const char* text, zuImage* image, unsigned char accelCode, unsigned short font);
  virtual int InsertItem(const char* text, zuImage* image, unsigned char accelCode, unsigned short font);
  // The menu keeps its intervals of 2 pixels.
  void SetRowInterval(unsigned short) override {}
  void SetColumnInterval(unsigned short) override {}

  // Read-only views.
  int32_t GetDeltaY() const { return deltaY; }
  int32_t GetDeltaLimitY() const { return deltaLimitY; }

 protected:
  zuChain* itemChain() override { return children; }
  int storeItem(zuMenuItem* item, int insert) override { return insert ? Insert(item) : Add(item); }
  unsigned short itemOptions() override { return options; }
  Scroll itemScroll() override { return {deltaY, deltaLimitY, clientHeight}; }
  int rowRoom() override;
  void initMenu();

  // Drag state of CorrectMotion; 32-bit, so long menus scroll to their end.
  short stepY = 0;
  unsigned short stepCountY = 0;
  int32_t deltaY = 0;
  int32_t deltaLimitY = 0;
};
