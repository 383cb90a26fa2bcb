// Neutral defaults for the keypad, the touch pad, the key schemes and the
// font slots.  Each is a weak definition: the module that implements the
// class replaces it by defining the same function, and until then the UI
// manager runs with no keys, no touch screen and empty font slots.
#include "zuFontSlots.h"
#include "zuKeyScheme.h"
#include "zuKeyboard.h"
#include "zuTouchPad.h"

#define ZU_PENDING __attribute__((weak))

ZU_PENDING zuKeyboard* zuKeyboard::handle = nullptr;
ZU_PENDING int zuKeyboard::Init() { return 1; }
ZU_PENDING void zuKeyboard::Done() {}
ZU_PENDING void zuKeyboard::Flush() {}
ZU_PENDING int zuKeyboard::GetState() { return 0; }
ZU_PENDING int zuKeyboard::IsHit() { return 0; }
ZU_PENDING char zuKeyboard::GetKey() { return 0; }
ZU_PENDING char zuKeyboard::getKeyDirect() { return 0; }
ZU_PENDING char zuKeyboard::convertCodeToZU(char code) { return code; }
ZU_PENDING int zuKeyboard::GetKeyMask(char) { return 0; }

ZU_PENDING struct tsdev* zuTouchPad::dev = nullptr;
ZU_PENDING unsigned short zuTouchPad::presence = 0;
ZU_PENDING unsigned char zuTouchPad::state = 0;
ZU_PENDING int32_t zuTouchPad::x = 0;
ZU_PENDING int32_t zuTouchPad::y = 0;
ZU_PENDING int32_t zuTouchPad::last = 0;
ZU_PENDING int32_t zuTouchPad::corX = 0;
ZU_PENDING int32_t zuTouchPad::corY = 0;
ZU_PENDING unsigned char zuTouchPad::signMode = 0;
ZU_PENDING unsigned short zuTouchPad::pointsCount = 0;
ZU_PENDING unsigned short zuTouchPad::pointsX[64] = {};
ZU_PENDING unsigned short zuTouchPad::pointsY[64] = {};
ZU_PENDING void zuTouchPad::Init() {}
ZU_PENDING void zuTouchPad::Done() {}
ZU_PENDING int zuTouchPad::GetState(int*, int*) { return 0; }
ZU_PENDING void zuTouchPad::Flush() {}
ZU_PENDING void zuTouchPad::SetSignMode(unsigned char) {}

ZU_PENDING zuKeyScheme* zuKeyScheme::handle = nullptr;
ZU_PENDING void zuKeyScheme::Init() {}
ZU_PENDING void zuKeyScheme::Done() {}
ZU_PENDING void zuKeyScheme::setScheme(unsigned short, const char**) {}

ZU_PENDING zuFont* zuFontSlot_NewBuiltin(unsigned char) { return nullptr; }
ZU_PENDING zuFont* zuFontSlot_NewFile(const char*) { return nullptr; }
ZU_PENDING void zuFontSlot_Delete(zuFont*) {}
ZU_PENDING int zuFontSlot_CellWidth(const zuFont*) { return 0; }
ZU_PENDING int zuFontSlot_CellHeight(const zuFont*) { return 0; }
