// Fixture of the widget tests: the toolkit on headless DirectFB in
// single-thread mode, a frameless form on the frame buffer (so widget
// coordinates are frame-buffer pixels) and read-back of drawn rectangles.
#pragma once

#include <vector>

#include "../../core/tests/zu_fixture.h"
#include "zuForm.h"
#include "zuImage.h"
#include "zuStatusLine.h"

namespace zu::test {

constexpr zuPixel kPaper = 0x102030;

// A one-colour image of w x h with every pixel set.
inline zuImage* solid(int w, int h) {
  std::vector<unsigned char> bits(static_cast<size_t>((w + 7) / 8) * h, 0xFF);
  return zuImage::CreateMemDirect(w, h, bits.data());
}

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
  // Count of pixels of a colour in a rectangle.
  int count(int x, int y, int w, int h, zuPixel ink) const {
    int n = 0;
    for (const auto& row : art(x, y, w, h, ink))
      for (char c : row) n += c == '#';
    return n;
  }

  zuForm* form = nullptr;
};

// A status line of 40 rows, not handed to the UI manager, for the status
// objects of a test.
class StatusLineTest : public FrameBufferTest {
 protected:
  StatusLineTest() : FrameBufferTest(kPaper) {}
  void SetUp() override {
    FrameBufferTest::SetUp();
    if (HasFatalFailure()) return;
    line = new zuStatusLine(40, 0);
  }
  void TearDown() override {
    delete line;
    FrameBufferTest::TearDown();
  }
  // Adds an object to the line (which owns it) and answers it.
  template <class O>
  O* add(O* o) {
    EXPECT_GE(line->Add(o), 0);
    return o;
  }

  zuStatusLine* line = nullptr;
};

}  // namespace zu::test
