// Forms: one screen of widgets with an optional header line, a frame, a
// background treatment, a keyboard focus that moves between the widgets,
// key codes that end it and an optional time-out.  zuForm fills the UI
// manager's client area; zuChildForm has its own position and size.
//
// zuForm is also the base of the menus, panels, multi-forms and the
// on-screen keyboard: its option word, control codes and event routing hold
// for all of them.
#pragma once

#include <stdint.h>

#include "zuEvent.h"
#include "zuViewContainerObject.h"
#include "zuWidget.h"

class zuFrameBuffer;
class zuImage;
class zuVirtualKeyboard;

// Form option word.  zuForm uses the low byte; the high byte belongs to the
// derived classes.
enum : unsigned short {
  ZU_FORM_HEADER = 0x0001,    // header line shown, client area below it
  ZU_FORM_OK = 0x0002,        // the OK code ends the form with 1; OK icon
  ZU_FORM_CANCEL = 0x0004,    // the cancel code ends the form with -1; cancel icon
  ZU_FORM_NO_ICONS = 0x0008,  // the OK and cancel icons are not drawn
  ZU_FORM_NO_FRAME = 0x0010,  // no 1-pixel frame, client area not inset
  ZU_FORM_FILLED = 0x0020,    // the rectangle is filled with the back colour
  ZU_FORM_NO_SHADE = 0x0040,  // without FILLED: the area under the form stays as it is
  ZU_FORM_PARTIAL = 0x0080,   // only the form's rectangle is flipped to the screen
};

// Default control codes.
enum : unsigned char {
  ZU_CODE_OK = 13,
  ZU_CODE_CANCEL = 27,
  ZU_CODE_NEXT = 5,
  ZU_CODE_PREVIOUS = 6,
};

// Number of close codes; close code i ends the form with 20 + i.
constexpr unsigned ZU_CLOSE_CODES = 8;

class zuForm : public zuViewContainerObject {
 public:
  zuForm(const char* headerText, zuImage* headerImage);
  zuForm();
  ~zuForm() override;

  unsigned short GetType() override { return ZU_TYPE_FORM; }

  virtual void initControlCodes();
  virtual int processCloseControlCode(zuEvent* event);
  virtual void SetState(int value) { state = value; }
  virtual int GetState() { return state; }
  virtual unsigned short SetOption(unsigned short bits);
  virtual unsigned short ClearOption(unsigned short bits);
  // 1 when every given bit is set; 0 for an empty mask.
  virtual int IsOption(unsigned short bits);
  virtual void SetColors(zuPixel front, zuPixel back);
  virtual zuPixel GetFrontColor() { return frontColor; }
  virtual zuPixel GetBackColor() { return backColor; }
  // Copied (null: no text); the copy is made first, so the form's own text
  // may be passed.
  virtual void SetHeaderText(const char* text);
  // Taken over; the held image is destroyed.
  virtual void SetHeaderImage(zuImage* image);
  virtual void SetHeaderColors(zuPixel front, zuPixel back);
  virtual zuPixel GetFrontHeaderColor() { return frontHeaderColor; }
  virtual zuPixel GetBackHeaderColor() { return backHeaderColor; }
  virtual void SetHeaderFont(unsigned short slot) { headerFont = slot; }
  // Accepted when 0 < height < the form's height.
  virtual void SetHeaderHeight(unsigned short height);
  // Ignored when both horizontal or both vertical bits are set.
  virtual void SetHeaderJustify(unsigned char justify);
  virtual unsigned short GetHeaderHeight();
  virtual void UpdateCoordinates();
  virtual void ResetTime();
  virtual void SetTimeOut(uint32_t ms) { timeOut = ms; }
  virtual uint32_t GetTimeOut() { return timeOut; }
  virtual int IsTimeOut();
  virtual void SetControlCodes(unsigned char ok, unsigned char cancel, unsigned char next, unsigned char previous);
  virtual unsigned char GetControlCodeNext() { return controlCodeNext; }
  // An index above 7 is ignored; code 0 clears the slot.
  virtual void SetCloseControlCode(unsigned int index, unsigned char code);
  virtual void ResCloseControlCode();
  // A child deleted or cleared away takes the focus with it.
  int Del(zuViewObject* child) override;
  void Clear() override;
  virtual zuWidget* GetFocused() { return focused; }
  // Only a focusable child of this form takes the focus.
  virtual void SetFocused(zuWidget* widget);
  // Taken over; the held keyboard is deleted.
  virtual void SetVirtualKeyboard(zuVirtualKeyboard* keyboard);
  virtual zuVirtualKeyboard* GetVirtualKeyboard() { return virtualKeyboard; }
  // Prepares the form for showing: widgets reset, focus on the first
  // focusable one.
  virtual void Reset();
  virtual int IsAnimate();
  virtual int IsSign();
  virtual int DrawHeader(zuFrameBuffer* fb, zuViewPort* port);
  virtual int DrawWidgets(zuFrameBuffer* fb);
  virtual int Draw(zuFrameBuffer* fb);
  virtual int ToScreen(zuFrameBuffer* fb);
  // Routes one event: OK and cancel codes, the time-out, the focused widget,
  // the other visible widgets, the next and previous codes, the close codes.
  virtual int HandleEvent(zuEvent* event);

  // Read-only views.
  unsigned short GetOptions() const { return options; }
  const char* GetHeaderText() const { return headerText; }
  unsigned char GetHeaderJustify() const { return headerJustify; }
  unsigned char GetControlCodeOk() const { return controlCodeOk; }
  unsigned char GetControlCodeCancel() const { return controlCodeCancel; }
  unsigned char GetControlCodePrevious() const { return controlCodePrevious; }
  unsigned char GetCloseControlCode(unsigned index) const {
    return index < ZU_CLOSE_CODES ? closeControlCodes[index] : 0;
  }
  short GetClientX() const { return clientX; }
  short GetClientY() const { return clientY; }
  short GetCorrectionX() const { return correctionX; }
  short GetCorrectionY() const { return correctionY; }

 protected:
  // The child as a widget (null for anything else).
  static zuWidget* widgetOf(zuViewObject* child);
  // Client area from the rectangle, the frame and the header.
  void updateClient();
  void moveFocus(bool forward, int& r);
  // The form's rectangle clipped by its parent; 0 when nothing is visible.
  int clippedPort(zuViewPort* port);
  // The background (filled, or shaded unless ZU_FORM_NO_SHADE) and the
  // frame (unless ZU_FORM_NO_FRAME) of the form's rectangle.
  void drawFrame(zuFrameBuffer* fb, zuViewPort* port);

  char* headerText = nullptr;
  zuImage* headerImage = nullptr;
  unsigned char headerJustify = ZU_JUSTIFY_LEFT;
  unsigned short headerHeight = 20;
  unsigned short headerFont = 1;
  zuWidget* focused = nullptr;
  zuVirtualKeyboard* virtualKeyboard = nullptr;
  unsigned short options;
  int state = 0;
  // The time-out counts from ResetTime; not started before it.
  uint64_t startTime = 0;
  bool timeStarted = false;
  uint32_t timeOut = 0;
  unsigned char controlCodeOk = ZU_CODE_OK;
  unsigned char controlCodeCancel = ZU_CODE_CANCEL;
  unsigned char controlCodeNext = ZU_CODE_NEXT;
  unsigned char controlCodePrevious = ZU_CODE_PREVIOUS;
  unsigned char closeControlCodes[ZU_CLOSE_CODES] = {};
  zuPixel backColor;
  zuPixel frontColor;
  zuPixel backHeaderColor;
  zuPixel frontHeaderColor;

 private:
  void init(const char* text, zuImage* image, unsigned short opts);
};

// A form with its own position (kept in the correction offset) and size:
// dialogs and message boxes.  Filled and partial.
class zuChildForm : public zuForm {
 public:
  zuChildForm(unsigned short x, unsigned short y, unsigned short width, unsigned short height,
              const char* headerText, zuImage* headerImage);
  zuChildForm(unsigned short x, unsigned short y, unsigned short width, unsigned short height);
  ~zuChildForm() override = default;

  void UpdateCoordinates() override;
};
