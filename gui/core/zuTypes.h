// Type codes of the toolkit's classes, as GetType() answers them.
#pragma once

#include <stdint.h>

enum _ZU_TypeObject : unsigned short {
  ZU_TYPE_FRAMEBUFFER = 0,       // zuFrameBuffer; also "the screen" in zuColor
  ZU_TYPE_STATUSLINE = 1,        // zuStatusLine
  ZU_TYPE_FORM = 2,              // zuForm, zuChildForm
  ZU_TYPE_MENU = 3,              // zuMenu
  ZU_TYPE_MULTIFORM = 4,         // zuMultiForm
  ZU_TYPE_PANEL = 5,             // zuPanel
  ZU_TYPE_MULTIPANEL = 6,        // zuMultiPanel
  ZU_TYPE_VIRTUALKEYBOARD = 7,   // zuVirtualKeyboard
  ZU_TYPE_WIDGET = 10,           // zuWidget, zuBox
  ZU_TYPE_MENUITEM = 11,         // zuMenuItem
  ZU_TYPE_STATIC = 12,           // zuStatic
  ZU_TYPE_BUTTON = 13,           // zuButton
  ZU_TYPE_INPUT = 14,            // zuInput
  ZU_TYPE_PATTERNINPUT = 15,     // zuPatternInput
  ZU_TYPE_SIGNBOX = 16,          // zuSignBox
  ZU_TYPE_CHECKBOX = 17,         // zuCheckBox
  ZU_TYPE_RADIO = 18,            // zuRadio
  ZU_TYPE_MULTILINE = 19,        // zuMultiLine
  ZU_TYPE_PROGRESS = 20,         // zuProgress
  ZU_TYPE_MENUBOX = 21,          // zuMenuBox
  ZU_TYPE_IPINPUT = 22,          // zuIPInput
  ZU_TYPE_STATUSOBJECT = 30,     // zuStatusObject
  ZU_TYPE_TEXTOBJECT = 31,       // zuTextObject
  ZU_TYPE_IMAGESOBJECT = 32,     // zuImagesObject
  ZU_TYPE_PROGRESSOBJECT = 33,   // zuProgressObject
  ZU_TYPE_CLOCK = 34,            // zuClock
  ZU_TYPE_BATLEVEL = 35,         // zuBatLevel
  ZU_TYPE_NETLEVEL = 36,         // zuNetLevel
};

// Toolkit-wide results.
enum {
  ZU_OK = 0,
  ZU_ERR_ARG = -1,          // bad or missing argument
  ZU_ERR_LIST = -2,         // missing list or no memory in containers
  ZU_ERR_NOFB = -4,         // no frame buffer or no pixel memory
  ZU_ERR_FONT = -5,         // unusable font or empty image
  ZU_ERR_SEND = -6,         // a command could not be sent
  ZU_ERR_HARDWARE = -11,    // display start-up failed
  ZU_ERR_QUEUE = -12,       // the command queue could not be created
  ZU_ERR_FONTSLOT = -13,    // empty font slot
  ZU_ERR_NOTOUCH = -14,     // no touch screen
  ZU_ERR_RESOURCES = -15,   // resource cache not allocated
};

// A pixel and a colour: 0x00RRGGBB in one 32-bit word.
typedef uint32_t zuPixel;
