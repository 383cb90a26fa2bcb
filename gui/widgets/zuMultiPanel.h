// A main form with any number of panels above it.  The panels get the events
// first; the main form gets them only while every panel is hidden.
#pragma once

#include "zuForm.h"

class zuMultiPanel : public zuForm {
 public:
  zuMultiPanel();
  ~zuMultiPanel() override;

  unsigned short GetType() override { return ZU_TYPE_MULTIPANEL; }
  // The parent's client area, without frame or header; nothing without a
  // parent.
  void UpdateCoordinates() override;
  void Reset() override;
  int IsAnimate() override;
  // The main form, then the panels in order.
  int Draw(zuFrameBuffer* fb) override;
  int HandleEvent(zuEvent* event) override;
  // Deletes the held main form; the new one becomes owned.
  virtual void SetMainForm(zuForm* form);

  zuForm* GetMainForm() const { return mainForm; }

 protected:
  static zuForm* formOf(zuViewObject* child);

  zuForm* mainForm = nullptr;
};
