// UI manager: the idle loop, the modal loop and screen composition.
//
#include <errno.h>
#include <sys/msg.h>

#include <new>

#include "zuImage.h"
#include "zuKeyboard.h"
#include "zuResources.h"
#include "zuTick.h"
#include "zuTouchPad.h"
#include "zuUI.h"
#include "zuForm.h"
#include "zuScreenChannel.h"
#include "zuStatusLine.h"
#include "zuVirtualKeyboard.h"

namespace {

// Keeps the UI manager's screen alive in two waiting loops. backLoop covers the time when no form
// runs: it keeps the idle picture or the status line drawn and returns when a command arrives or
// the queue is gone. controlLoop runs one form until there is a result: each pass samples touch
// and keys, offers them to the on-screen keyboard, the form and the user callback in that order,
// and then draws. Both compose the picture through draw and drawStatusLine, which paint into
// frameBuffer before anything is pushed to the screen, and both share animationCount and the
// message queue.
uint64_t ms_now() { return zu_now_ms(); }
uint64_t since(uint64_t t) { return zu_since_ms(t); }


// Where an image is centred on the screen: 0 on an axis it covers.
void centre(zuImage* image, int screenW, int screenH, int& x, int& y) {
  int bw = image->GetWidth(), bh = image->GetHeight();
  x = bw < screenW ? (screenW - bw) / 2 : 0;
  y = bh < screenH ? (screenH - bh) / 2 : 0;
}

}  // namespace

// ------------------------------------------------------ the other classes

zuViewContainerObject* zuUI::formView(zuForm* form) { return form; }

// Takes the pointer by reference and nulls it, because the drawing code tests background and
// picture against null to choose what to paint.
void zuUI::releaseImage(zuImage*& image) {
  zuImage::Destroy(image);
  image = nullptr;
}
zuImage* zuUI::loadBackground() { return zuImage::CreateFromFile("./res/fon.b16"); }
void zuUI::releaseStatusLine() {
  delete statusLine;
  statusLine = nullptr;
}
void zuUI::releaseVirtualKeyboard() {
  delete virtualKeyboard;
  virtualKeyboard = nullptr;
}
void zuUI::releaseResources() {
  delete resources;
  resources = nullptr;
}
// The nothrow new turns a failed allocation into false. The old pointer is overwritten, so an
// existing object goes through releaseResources first.
bool zuUI::createResources(int budget) {
  resources = new (std::nothrow) zuResources(budget);
  return resources != nullptr;
}
void zuUI::adoptVirtualKeyboard() {
  if (virtualKeyboard != nullptr && frameBuffer != nullptr) virtualKeyboard->SetParent(frameBuffer);
}
void zuUI::showStatusLine(bool on) {
  if (statusLine == nullptr) return;
  if (on)
    statusLine->ClearOption(ZU_STATUS_HIDDEN);
  else
    statusLine->SetOption(ZU_STATUS_HIDDEN);
}
int zuUI::touchPresent() { return zuTouchPad::presence != 0; }

bool zuUI::statusShown() {
  return statusLine != nullptr && !statusLine->IsOption(ZU_STATUS_HIDDEN);
}

// Works through handle, so it can be asked before a manager exists; then, as with a hidden line,
// it answers 0 with both outputs at 0.
int zuUI::GetStatusLineBand(int& h, int& atBottom) {
  h = 0;
  atBottom = 0;
  zuUI* ui = handle;
  if (ui == nullptr || !ui->statusShown()) return 0;
  h = ui->statusLine->GetHeight();
  atBottom = ui->statusLine->IsOption(ZU_STATUS_BOTTOM);
  return 1;
}

// ------------------------------------------------------------ composition

// An image centred on the screen, the screen filled with the UI colour first
// where the image leaves it uncovered.
int zuUI::drawCentred(zuImage* image) {
  int W = frameBuffer->GetWidth(), H = frameBuffer->GetHeight();
  int x = 0, y = 0;
  centre(image, W, H, x, y);
  // One nonzero offset is enough, since the fill covers the whole screen: a 200 by 240 image on a
  // 320 by 240 screen has x 60 and y 0.
  if (x != 0 || y != 0) {
    int r = frameBuffer->Fill(nullptr, 0, 0, zu_clamp_size(W), zu_clamp_size(H),
                              zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 0));
    if (r != 0) return r;
  }
  return image->Draw(frameBuffer, nullptr, 0, 0, zu_clamp_pos(x), zu_clamp_pos(y), zu_clamp_size(image->GetWidth()),
                     zu_clamp_size(image->GetHeight()));
}

int zuUI::draw(zuForm* form, int withBlockForm) {
  if (frameBuffer == nullptr) return ZU_ERR_NOFB;
  bool partial = form != nullptr && form->IsOption(ZU_FORM_PARTIAL);
  // The screen channel describes the form at the flips of this drawing.
  struct Described {
    Described(zuForm* f, bool p) { zuScreenChannel::BeginDraw(f, p); }
    // The destructor runs on every return of draw, so BeginDraw gets its EndDraw even when drawing
    // fails.
    ~Described() { zuScreenChannel::EndDraw(); }
  } described(form, partial);
  frameBuffer->UpdateClient();
  int r = 0;
  // The base layer is painted for a full form, or whenever there is no picture. A partial form
  // over a picture skips it and paints onto what the frame buffer already holds; a picture alone
  // skips it because drawCentred fills around it.
  if ((form != nullptr && !partial) || picture == nullptr) {
    if (background != nullptr)
      r = drawCentred(background);
    else
      r = frameBuffer->Fill(nullptr, 0, 0, frameBuffer->GetWidth(), frameBuffer->GetHeight(),
                            zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 0));
    if (r != 0) return r;
    if (statusShown()) {
      r = statusLine->Draw(frameBuffer);
      if (r != 0) return r;
    }
  }
  if (form != nullptr) {
    r = form->Draw(frameBuffer);
    // The order is the stacking: the keyboard covers the form and the block form covers both. Only
    // the form's own answer decides whether the frame is pushed.
    if (virtualKeyboard != nullptr) virtualKeyboard->Draw(frameBuffer);
    if (withBlockForm && blockForm != nullptr) blockForm->Draw(frameBuffer);
  } else if (picture != nullptr) {
    r = drawCentred(picture);
  }
  if (r != 0) return r;
  if (partial) {
    form->ToScreen(frameBuffer);
    return 0;
  }
  frameBuffer->ToScreen();
  return 0;
}

int zuUI::drawStatusLine() {
  if (frameBuffer == nullptr) return ZU_ERR_NOFB;
  frameBuffer->UpdateClient();
  if (picture != nullptr || !statusShown()) return 0;
  int W = frameBuffer->GetWidth(), H = frameBuffer->GetHeight();
  int S = statusLine->GetHeight();
  if (S <= 0) return 0;
  if (S > H) S = H;
  int top = statusLine->IsOption(ZU_STATUS_BOTTOM) ? H - S : 0;
  const zuPixel ui = zuColor::GetColor(ZU_TYPE_FRAMEBUFFER, 0);
  int r = 0;
  if (background != nullptr) {
    int x = 0, y = 0;
    centre(background, W, H, x, y);
    if (x != 0 || y != 0) frameBuffer->Fill(nullptr, 0, zu_clamp_pos(top), zu_clamp_size(W), zu_clamp_size(S), ui);
    // The part of the image under the strip, again at its place.
    int from = top > y ? top : y;
    // With the strip at rows 224 to 239 and a 236 row image placed at y 2, the image ends before
    // row 238, so 14 rows are restored from source row 222. A 200 row image ends before row 220,
    // to falls below from, and nothing is copied.
    int to = top + S < y + background->GetHeight() ? top + S : y + background->GetHeight();
    if (to > from) {
      r = background->Draw(frameBuffer, nullptr, 0, zu_clamp_size(from - y), zu_clamp_pos(x), zu_clamp_pos(from),
                           zu_clamp_size(background->GetWidth()), zu_clamp_size(to - from));
      if (r != 0) return r;
    }
  } else {
    frameBuffer->Fill(nullptr, 0, zu_clamp_pos(top), zu_clamp_size(W), zu_clamp_size(S), ui);
  }
  r = statusLine->Draw(frameBuffer);
  frameBuffer->ToScreen(static_cast<unsigned short>(top), static_cast<unsigned short>(S));
  return r;
}

// -------------------------------------------------------------- idle loop

int zuUI::backLoop(zuMessage& m) {
  animationCount = 0;
  zuEvent event{}, last{};
  uint32_t pressTime = 0;
  int32_t pressX = 0, pressY = 0;
  bool pictureAnimates = false, statusAnimates = false;
  if (picture != nullptr || (options & ZU_OPT_REDRAW_IDLE)) {
    pictureAnimates = picture != nullptr && picture->IsAnimate();
    draw(nullptr, 0);
  }
  if (picture == nullptr) {
    if (statusShown()) {
      statusAnimates = statusLine->IsAnimate() != 0;
      drawStatusLine();
    }
  }
  statusLineTime = ms_now();
  uint64_t passEnd = ms_now();
  for (;;) {
    bool taken = false;
    // The call does not wait, so an empty queue falls through to drawing and pacing. A removed
    // queue or a bad queue id ends the loop with -1; other errors count as no message yet.
    if (msgrcv(queue, &m, sizeof m.payload, 1, IPC_NOWAIT) >= 0) {
      taken = true;
    } else if (errno == EIDRM || errno == EINVAL) {
      return -1;
    }
    if (!taken) {
      if (pictureAnimates || statusAnimates) {
        // Animation steps every 50 ms for the 100 ms of an idle pass.
        uint64_t start = ms_now();
        do {
          ++animationCount;
          pause(50);
          if (pictureAnimates)
            draw(nullptr, 0);
          else
            drawStatusLine();
        } while (since(start) < 100 && !commandWaiting());
      } else {
        pause(100);
      }
    }
    if (since(statusLineTime) > 500) {
      if (!statusAnimates) drawStatusLine();
      statusLineTime = ms_now();
    }
    // Touches and keys sampled here are dropped, so input made while no form runs is not kept for
    // the next one.
    getTouchState(event, last, pressTime, pressX, pressY);
    if (zuKeyboard::IsHit()) {
      for (;;) {
        int a = getKeyCode();
        int b = getKeyCode();
        if (a == 0 || b == 0) break;
      }
    }
    // passEnd is the end of the previous pass, so this catches a pass of over a second and pushes
    // the frame buffer again without redrawing it.
    if (since(passEnd) > 1000 && frameBuffer != nullptr) frameBuffer->ToScreen();
    if (taken) return 0;
    passEnd = ms_now();
  }
}

bool zuUI::commandWaiting() {
  if (queue < 0) return false;
  struct msqid_ds info;
  return msgctl(queue, IPC_STAT, &info) == 0 && info.msg_qnum > 0;
}

// ------------------------------------------------------------- modal loop

int zuUI::controlLoop(zuForm* form, zuShowCallback callback) {
  // 1. Start.
  const bool ownKeyboard = virtualKeyboard != nullptr;
  const bool formAnimates = form->IsAnimate() != 0;
  uint64_t lastAnimation = ms_now(), lastStatus = ms_now(), passEnd = ms_now();
  // An animating form comes first: its steps go through draw, which can repaint the status line as
  // well, so the line gets no steps of its own.
  const bool statusAnimates = !formAnimates && statusShown() && statusLine->IsAnimate() != 0;
  pendingChar = 0;
  animationCount = 0;
  redrawRequested = false;
  zuEvent event{}, emptyEvent{}, last{};
  uint32_t pressTime = 0;
  int32_t pressX = 0, pressY = 0;
  int result = 0;
  int blocked = 0;
  zuWidget* focusSeen = nullptr;
  int keyboardAnswer = 0;

  // 2. The form's own on-screen keyboard when the manager has none.
  if (virtualKeyboard == nullptr) {
    virtualKeyboard = form->GetVirtualKeyboard();
    if (virtualKeyboard != nullptr && frameBuffer != nullptr) virtualKeyboard->SetParent(frameBuffer);
  }
  if (virtualKeyboard != nullptr) virtualKeyboard->Reset();
  // 3. Signature points, the form's time-out.
  zuTouchPad::SetSignMode(static_cast<unsigned char>(form->IsSign() ? 1 : 0));
  form->ResetTime();

  auto animationStep = [&] {
    ++animationCount;
    lastAnimation = ms_now();
    draw(form, blocked);
  };

  for (;;) {
    // a, b. Sample.
    const uint64_t passStart = ms_now();
    event.keyCode = 0;
    event.handled = 0;
    // Has to be read before the sampling below can change keyMask.
    const uint32_t maskBefore = keyMask;
    int touched = getTouchState(event, last, pressTime, pressX, pressY);
    event.keyCode = static_cast<unsigned char>(getKeyCode());
    event.keyMask = keyMask;
    if (zuKeyboard::IsHit()) touched = 1;

    // c. The on-screen keyboard follows the focus.
    if (virtualKeyboard != nullptr) {
      zuWidget* f = form->GetFocused();
      if (f == focusSeen) {
        keyboardAnswer = virtualKeyboard->HandleEvent(&event);
      } else {
        if (f != nullptr && f->IsUseVirtualKeyboard())
          virtualKeyboard->Activate(f);
        else
          virtualKeyboard->Reset();
        focusSeen = f;
        // A pass that changes the focus gives the keyboard no event; the 2 forces a redraw that
        // shows or hides it.
        keyboardAnswer = 2;
      }
    }

    // d. Keyboard blocking by the block key mask.
    if ((options & ZU_OPT_BLOCK_KB_MASK) && blockKbMask != 0 && maskBefore == blockKbMask &&
        keyMask != blockKbMask) {
      // The toggle comes when the mask leaves the block combination, not when it is reached: with
      // blockKbMask 3, a change from 3 to 1 toggles and one from 1 to 3 does not. Result 2 asks
      // for a redraw, so the block form appears or goes.
      blocked = !blocked;
      if (blockKbCallback != nullptr) blockKbCallback(blocked);
      result = 2;
    }

    // e. The form.
    const bool inputBlocked = blocked || (options & ZU_OPT_BLOCK_INPUT);
    // A blocked form still runs in every pass, but on an empty record. It is cleared each time
    // because the pending character below may have been written into it.
    emptyEvent = zuEvent{};
    zuEvent* given = inputBlocked ? &emptyEvent : &event;
    int answer = form->HandleEvent(given);
    if (answer != 0) result = answer;

    // f. An injected character still pending when the form ends the run.
    unsigned char pending = pendingChar;
    if (pending != 0 && (result == 1 || result == -1)) {
      // With the run about to end, no later pass would deliver the character, so it takes the free
      // key slot and the user callback still sees it.
      if (given->keyCode == 0) given->keyCode = pending;
      if (keyCallback != nullptr) keyCallback(ZU_KEY_PENDING_AT_END, pending, 0);
    }

    // g. The user callback, with the record the form got.
    if (callback != nullptr) result = zuEvent_MergeCallback(result, callback(given, reinterpret_cast<intptr_t>(form)));

    // h. Drawing.
    bool idle = false;
    if (formAnimates && since(lastAnimation) > 50) {
      animationStep();
      if (result == 2) result = 0;
    } else if (result != 0 || keyboardAnswer == 2) {
      if (statusAnimates) {
        ++animationCount;
        lastAnimation = ms_now();
      }
      draw(form, blocked);
      // 2 means redraw and go on, so it is used up here; any other nonzero value survives and ends
      // the run after this draw.
      if (result == 2) result = 0;
    } else {
      // Passes with input skip the pacing below, so a touch or key is followed by a new sample at
      // once.
      idle = touched == 0;
    }

    // i. Commands.
    if (threaded()) serveModalCommand(form, result);

    // j. The run goes on only without a result.
    if (result != 0) break;

    // k. A slow pass, or a command that changed the screen: redraw.
    if (redrawRequested || since(passEnd) > 1000) {
      redrawRequested = false;
      draw(form, blocked);
    }

    // l. Pacing of an idle pass.
    if (idle) {
      if (formAnimates) {
        uint64_t elapsed = since(passStart);
        if (elapsed < 100) {
          for (uint64_t steps = 100 - elapsed / 50; steps > 0; --steps) {
            if (since(lastAnimation) > 50) animationStep();
            if (since(passStart) > 100) break;
            pause(50);
          }
        }
      } else if (statusAnimates) {
        do {
          ++animationCount;
          pause(50);
          lastAnimation = ms_now();
          drawStatusLine();
        } while (since(passStart) < 100 && !commandWaiting());
      } else {
        if (since(lastStatus) > 500) {
          drawStatusLine();
          lastStatus = ms_now();
        }
        uint64_t spent = since(passStart);
        // Tops the pass up to 100 ms: 30 ms spent leaves a pause of 70. The guard keeps the
        // unsigned subtraction from wrapping.
        if (spent < 100) pause(static_cast<uint32_t>(100 - spent));
      }
    }
    passEnd = ms_now();
  }

  // 5. End.
  if (virtualKeyboard != nullptr) {
    virtualKeyboard->Reset();
    if (!ownKeyboard) virtualKeyboard = nullptr;  // the form keeps owning it
  }
  zuTouchPad::SetSignMode(0);
  // blocked is local to this run, so a run that ends while blocked has to report the unblocked
  // state itself.
  if (blocked && blockKbCallback != nullptr) blockKbCallback(0);
  form->SetState(result);
  animationCount = 0;
  return result;
}
