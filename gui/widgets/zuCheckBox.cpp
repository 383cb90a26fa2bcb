// The multiple-choice list box.
#include "zuCheckBox.h"

#include "zuImage.h"

// Lets each item be checked on its own and packs the states into one number, and back, in chain
// order.
zuCheckBox::zuCheckBox(short x_, short y_, unsigned short w, unsigned short h)
    : zuBox(x_, y_, w, h, zuImage::CreateMemIcon(static_cast<_ZU_TypeMemIcon>(8)),
            zuImage::CreateMemIcon(static_cast<_ZU_TypeMemIcon>(7))) {
  setFormColors(22);
  SetTransparency(1);
  SetBorder(1);
}

int zuCheckBox::checkItem(unsigned short n) {
  zuBoxItem* item = GetItem(n);
  if (item == nullptr) return 0;
  item->Check(item->IsChecked() == 0 ? 1 : 0);
  return ZU_RESULT_REDRAW;
}

unsigned int zuCheckBox::GetSelected() {
  if (items == nullptr) return 0;
  unsigned int mask = 0, bit = 0;
  // Items 1 and 3 checked give 5. The loop ends at 32 items because a shift by 32 would be
  // undefined.
  for (zuObject* o = items->GetFirst(); o != nullptr && bit < 32; o = items->GetNext(o), ++bit)
    if (static_cast<zuBoxItem*>(o)->IsChecked()) mask |= 1u << bit;
  return mask;
}

void zuCheckBox::SetValue(unsigned int v) {
  if (items == nullptr) return;
  unsigned int bit = 0;
  // Value 5 checks items 1 and 3 and clears the others up to 32.
  for (zuObject* o = items->GetFirst(); o != nullptr && bit < 32; o = items->GetNext(o), ++bit)
    static_cast<zuBoxItem*>(o)->Check((v >> bit) & 1u);
}
