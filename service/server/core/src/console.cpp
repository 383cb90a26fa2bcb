// The core's text console over the emulated host line.
#include "console.h"

#include <string.h>

#include "KxFrame.h"
#include "core_thread.h"
#include "hostline.h"
#include "numbers.h"

namespace core {

// Runs a text dialogue over the host line: keys come one at a time from the receive ring, and most
// are echoed and assembled into hex, decimal or money values. Field editing goes through the
// shared TmpArr: the caller fills it with the current value, EditField overwrites it in place, and
// the caller parses it back. Hex output uses the same buffer, so it must not run between editing
// and parsing. A stopping core thread reads as ESC, which ends every input wait.
char TmpArr[9];

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kCr = 0x0D;

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
uint8_t HexValue(uint8_t c) { return (uint8_t)(c <= '9' ? c - '0' : c - 'A' + 10); }

// High digit first: v = 0x2F with two digits shifts by 4 for '2', then by 0 for 'F'. TmpArr has
// room for at most eight digits and the zero.
void PutHexText(uint32_t v, int digits) {
  for (int i = 0; i < digits; ++i) {
    unsigned nibble = (v >> (4 * (digits - 1 - i))) & 0xF;
    TmpArr[i] = "0123456789ABCDEF"[nibble];
  }
  TmpArr[digits] = 0;
  HostSendBlock(TmpArr, digits);
}

// Shows the field's digits, moves back over them and lets them be typed
// over; accept(c) says which characters are digits of the field.  false on
// ESC.  On return TmpArr holds the field's digits.
template <class Accept>
bool EditField(int digits, Accept accept) {
  HostSendBlock(TmpArr, digits);
  MonCursorBack(digits);
  int typed = 0;
  while (typed < digits) {
    uint8_t c = MonReadChar(true);
    if (c == kConsoleEsc) return false;
    // Only the position moves back; the overtyped character stays in TmpArr. In field 1234, typing
    // 9, backspace and CR yields 9234.
    if (c == kBackspace) {
      if (typed > 0) {
        --typed;
        MonCursorLeft();
      }
      continue;
    }
    if (c == kCr) {
      // Sending the untouched rest leaves the cursor behind the field, as full typing does, so
      // callers can step back by its whole width.
      if (typed < digits) HostSendBlock(TmpArr + typed, digits - typed);
      break;
    }
    if (!accept(c)) continue;
    TmpArr[typed++] = (char)c;
    HostSendByte(c);
  }
  return true;
}

// The caller's value is written only after a complete valid entry; ESC leaves it as it was.
template <class T>
bool InputHex(T* value, int digits) {
  for (;;) {
    uint32_t v = *value;
    for (int i = 0; i < digits; ++i) TmpArr[i] = "0123456789ABCDEF"[(v >> (4 * (digits - 1 - i))) & 0xF];
    TmpArr[digits] = 0;
    if (!EditField(digits, IsHexDigit)) return false;
    uint32_t got = 0;
    bool ok = true;
    for (int i = 0; i < digits; ++i) {
      uint8_t c = (uint8_t)TmpArr[i];
      if (!IsHexDigit(c)) ok = false;
      got = (got << 4) | (ok ? HexValue(c) : 0);
    }
    if (!ok) {
      MonCursorBack(digits);
      continue;  // a pair that is not hex: the whole input again
    }
    *value = (T)got;
    return true;
  }
}

}  // namespace

uint8_t MonReadChar(bool upper) {
  for (;;) {
    // Checked before the ring, so a stop wins over bytes still waiting.
    if (CoreThreadStopping()) return kConsoleEsc;
    if (HostRingHasByte()) break;
    HostWaitInput(20);
  }
  HostLinkLock();
  uint16_t pos = BPos.load();
  uint8_t c = ReceiveBuffer[pos];
  // The mask wraps the last position to 0, which needs a power-of-two ring size.
  BPos.store((uint16_t)((pos + 1) & (kReceiveRingSize - 1)));
  HostLinkUnlock();
  if (upper && c >= 'a' && c <= 'z') c = (uint8_t)(c - 'a' + 'A');
  return c;
}

int MonPeekChar() {
  HostLinkLock();
  // The read position stays put, so MonReadChar delivers the same byte next.
  int c = HostRingHasByte() ? ReceiveBuffer[BPos.load()] : -1;
  HostLinkUnlock();
  return c;
}

uint8_t MonReadLetter() {
  for (;;) {
    uint8_t c = MonReadChar(true);
    if (c == '?' || c == kConsoleEsc || (c >= 'A' && c <= 'Z')) return c;
  }
}

uint8_t MonReadCommand() {
  uint8_t c = MonReadLetter();
  if (c != kConsoleEsc) HostSendByte(c);
  return c;
}

// Pass an upper-case letter, since input is folded to upper case. A wrong key is consumed and its
// echo stays on screen.
bool MonConfirm(uint8_t letter) {
  if (MonReadCommand() != letter) return false;
  MonCursorBack2();
  return true;
}

void MonPutHex2(uint8_t v) { PutHexText(v, 2); }
void MonPutHex4(uint16_t v) { PutHexText(v, 4); }
void MonPutHex8(uint32_t v) { PutHexText(v, 8); }

void MonCursorLeft() { HostSendText("\033[1D"); }
void MonCursorBack2() { MonCursorBack(2); }
void MonCursorBack(int places) {
  for (int i = 0; i < places; ++i) MonCursorLeft();
}

// Expects the cursor right behind a four-digit field and leaves it there.
void MonShowWord(uint16_t v) {
  MonCursorBack(4);
  MonPutHex4(v);
}

bool MonInputHex8(uint32_t* value) { return InputHex(value, 8); }
bool MonInputHex4(uint16_t* value) { return InputHex(value, 4); }
bool MonInputHex2(uint8_t* value) { return InputHex(value, 2); }

bool MonInputDec2(uint8_t* bcd, uint8_t min, uint8_t max) {
  auto decimal = [](uint8_t c) { return c >= '0' && c <= '9'; };
  for (;;) {
    TmpArr[0] = "0123456789ABCDEF"[*bcd >> 4];
    TmpArr[1] = "0123456789ABCDEF"[*bcd & 0xF];
    TmpArr[2] = 0;
    if (!EditField(2, decimal)) return false;
    int tens = TmpArr[0] - '0', units = TmpArr[1] - '0';
    // An old value may hold a non-decimal nibble kept by CR: 0x1A gives units 'A' - '0' = 17, and
    // the field is asked again.
    if (tens >= 0 && tens <= 9 && units >= 0 && units <= 9) {
      int v = tens * 10 + units;
      if (v >= min && v <= max) {
        *bcd = (uint8_t)(tens << 4 | units);
        return true;
      }
    }
    MonCursorBack2();  // refused: the field is asked again
  }
}

bool MonReadAmount(int64_t* value, const char* prompt) {
  char line[33];
  memset(line, ' ', 32);
  line[32] = 0;
  size_t n = prompt ? strlen(prompt) : 0;
  memcpy(line, prompt ? prompt : "", n < 32 ? n : 32);
  HostSendText("\r\n");
  HostSendText(line);
  char text[21];
  int len = 0;
  for (;;) {
    uint8_t c = MonReadChar(false);
    if (c == kConsoleEsc) return false;
    if (c == kCr) break;
    // Past 20 characters, keys are dropped without echo, leaving room for the closing zero.
    if (len < 20) {
      text[len++] = (char)c;
      HostSendByte(c);
    }
  }
  text[len] = 0;
  int64_t v;
  if (!ParseMoney(text, &v)) return false;
  *value = v;
  return true;
}

bool MonHexByte(uint8_t* value, uint8_t* sum) {
  static const char kDigits[] = "0123456789ABCDEFabcdef";
  uint8_t v = 0;
  for (int i = 0; i < 2; ++i) {
    uint8_t c = MonReadChar(true);
    // strchr would match a zero byte to the string's terminator, hence the test first.
    const char* at = c ? strchr(kDigits, c) : nullptr;
    if (!at) return false;
    int pos = (int)(at - kDigits);
    if (pos > 15) pos -= 6;
    v = (uint8_t)(v << 4 | pos);
  }
  *value = v;
  *sum = (uint8_t)(*sum + v);
  return true;
}

}  // namespace core
