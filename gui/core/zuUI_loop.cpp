// UI manager: the idle loop, the modal loop and screen composition.
//
// The forms, the status line, the on-screen keyboard and the images plug in
// here: until their classes are part of the library the loops run without
// them (a modal run then ends by its callback or by EndModal).
#include <sys/msg.h>

#include "kkt/clock.h"
#include "zuKeyboard.h"
#include "zuTouchPad.h"
#include "zuUI.h"

namespace {
uint32_t ms_now() { return static_cast<uint32_t>(kkt_now_ms()); }
uint32_t since(uint32_t t) { return ms_now() - t; }
}  // namespace

zuViewContainerObject* zuUI::formView(zuForm* form) {
  // A form is a container (single inheritance, the container at its start).
  return reinterpret_cast<zuViewContainerObject*>(form);
}

void zuUI::releaseImage(zuImage*& image) { image = nullptr; }
zuImage* zuUI::loadBackground() { return nullptr; }
void zuUI::releaseStatusLine() {
  delete reinterpret_cast<zuViewContainerObject*>(statusLine);
  statusLine = nullptr;
}
void zuUI::releaseVirtualKeyboard() {
  delete reinterpret_cast<zuViewContainerObject*>(virtualKeyboard);
  virtualKeyboard = nullptr;
}
void zuUI::releaseResources() { resources = nullptr; }
bool zuUI::createResources(int) { return true; }
void zuUI::adoptVirtualKeyboard() {
  if (virtualKeyboard != nullptr && frameBuffer != nullptr)
    reinterpret_cast<zuViewContainerObject*>(virtualKeyboard)->SetParent(frameBuffer);
}
void zuUI::showStatusLine(bool) {}
int zuUI::touchPresent() { return zuTouchPad::presence != 0; }

int zuUI::GetStatusLineBand(int& h, int& atBottom) {
  h = 0;
  atBottom = 0;
  return 0;
}

int zuUI::draw(zuForm* form, int) {
  if (frameBuffer == nullptr) return ZU_ERR_NOFB;
  frameBuffer->UpdateClient();
  (void)form;
  int r = frameBuffer->Fill(nullptr, 0, 0, frameBuffer->GetWidth(), frameBuffer->GetHeight(),
                            zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 0));
  if (r != 0) return r;
  return frameBuffer->ToScreen() == 0 ? 0 : ZU_ERR_NOFB;
}

int zuUI::drawStatusLine() {
  if (frameBuffer == nullptr) return ZU_ERR_NOFB;
  frameBuffer->UpdateClient();
  return 0;
}

int zuUI::backLoop(zuMessage& m) {
  animationCount = 0;
  zuEvent event{}, last{};
  uint32_t pressTime = 0;
  int32_t pressX = 0, pressY = 0;
  if (picture != nullptr || (options & ZU_OPT_REDRAW_IDLE)) draw(nullptr, 0);
  if (picture == nullptr) drawStatusLine();
  statusLineTime = ms_now();
  uint32_t passEnd = ms_now();
  for (;;) {
    bool taken = false;
    if (msgrcv(queue, &m, sizeof m.payload, 1, IPC_NOWAIT) >= 0) {
      taken = true;
    } else if (errno == EIDRM || errno == EINVAL) {
      return -1;
    }
    if (!taken) pause(100);
    if (since(statusLineTime) > 500) {
      drawStatusLine();
      statusLineTime = ms_now();
    }
    getTouchState(event, last, pressTime, pressX, pressY);
    if (zuKeyboard::IsHit()) {
      for (;;) {
        int a = getKeyCode();
        int b = getKeyCode();
        if (a == 0 || b == 0) break;
      }
    }
    if (since(passEnd) > 1000 && frameBuffer != nullptr) frameBuffer->ToScreen();
    if (taken) return 0;
    passEnd = ms_now();
  }
}

int zuUI::controlLoop(zuForm* form, zuShowCallback callback) {
  zuEvent event{}, last{};
  uint32_t pressTime = 0;
  int32_t pressX = 0, pressY = 0;
  int result = 0;
  pendingChar = 0;
  animationCount = 0;
  redrawRequested = false;
  uint32_t lastStatus = ms_now(), passEnd = ms_now();
  for (;;) {
    uint32_t passStart = ms_now();
    event.keyCode = 0;
    event.handled = 0;
    int touched = getTouchState(event, last, pressTime, pressX, pressY);
    event.keyCode = static_cast<unsigned char>(getKeyCode());
    event.keyMask = keyMask;
    if (zuKeyboard::IsHit()) touched = 1;
    unsigned char pending = pendingChar;
    if (pending != 0 && (result == 1 || result == -1)) {
      if (event.keyCode == 0) event.keyCode = pending;
      if (keyCallback != nullptr) keyCallback(ZU_KEY_PENDING_AT_END, pending, 0);
    }
    if (callback != nullptr) result = zuEvent_MergeCallback(result, callback(&event, reinterpret_cast<intptr_t>(form)));
    bool idle = false;
    if (result != 0) {
      draw(form, 0);
      if (result == 2) result = 0;
    } else {
      idle = touched == 0;
    }
    if (threaded()) serveModalCommand(form, result);
    if (result != 0) break;
    if (redrawRequested || since(passEnd) > 1000) {
      redrawRequested = false;
      draw(form, 0);
    }
    if (idle) {
      if (since(lastStatus) > 500) {
        drawStatusLine();
        lastStatus = ms_now();
      }
      uint32_t spent = since(passStart);
      if (spent < 100) pause(100 - spent);
    }
    passEnd = ms_now();
  }
  animationCount = 0;
  return result;
}
