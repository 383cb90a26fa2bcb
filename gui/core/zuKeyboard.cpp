// The keypad: DirectFB key events into the toolkit's key codes.
#include "zuKeyboard.h"

#include <string.h>

#include "zuTick.h"
#include "zuUI.h"

// Events are pulled: nothing is read until GetState drains the event buffer, which IsHit does on
// each call and getKeyDirect only when the queue is empty. A press sets the key's bit in keyMask,
// but its code is queued on release, so GetKey reports keys in the order they were let go. The
// mask and the queue live in the one object made by Init, and without it the readers answer 0.
zuKeyboard* zuKeyboard::handle = nullptr;

namespace {

IDirectFBEventBuffer* g_override = nullptr;

}  // namespace

void zuKeyboard::SetEventBuffer(IDirectFBEventBuffer* buffer) { g_override = buffer; }

IDirectFBEventBuffer* zuKeyboard::events() { return g_override ? g_override : zuUI::GetEvents(); }

int zuKeyboard::Init() {
  if (!handle) handle = new zuKeyboard();
  // Runs on a repeated Init too, which keeps the object but drops waiting events and codes.
  Flush();
  return 1;
}

void zuKeyboard::Done() {
  delete handle;
  handle = nullptr;
}

void zuKeyboard::Flush() {
  if (!handle) return;
  if (IDirectFBEventBuffer* ev = events()) ev->Reset(ev);
  handle->count = 0;
  handle->backspaceDownTime = 0;
}

char zuKeyboard::codeOfSymbol(uint32_t symbol) {
  // Backspace, Enter and Escape pass through here, as DirectFB gives them their ASCII values 8, 13
  // and 27.
  if (symbol >= 0x01 && symbol <= 0xFF) return (char)(unsigned char)symbol;
  switch (symbol) {
    case DIKS_PAUSE: return ZU_KEY_F1;
    case DIKS_CURSOR_UP: return ZU_KEY_UP;
    case DIKS_CURSOR_DOWN: return ZU_KEY_DOWN;
    case DIKS_SHIFT: return ZU_KEY_SHIFT;
    case DIKS_ALT: return ZU_KEY_ALT;
    case DIKS_CONTROL: return ZU_KEY_CONTROL;
    // The terminal's keys 0xF0-0xF4 (the service console's F0-F4) on a PC
    // keyboard: F10 for F0, F1-F4 for themselves.
    case DIKS_F10: return (char)0xF0;
    case DIKS_F1: return (char)0xF1;
    case DIKS_F2: return (char)0xF2;
    case DIKS_F3: return (char)0xF3;
    case DIKS_F4: return (char)0xF4;
    default: return 0;
  }
}

int zuKeyboard::GetKeyMask(char code) {
  // '3' gives 1 << 3 = 0x8.
  if (code >= '0' && code <= '9') return 1 << (code - '0');
  switch (code) {
    case ZU_KEY_BACKSPACE: return ZU_MASK_BACKSPACE;
    case ZU_KEY_ENTER: return ZU_MASK_ENTER;
    case ZU_KEY_ESCAPE: return ZU_MASK_ESCAPE;
    case ZU_KEY_F1: return ZU_MASK_F1;
    case ZU_KEY_UP: return ZU_MASK_UP;
    case ZU_KEY_DOWN: return ZU_MASK_DOWN;
    case ZU_KEY_SHIFT: return ZU_MASK_SHIFT;
    case ZU_KEY_ALT: return ZU_MASK_ALT;
    case ZU_KEY_CONTROL: return ZU_MASK_CONTROL;
    default: return 0;
  }
}

void zuKeyboard::push(char code) {
  if (count < kQueueSize) {
    ++count;
  } else {
    // count stays 256, so the new code lands in the freed slot 255.
    memmove(queue, queue + 1, kQueueSize - 1);  // a full queue loses its oldest code
  }
  queue[count - 1] = code;
}

int zuKeyboard::GetState() {
  if (!handle) return 0;
  IDirectFBEventBuffer* ev = events();
  if (!ev) return 0;
  for (;;) {
    if (ev->HasEvent(ev) != DFB_OK) break;
    DFBEvent event;
    if (ev->PeekEvent(ev, &event) != DFB_OK) break;
    if (ev->GetEvent(ev, &event) != DFB_OK) continue;
    if (event.clazz != DFEC_WINDOW) continue;
    const DFBWindowEvent& we = event.window;
    if (we.type != DWET_KEYDOWN && we.type != DWET_KEYUP) continue;
    char code = codeOfSymbol((uint32_t)we.key_symbol);
    if (!code) continue;
    // Taken before a long Backspace changes the code: ZU_KEY_LONG_BACKSPACE has no mask bit, so
    // the held bit would stay set.
    const uint32_t bit = (uint32_t)GetKeyMask(code);
    if (we.type == DWET_KEYDOWN) {
      handle->keyMask |= bit;
      // Repeated down events of a held key keep the first time.
      if (code == ZU_KEY_BACKSPACE && handle->backspaceDownTime == 0) {
        handle->backspaceDownTime = zu_now_ms();
        // 0 stands for no press, so a clock reading of 0 is stored as 1.
        if (handle->backspaceDownTime == 0) handle->backspaceDownTime = 1;
      }
    } else {
      handle->keyMask &= ~bit;
      if (code == ZU_KEY_BACKSPACE && handle->backspaceDownTime != 0) {
        // Exactly 1000 ms is still a plain Backspace, 1001 ms a long one.
        if (zu_now_ms() - handle->backspaceDownTime > kLongBackspaceMs) code = ZU_KEY_LONG_BACKSPACE;
        handle->backspaceDownTime = 0;
      }
      handle->push(code);
    }
  }
  return (int)handle->keyMask;
}

int zuKeyboard::IsHit() {
  if (!handle) return 0;
  GetState();
  return handle->count != 0 ? 1 : 0;
}

char zuKeyboard::GetKey() { return convertCodeToZU(getKeyDirect()); }

char zuKeyboard::getKeyDirect() {
  if (!handle) return 0;
  if (handle->count == 0) GetState();
  // 0 can mean no key because GetState never queues it.
  if (handle->count == 0) return 0;
  char code = handle->queue[0];
  --handle->count;
  // count is already lowered: of 3 codes the last 2 move down.
  memmove(handle->queue, handle->queue + 1, handle->count);
  return code;
}

char zuKeyboard::convertCodeToZU(char code) { return code; }
