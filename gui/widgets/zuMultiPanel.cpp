// The multi-panel container.
#include "zuMultiPanel.h"

#include "zuPanel.h"

// Stacks one owned main form under a list of child forms and shares resetting, drawing, animation
// and events among them. Draw works from the bottom up, main form first, while HandleEvent goes
// the other way and gives the main form its turn only if none of the children asked counts as
// shown. Children that are not forms are passed over by means of formOf.
zuMultiPanel::zuMultiPanel() : zuForm() {}

zuMultiPanel::~zuMultiPanel() { delete mainForm; }

zuForm* zuMultiPanel::formOf(zuViewObject* child) { return dynamic_cast<zuForm*>(child); }

void zuMultiPanel::SetMainForm(zuForm* form) {
  // Without this test, setting the form already held would delete it and keep a dangling pointer.
  if (form == mainForm) return;
  delete mainForm;
  mainForm = form;
  if (mainForm != nullptr) mainForm->SetParent(this);
}

void zuMultiPanel::UpdateCoordinates() {
  if (parent == nullptr) return;
  x = 0;
  y = 0;
  width = zu_clamp_size(parent->GetClientWidth());
  height = zu_clamp_size(parent->GetClientHeight());
  clientX = 0;
  clientY = 0;
  clientWidth = width;
  clientHeight = height;
}

void zuMultiPanel::Reset() {
  UpdateCoordinates();
  if (mainForm != nullptr) mainForm->Reset();
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c))
    if (zuForm* f = formOf(c)) f->Reset();
}

int zuMultiPanel::IsAnimate() {
  if (mainForm != nullptr)
    if (int a = mainForm->IsAnimate()) return a;
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c))
    if (zuForm* f = formOf(c))
      if (int a = f->IsAnimate()) return a;
  return 0;
}

int zuMultiPanel::Draw(zuFrameBuffer* fb) {
  // Taken again at each drawing, so a changed parent size is followed without a Reset.
  UpdateCoordinates();
  // A positive answer (a hidden panel answers its header's height) is not a
  // failure: only a negative one stops the drawing.
  if (mainForm != nullptr) {
    const int r = mainForm->Draw(fb);
    if (r < 0) return r;
  }
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c))
    if (zuForm* f = formOf(c)) {
      const int r = f->Draw(fb);
      if (r < 0) return r;
    }
  return 0;
}

int zuMultiPanel::HandleEvent(zuEvent* event) {
  if (event == nullptr) return 0;
  int r = 0;
  bool anyShown = false;
  for (zuViewObject* c = GetFirst(); c != nullptr; c = GetNext(c)) {
    zuForm* f = formOf(c);
    if (f == nullptr) continue;
    auto* p = dynamic_cast<zuPanel*>(f);
    // A form that is no zuPanel cannot hide, so it counts as shown and keeps events from the main
    // form.
    if (p == nullptr || !p->IsHide()) anyShown = true;
    r = f->HandleEvent(event);
    if (r != 0) break;
  }
  if (anyShown || mainForm == nullptr) return r;
  const int m = mainForm->HandleEvent(event);
  // The main form's answer replaces the panels' only when theirs is 0 or a mere redraw. If the
  // main form answers 0, a panel's redraw is still returned.
  if ((r == 0 || r == ZU_RESULT_REDRAW) && m != 0) return m;
  return r;
}
