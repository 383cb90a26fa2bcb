// The multiple-choice list box: any items checked; its value is a 32-bit
// mask of the first 32 items (bit 0 the first).
#pragma once

#include "zuBox.h"

class zuCheckBox : public zuBox {
 public:
  zuCheckBox(short x, short y, unsigned short width, unsigned short height);
  ~zuCheckBox() override = default;

  unsigned short GetType() override { return ZU_TYPE_CHECKBOX; }
  // Toggles item n.
  int checkItem(unsigned short n) override;
  unsigned int GetSelected() override;
  // Items 1 to 32 take the bits; later items stay as they are.
  void SetValue(unsigned int value) override;
};
