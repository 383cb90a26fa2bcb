// UI manager: the idle loop, the modal loop and screen composition.
//
// The forms, the status line and the on-screen keyboard plug in here: until
// their classes are part of the library the loops run without them (a modal
// run then ends by its callback or by EndModal, and the composition is the
// background and the picture).
#include <errno.h>
#include <sys/msg.h>

#include <new>

#include "kkt/clock.h"
#include "zuImage.h"
#include "zuKeyboard.h"
#include "zuResources.h"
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

void zuUI::releaseImage(zuImage*& image) {
  zuImage::Destroy(image);
  image = nullptr;
}
zuImage* zuUI::loadBackground() { return zuImage::CreateFromFile("./res/fon.b16"); }
void zuUI::releaseStatusLine() {
  delete reinterpret_cast<zuViewContainerObject*>(statusLine);
  statusLine = nullptr;
}
void zuUI::releaseVirtualKeyboard() {
  delete reinterpret_cast<zuViewContainerObject*>(virtualKeyboard);
  virtualKeyboard = nullptr;
}
void zuUI::releaseResources() {
  delete resources;
  resources = nullptr;
}
bool zuUI::createResources(int budget) {
  resources = new (std::nothrow) zuResources(budget);
  return resources != nullptr;
}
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

namespace {
// Where an image is centred on the screen: 0 on an axis it covers.
void centre(zuImage* image, int screenW, int screenH, int& x, int& y) {
  int bw = image->GetWidth(), bh = image->GetHeight();
  x = bw < screenW ? (screenW - bw) / 2 : 0;
  y = bh < screenH ? (screenH - bh) / 2 : 0;
}
}  // namespace

// An image centred on the screen, the screen filled with the UI colour first
// where the image leaves it uncovered.
int zuUI::drawCentred(zuImage* image) {
  int W = frameBuffer->GetWidth(), H = frameBuffer->GetHeight();
  int x = 0, y = 0;
  centre(image, W, H, x, y);
  if (x != 0 || y != 0) {
    int r = frameBuffer->Fill(nullptr, 0, 0, zu_clamp_size(W), zu_clamp_size(H),
                              zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 0));
    if (r != 0) return r;
  }
  return image->Draw(frameBuffer, nullptr, 0, 0, zu_clamp_pos(x), zu_clamp_pos(y), zu_clamp_size(image->GetWidth()),
                     zu_clamp_size(image->GetHeight()));
}

int zuUI::draw(zuForm* form, int) {
  if (frameBuffer == nullptr) return ZU_ERR_NOFB;
  bool partial = false;  // a form that flips only its own rectangle
  frameBuffer->UpdateClient();
  int r = 0;
  if ((form != nullptr && !partial) || picture == nullptr) {
    if (background != nullptr)
      r = drawCentred(background);
    else
      r = frameBuffer->Fill(nullptr, 0, 0, frameBuffer->GetWidth(), frameBuffer->GetHeight(),
                            zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 0));
    if (r != 0) return r;
  }
  if (form == nullptr && picture != nullptr) {
    r = drawCentred(picture);
    if (r != 0) return r;
  }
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
  bool pictureAnimates = false;
  if (picture != nullptr || (options & ZU_OPT_REDRAW_IDLE)) {
    pictureAnimates = picture != nullptr && picture->IsAnimate();
    draw(nullptr, 0);
  }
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
    if (!taken) {
      if (pictureAnimates) {
        // Animation steps every 50 ms for the 100 ms of an idle pass.
        uint32_t start = ms_now();
        do {
          ++animationCount;
          pause(50);
          draw(nullptr, 0);
        } while (since(start) < 100 && !commandWaiting());
      } else {
        pause(100);
      }
    }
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

bool zuUI::commandWaiting() {
  if (queue < 0) return false;
  struct msqid_ds info;
  return msgctl(queue, IPC_STAT, &info) == 0 && info.msg_qnum > 0;
}
