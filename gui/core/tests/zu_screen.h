// Test helpers for the toolkit on real DirectFB: a headless screen (system
// "dummy", 320x240, RGB32) below a status bar of the platform stand-in, and
// read-back of the composed screen from the primary layer.
#pragma once

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "kkt_test.h"
#include "zuUI.h"

namespace zu::test {

constexpr int kScreenW = 320;
constexpr int kScreenH = 240;

// Sets up the device root and DirectFB's arguments; the status bar height is
// written to the platform's settings.  Call before zuUI::Init.
class Screen {
 public:
  explicit Screen(int statusBar = 20) : bar_(statusBar) {
    root_.write_file("/etc/pos.conf", "status_bar_height=" + std::to_string(statusBar) + "\n");
    if (getenv("ZU_TEST_DFBARGS") != nullptr)
      setenv("DFBARGS", getenv("ZU_TEST_DFBARGS"), 1);
    else
      setenv("DFBARGS", "system=dummy,mode=320x240,pixelformat=RGB32,no-cursor,quiet,no-sighandler,no-vt", 1);
  }
  int bar() const { return bar_; }
  kkt::test::DeviceRoot& root() { return root_; }

  // The composed screen (the whole layer), one 0x00RRGGBB word a pixel.
  static std::vector<uint32_t> layer_pixels(int* w = nullptr, int* h = nullptr) {
    std::vector<uint32_t> out;
    zuUI* ui = zuUI::handle;
    if (ui == nullptr || ui->layer == nullptr) return out;
    IDirectFBSurface* s = nullptr;
    if (ui->layer->GetSurface(ui->layer, &s) != DFB_OK) return out;
    int sw = 0, sh = 0;
    s->GetSize(s, &sw, &sh);
    void* p = nullptr;
    int pitch = 0;
    if (s->Lock(s, DSLF_READ, &p, &pitch) == DFB_OK) {
      out.resize(static_cast<size_t>(sw) * sh);
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
          out[static_cast<size_t>(y) * sw + x] =
              reinterpret_cast<const uint32_t*>(static_cast<const char*>(p) + y * pitch)[x] & 0xFFFFFF;
      s->Unlock(s);
    }
    s->Release(s);
    if (w) *w = sw;
    if (h) *h = sh;
    return out;
  }

  // A pixel of the UI window (below the status bar) as the screen shows it.
  uint32_t shown(int x, int y) const {
    int w = 0, h = 0;
    std::vector<uint32_t> px = layer_pixels(&w, &h);
    int ly = y + bar_;
    if (x < 0 || ly < 0 || x >= w || ly >= h) return 0xDEADBEEF;
    return px[static_cast<size_t>(ly) * w + x];
  }

  // A pixel of the frame buffer's memory (what was drawn, flipped or not).
  static uint32_t drawn(int x, int y) {
    zuFrameBuffer* fb = zuUI::GetFrameBuffer();
    if (fb == nullptr || fb->GetPixels() == nullptr) return 0xDEADBEEF;
    return *fb->PixelAddress(x, y) & 0xFFFFFF;
  }

 private:
  kkt::test::DeviceRoot root_;
  int bar_;
};

// Posts a key event of the UI window (down or up) into the event buffer.
inline DFBResult post_key(IDirectFBEventBuffer* events, DFBWindowEventType type, uint32_t symbol) {
  DFBEvent e = {};
  e.clazz = DFEC_WINDOW;
  e.window.clazz = DFEC_WINDOW;
  e.window.type = type;
  e.window.key_symbol = static_cast<DFBInputDeviceKeySymbol>(symbol);
  return events->PostEvent(events, &e);
}

}  // namespace zu::test
