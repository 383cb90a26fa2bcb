// Weak defaults of the UI manager's seam to the forms, the on-screen keyboard
// and the status line (see zuUISeams.h).
#include "zuFrameBuffer.h"
#include "zuUI.h"
#include "zuUISeams.h"
#include "zuViewContainerObject.h"

// A weak definition gives way to an ordinary one of the same signature at link time, without a
// duplicate-symbol error, so each function below can be replaced on its own.
#define ZU_SEAM __attribute__((weak))

ZU_SEAM int zuKeyboardSeam_Draw(zuVirtualKeyboard*) { return 0; }
ZU_SEAM int zuKeyboardSeam_HandleEvent(zuVirtualKeyboard*, zuEvent*) { return 0; }
ZU_SEAM void zuKeyboardSeam_Activate(zuVirtualKeyboard*, zuViewObject*) {}
ZU_SEAM void zuKeyboardSeam_Reset(zuVirtualKeyboard*) {}
// The keyboard class is only declared here, so the cast cannot adjust the pointer: the container
// part must lie at the very start of the object.
ZU_SEAM void zuKeyboardSeam_SetParent(zuVirtualKeyboard* keyboard, zuViewContainerObject* parent) {
  if (keyboard != nullptr) reinterpret_cast<zuViewContainerObject*>(keyboard)->SetParent(parent);
}
ZU_SEAM void zuKeyboardSeam_Delete(zuVirtualKeyboard* keyboard) {
  delete reinterpret_cast<zuViewContainerObject*>(keyboard);
}

ZU_SEAM int zuStatusSeam_Draw(zuStatusLine*) { return 0; }
ZU_SEAM int zuStatusSeam_IsAnimate(zuStatusLine*) { return 0; }
// Bit 0x0004 means hidden. As setting and clearing do nothing here, the line stays hidden even
// after ClearOption(line, 0x0004).
ZU_SEAM unsigned short zuStatusSeam_GetOption(zuStatusLine*) { return 0x0004; }
ZU_SEAM void zuStatusSeam_SetOption(zuStatusLine*, unsigned short) {}
ZU_SEAM void zuStatusSeam_ClearOption(zuStatusLine*, unsigned short) {}
ZU_SEAM int zuStatusSeam_GetHeight(zuStatusLine*) { return 0; }
ZU_SEAM void zuStatusSeam_Delete(zuStatusLine* line) { delete reinterpret_cast<zuViewContainerObject*>(line); }
