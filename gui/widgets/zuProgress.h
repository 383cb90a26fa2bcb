// A horizontal bar from 0 to 100 per cent with a centred caption whose part
// over the bar is drawn in the inverse colour.
#pragma once

#include "zuWidget.h"

class zuProgress : public zuWidget {
 public:
  zuProgress(short x, short y, unsigned short width, unsigned short height);

  unsigned short GetType() override { return ZU_TYPE_PROGRESS; }
  // Both the value and the drawn value go back to 0.
  void Reset() override;
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  // The drawn value catches up with the value: 2 (redraw) when it moved.
  int HandleEvent(zuEvent* event) override;
  // Not clamped: 150 draws a bar over the whole widget reading 150%.
  virtual void SetValue(unsigned short percent) { value = percent; }

  unsigned short GetValue() const { return value; }
  unsigned short GetShownValue() const { return shownValue; }

 protected:
  unsigned short value = 0;
  unsigned short shownValue = 0;
};
