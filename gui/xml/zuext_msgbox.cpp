// The system's message box.
#include "zuext_msgbox.h"

#include <exception>
#include <memory>

#include "zuButton.h"
#include "zuEvent.h"
#include "zuForm.h"
#include "zuMultiLine.h"

namespace {

// Captions (CP1251).  The lone OK is Latin, the OK of a pair Cyrillic; the
// cancel caption starts with a Latin O.
const char kOkLatin[] = "OK";
const char kOkCyrillic[] = "\xCE\xCA";
const char kCancel[] = "O\xD2\xCC\xC5\xCD\xC0";
const char kYes[] = "\xC4\xC0";
const char kNo[] = "\xCD\xC5\xD2";

// Every button is 30 high. The smart pointer frees it if SetName throws; after release the caller
// owns it.
zuButton* button(short x, short y, unsigned short w, const char* caption, unsigned char code, const char* name) {
  std::unique_ptr<zuButton> b(new zuButton(x, y, w, 30, caption, nullptr, code));
  b->SetName(name);
  return b.release();
}

// Takes over w in either case: the form owns it after a successful Add, otherwise it is deleted
// here, so callers must not touch it afterwards.
void add(zuForm* form, zuWidget* w) {
  if (form->Add(w) < 0) delete w;
}

}  // namespace

// The timeout is not stored in the form; it only decides whether a box without button flags gets
// an OK button. Allocation failures leave as exceptions, with the unfinished form freed.
zuForm* zuext_MessageBoxBaseCreate(zuUI*, const char* title, const char* text, unsigned short flags,
                                   unsigned long timeout) {
  unsigned short W = (unsigned short)zuUI::GetClientWidth();
  unsigned short H = (unsigned short)zuUI::GetClientHeight();
  std::unique_ptr<zuForm> form;
  if (flags & ZUEXT_MB_CHILD) {
    form.reset(new zuChildForm(W / 4, H / 4, W / 2, H / 2, title, nullptr));
    // From here on W and H are the size of the box, not of the client area. A 320x240 client gives
    // a child at 80,60 of 160x120, and the message and buttons are laid out within that.
    W = W / 2;
    H = H / 2;
  } else {
    form.reset(new zuForm(title, nullptr));
  }
  form->SetOption(ZU_FORM_NO_ICONS);
  if (flags & ZUEXT_MB_ALERT) {
    form->SetOption(ZU_FORM_FILLED);
    form->SetColors(form->GetFrontColor(), 0x800000);
  }
  const unsigned short h = form->GetHeaderHeight();
  // Either flag suppresses the buttons, even when OK or cancel is also set.
  const bool buttons = (flags & (ZUEXT_MB_NOWAIT | ZUEXT_MB_STATE)) == 0;
  // With H 240 and a header of 20, the message is 145 high above buttons, or 214 without them. The
  // buttons then start at y 170, clear of the message's end at 147.
  const unsigned short msgHeight = (unsigned short)(buttons ? H - 75 - h : H - 6 - h);
  std::unique_ptr<zuMultiLine> msg(new zuMultiLine(2, 2, (unsigned short)(W - 6), msgHeight, 1, text));
  msg->SetName("msg");
  if (flags & ZUEXT_MB_FONT0) msg->SetFont(0);
  if (flags & ZUEXT_MB_LEFT)
    msg->SetJustify(1);
  else if (flags & ZUEXT_MB_RIGHT)
    msg->SetJustify(2);
  add(form.get(), msg.release());
  if (buttons) {
    const short y = (short)(H - 50 - h);
    const bool yesNo = (flags & ZUEXT_MB_YESNO) != 0;
    const bool ok = (flags & ZUEXT_MB_OK) != 0, cancel = (flags & ZUEXT_MB_CANCEL) != 0;
    // With neither OK nor cancel set, a single OK button appears only if there is no timeout, so
    // the box can always be answered; with a timeout it may close by itself. The yes/no flag
    // changes captions only, never codes or names.
    if (!cancel) {
      if (ok || timeout == 0)
        add(form.get(), button((short)(W / 4), y, W / 2, yesNo ? kYes : kOkLatin, ZU_CODE_OK, "ok"));
    } else if (!ok) {
      add(form.get(), button((short)(W / 4), y, W / 2, yesNo ? kNo : kCancel, ZU_CODE_CANCEL, "cancel"));
    } else {
      // For W 320 both buttons are 120 wide: cancel covers 20 to 140 and OK covers 180 to 300.
      const unsigned short bw = (unsigned short)(6 * W / 16);
      std::unique_ptr<zuButton> no(button((short)(W / 16), y, bw, yesNo ? kNo : kCancel, ZU_CODE_CANCEL, "cancel"));
      // Both buttons are built before either is handed over, so an exception here frees the first.
      // OK is added before cancel although it stands to the right.
      std::unique_ptr<zuButton> yes(button((short)(9 * W / 16), y, bw, yesNo ? kYes : kOkCyrillic, ZU_CODE_OK, "ok"));
      add(form.get(), yes.release());
      add(form.get(), no.release());
    }
  }
  return form.release();
}

zuForm* zuext_MessageBoxCreate(zuUI* ui, const char* title, const char* text, unsigned short flags) {
  return zuext_MessageBoxBaseCreate(ui, title, text, flags, 0);
}

int zuext_MessageBoxBase(zuUI* ui, const char* title, const char* text, unsigned short flags,
                         unsigned long timeout, zuShowCallback callback) {
  // Unseen, the box answers no.
  const int unseen = (flags & ZUEXT_MB_STATE) ? (int)ZU_RESULT_CANCEL : (int)ZUEXT_MB_ANSWER_CANCEL;
  zuForm* form = nullptr;
  try {
    form = zuext_MessageBoxBaseCreate(ui, title, text, flags, timeout);
  } catch (const std::exception&) {
    return unseen;
  }
  if (form == nullptr) return unseen;
  // Ownership changes here: before a successful Add the form is deleted directly, afterwards it
  // leaves through zuUI::Del at the end.
  if (zuUI::Add(form) < 0) {
    delete form;  // the manager did not take it
    return unseen;
  }
  form->Reset();
  int result;
  if (flags & ZUEXT_MB_NOWAIT) {
    result = zuUI::View(form) == 0 ? ZUEXT_MB_ANSWER_OK : unseen;
  } else {
    if (timeout != 0) form->SetTimeOut((uint32_t)timeout);
    // Clearing the state first lets a state that is still ZU_RESULT_NONE after the wait be
    // recognised as a run without an answer.
    form->SetState(ZU_RESULT_NONE);
    // Show's errors are below -1 (-1 is a cancelled run where the caller's
    // thread runs the loop itself); a run that never ended leaves no state.
    const int shown = zuUI::Show(form, callback);
    // The order matters: WaitEndModal is reached only if Show did not fail, and the state is read
    // only after the wait has succeeded.
    if (shown < ZU_RESULT_CANCEL || zuUI::WaitEndModal() != 0 || form->GetState() == ZU_RESULT_NONE) {
      result = unseen;
    } else {
      const int state = form->GetState();
      // Apart from cancel and time-out, every end state counts as OK unless the caller asked for
      // the raw state.
      if (flags & ZUEXT_MB_STATE)
        result = state;
      else if (state == ZU_RESULT_CANCEL)
        result = ZUEXT_MB_ANSWER_CANCEL;
      else if (state == ZU_RESULT_TIMEOUT)
        result = ZUEXT_MB_ANSWER_TIMEOUT;
      else
        result = ZUEXT_MB_ANSWER_OK;
    }
  }
  zuUI::Del(form);
  return result;
}

int zuext_MessageBox(zuUI* ui, const char* title, const char* text, unsigned short flags) {
  return zuext_MessageBoxBase(ui, title, text, flags, 0, nullptr);
}

// The callback goes to zuUI::Show, so it is not used with ZUEXT_MB_NOWAIT, which draws through
// zuUI::View.
int zuext_MessageBoxBack(zuUI* ui, const char* title, const char* text, unsigned short flags,
                         zuShowCallback callback) {
  return zuext_MessageBoxBase(ui, title, text, flags, 0, callback);
}
