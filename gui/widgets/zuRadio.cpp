// The single-choice list box.
#include "zuRadio.h"

#include "zuImage.h"

// Keeps one item of a list checked. checkItem unchecks all items before it checks the chosen one,
// Reset and SetValue both go through it, and GetSelected finds the choice again by searching the
// list, as no number is stored.
zuRadio::zuRadio(short x_, short y_, unsigned short w, unsigned short h)
    : zuBox(x_, y_, w, h, zuImage::CreateMemIcon(static_cast<_ZU_TypeMemIcon>(10)),
            zuImage::CreateMemIcon(static_cast<_ZU_TypeMemIcon>(9))) {
  setFormColors(26);
  SetTransparency(1);
  SetBorder(1);
}

void zuRadio::Reset() {
  zuBox::Reset();
  checkItem(1);
}

int zuRadio::checkItem(unsigned short n) {
  // Tested before anything is unchecked, so a number out of range leaves the old choice in place.
  if (items == nullptr || n == 0 || n > count()) return 0;
  for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o)) static_cast<zuBoxItem*>(o)->Check(0);
  GetItem(n)->Check(1);
  return ZU_RESULT_REDRAW;
}

unsigned int zuRadio::GetSelected() {
  if (items == nullptr) return 0;
  unsigned int k = 0;
  for (zuObject* o = items->GetFirst(); o != nullptr; o = items->GetNext(o)) {
    ++k;
    if (static_cast<zuBoxItem*>(o)->IsChecked()) return k;
  }
  return 0;
}

// Only the low 16 bits count: 0x10002 checks item 2.
void zuRadio::SetValue(unsigned int v) { checkItem(static_cast<unsigned short>(v & 0xFFFF)); }
