// Fixture of the widget tests: the toolkit on headless DirectFB in
// single-thread mode, a frameless form on the frame buffer (so widget
// coordinates are frame-buffer pixels) and read-back of drawn rectangles.
#pragma once

#include <vector>

#include "../../core/tests/zu_fixture.h"
#include "zuForm.h"
#include "zuImage.h"

namespace zu::test {

constexpr zuPixel kPaper = 0x102030;

class WidgetTest : public FrameBufferTest {
 protected:
  WidgetTest() : FrameBufferTest(kPaper) {}
  void SetUp() override {
    FrameBufferTest::SetUp();
    if (HasFatalFailure()) return;
    form = new zuForm();
    form->SetOption(ZU_FORM_NO_FRAME | ZU_FORM_NO_SHADE);
    ASSERT_GE(zuUI::Add(form), 0);
    form->UpdateCoordinates();
  }
  // Adds a widget to the form (which owns it) and answers it.
  template <class W>
  W* add(W* w) {
    EXPECT_GE(form->Add(w), 0);
    return w;
  }
  // A one-colour image of w x h with every pixel set.
  static zuImage* solid(int w, int h) {
    std::vector<unsigned char> bits(static_cast<size_t>((w + 7) / 8) * h, 0xFF);
    return zuImage::CreateMemDirect(w, h, bits.data());
  }
  // Count of pixels of a colour in a rectangle.
  int count(int x, int y, int w, int h, zuPixel ink) const {
    int n = 0;
    for (const auto& row : art(x, y, w, h, ink))
      for (char c : row) n += c == '#';
    return n;
  }

  zuForm* form = nullptr;
};

}  // namespace zu::test
