// A touchable button: the label layout inside a raised frame.  Released
// inside (or on its accelerator key) it sends its control character as the
// next key of the running form, gives a stored text to a slave widget and
// answers so that the form ends (codes 13 and 27) or only redraws.
#pragma once

#include "zuWidget.h"

// Button options.
enum : unsigned short {
  ZU_BUTTON_STAY = 0x0001,  // codes 13 and 27 answer 2: the form goes on
  ZU_BUTTON_FLAT = 0x0002,  // no raised frame
};

class zuButton : public zuWidget {
 public:
  zuButton(short x, short y, unsigned short width, unsigned short height, const char* text, zuImage* image,
           unsigned char sentCode);
  ~zuButton() override;

  unsigned short GetType() override { return ZU_TYPE_BUTTON; }
  int DrawItem(zuFrameBuffer* fb, zuViewPort* port) override;
  int HandleEvent(zuEvent* event) override;

  // Gives the slave value to the slave widget by the slave's type.
  virtual void setWidgetValue();
  virtual unsigned short SetOption(unsigned short bits);
  virtual unsigned short ClearOption(unsigned short bits);
  virtual void SetAccelCode(char accel) { accelCode = accel; }
  // Not owned: the application keeps the slave alive while the button can fire.
  virtual void SetSlaveWidget(zuWidget* widget) { slaveWidget = widget; }
  // Null clears the value; any other text is copied.
  virtual void SetSlaveValue(const char* text);
  // Null clears the caption; any other text is copied.
  virtual void SetText(const char* text);
  virtual void SetImage(zuImage* image);

  const char* GetText() const { return text; }
  unsigned char GetCode() const { return code; }
  unsigned short GetOption() const { return options; }

 protected:
  // The answer of a press: 1 or -1 for OK and cancel (2 with the stay
  // option), 2 for every other code.
  int pressAnswer() const;
  void fire(zuEvent* event);

  char* text = nullptr;
  unsigned char code;
  char accelCode = 0;
  unsigned short options = 0;
  zuWidget* slaveWidget = nullptr;
  char* slaveValue = nullptr;
};
