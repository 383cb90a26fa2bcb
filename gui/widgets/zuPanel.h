// A panel: a form docked to one edge of its parent that slides in and out.
// While hidden a strip 5 pixels wide stays on screen; it opens and hides by
// key codes, by Open and Hide, or by a touch in the 20-pixel zone at its
// edge.  Its position on the sliding axis is the form's correction.
#pragma once

#include "zuForm.h"

// The docking edge in the form option word.
enum : unsigned short {
  ZU_PANEL_LEFT = 0x0000,
  ZU_PANEL_RIGHT = 0x0100,
  ZU_PANEL_TOP = 0x0200,
  ZU_PANEL_BOTTOM = 0x0300,
  ZU_PANEL_EDGE = 0x0300,
};

// Width of the strip a hidden panel leaves on screen and of the touch zone.
constexpr int ZU_PANEL_STRIP = 5;
constexpr int ZU_PANEL_ZONE = 20;

class zuPanel : public zuForm {
 public:
  zuPanel(short x, short y, unsigned short width, unsigned short height, unsigned short options);
  ~zuPanel() override = default;

  unsigned short GetType() override { return ZU_TYPE_PANEL; }
  // The coordinate on the sliding axis becomes 0; the client area as a form's.
  void UpdateCoordinates() override;
  // Widgets reset, the panel placed hidden, still.
  void Reset() override;
  // As a form at its slid position; while hidden no widgets.
  int Draw(zuFrameBuffer* fb) override;
  int HandleEvent(zuEvent* event) override;
  virtual int IsHide();
  virtual int IsOpen();
  // Requests for the next event the panel handles.
  virtual void Hide() { command = 1; }
  virtual void Open() { command = 2; }
  virtual void SetCommandCode(unsigned char hide, unsigned char open) {
    hideCode = hide;
    openCode = open;
  }
  virtual int CorrectMotion(short target, short& position, short& speed, unsigned short& counter);

  short GetSlideSpeed() const { return slideSpeed; }
  short GetSlideTarget() const { return slideTarget; }
  // The panel's position on its sliding axis.
  short GetPosition() const { return horizontal() ? correctionX : correctionY; }

 protected:
  bool horizontal() const { return (options & ZU_PANEL_EDGE) < ZU_PANEL_TOP; }
  int hiddenPosition();
  int openPosition();
  void startHide();
  void startOpen();
  // A touch (phases 1 to 3) in the edge zone of the parent.
  bool touchInZone(zuEvent* event);

  unsigned char command = 0;
  unsigned char hideCode = 0;
  unsigned char openCode = 0;
  short slideSpeed = 0;
  unsigned short slideCounter = 0;
  short slideTarget = 0;
};
