// The single-choice list box: exactly one item checked after Reset; its
// value is the number (from 1) of the checked item.
#pragma once

#include "zuBox.h"

class zuRadio : public zuBox {
 public:
  zuRadio(short x, short y, unsigned short width, unsigned short height);
  ~zuRadio() override = default;

  unsigned short GetType() override { return ZU_TYPE_RADIO; }
  // Reset, then item 1 checked.
  void Reset() override;
  // Unchecks every item and checks item n.
  int checkItem(unsigned short n) override;
  // The first checked item, 0 for none.
  unsigned int GetSelected() override;
  // checkItem of the low 16 bits.
  void SetValue(unsigned int value) override;
};
