// The keypad: DirectFB key events of the UI window become the toolkit's
// one-byte key codes; a mask of the keys held and a queue of released keys.
#pragma once

#include <stdint.h>

#include <directfb.h>

// Toolkit key codes that are not plain characters.
enum : char {
  ZU_KEY_F1 = 1,            // DirectFB Pause
  ZU_KEY_UP = 5,
  ZU_KEY_DOWN = 6,
  ZU_KEY_SHIFT = 7,         // DirectFB Shift
  ZU_KEY_BACKSPACE = 8,
  ZU_KEY_ENTER = 13,
  ZU_KEY_LONG_BACKSPACE = 14,  // Backspace held more than 1000 ms
  ZU_KEY_ALT = 20,          // DirectFB Alt
  ZU_KEY_CONTROL = 21,      // DirectFB Control
  ZU_KEY_ESCAPE = 27,
};

// Key-mask bits.
enum : uint32_t {
  ZU_MASK_DIGIT0 = 0x1,      // '0'; '1'..'9' follow up to 0x200
  ZU_MASK_ESCAPE = 0x400,
  ZU_MASK_ENTER = 0x800,
  ZU_MASK_BACKSPACE = 0x1000,
  ZU_MASK_CONTROL = 0x2000,
  ZU_MASK_SHIFT = 0x4000,
  ZU_MASK_ALT = 0x8000,
  ZU_MASK_F1 = 0x10000,
  ZU_MASK_UP = 0x20000,
  ZU_MASK_DOWN = 0x40000,
};

class zuKeyboard {
 public:
  static constexpr int kQueueSize = 256;
  static constexpr uint64_t kLongBackspaceMs = 1000;

  static int Init();
  static void Done();
  static void Flush();
  // Reads every pending event; the mask of the keys now held.
  static int GetState();
  static int IsHit();
  static char GetKey();
  static char getKeyDirect();
  static char convertCodeToZU(char code);
  static int GetKeyMask(char code);
  // The toolkit code of a DirectFB key symbol, 0 when it has none.
  static char codeOfSymbol(uint32_t symbol);

  // The event buffer read; by default the UI manager's (zuUI::GetEvents).
  // A test or a tool without a UI manager can set its own (null: back to the
  // manager's).  The buffer is not owned.
  static void SetEventBuffer(IDirectFBEventBuffer* buffer);

  static zuKeyboard* handle;

  uint32_t keyMask = 0;
  uint64_t backspaceDownTime = 0;  // ms of the clock; 0 = none recorded
  char queue[kQueueSize] = {};
  uint16_t count = 0;

 private:
  zuKeyboard() = default;
  static IDirectFBEventBuffer* events();
  void push(char code);
};
