// Keypad: DirectFB key events of the UI window into the toolkit's key codes,
// the mask of keys down and the queue of released keys.
#pragma once

#include <stdint.h>

class zuKeyboard {
 public:
  static zuKeyboard* handle;

  static int Init();
  static void Done();
  static void Flush();
  static int GetState();
  static int IsHit();
  static char GetKey();
  static char getKeyDirect();
  static char convertCodeToZU(char code);
  static int GetKeyMask(char code);

  uint32_t keyMask = 0;
  uint32_t backspaceDownTime = 0;
  unsigned char queue[256] = {};
  unsigned short count = 0;
};
