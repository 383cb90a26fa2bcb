// The system's message box: a title, a multi-line message (widget "msg") and
// up to two buttons ("ok" sends 13, "cancel" sends 27), shown modally over
// the current screen, or drawn once without waiting.  Texts are CP1251.
#pragma once

#include <stdint.h>

#include "zuUI.h"

class zuForm;

// Flags.
enum : unsigned short {
  ZUEXT_MB_OK = 0x0001,         // OK button
  ZUEXT_MB_CANCEL = 0x0002,     // cancel button (with OK: both)
  ZUEXT_MB_NOWAIT = 0x0004,     // no buttons; drawn once, no waiting
  ZUEXT_MB_ALERT = 0x0008,      // filled with a dark red back colour
  ZUEXT_MB_FONT0 = 0x0010,      // message in font 0
  ZUEXT_MB_YESNO = 0x0040,      // captions "ДА" / "НЕТ"
  ZUEXT_MB_CHILD = 0x0080,      // a centred box of half the client size
  ZUEXT_MB_LEFT = 0x0100,       // message justified left (justify 1)
  ZUEXT_MB_RIGHT = 0x0200,      // message justified right (justify 2)
  ZUEXT_MB_STATE = 0x1000,      // no buttons; the form's end state is the answer
};

// Answers of zuext_MessageBoxBase.
enum {
  ZUEXT_MB_ANSWER_OK = 1,
  ZUEXT_MB_ANSWER_CANCEL = 2,
  ZUEXT_MB_ANSWER_TIMEOUT = 32,
};

// The box's form (a zuForm, or a zuChildForm with ZUEXT_MB_CHILD), owned by
// the caller; timeout in ms, 0 none.  ui is not used for the layout (the
// manager's client size is).
zuForm* zuext_MessageBoxBaseCreate(zuUI* ui, const char* title, const char* text, unsigned short flags,
                                   unsigned long timeout);
// Builds, shows and removes the box: 1 OK (and drawn once), 2 cancel, 32
// time-out; with ZUEXT_MB_STATE the form's end state.  When the box could
// not be shown the answer is cancel (2; -1 with ZUEXT_MB_STATE): never an
// OK the user did not see.
int zuext_MessageBoxBase(zuUI* ui, const char* title, const char* text, unsigned short flags,
                         unsigned long timeout, zuShowCallback callback);
int zuext_MessageBox(zuUI* ui, const char* title, const char* text, unsigned short flags);
int zuext_MessageBoxBack(zuUI* ui, const char* title, const char* text, unsigned short flags,
                         zuShowCallback callback);
zuForm* zuext_MessageBoxCreate(zuUI* ui, const char* title, const char* text, unsigned short flags);
