// The frame buffer's font slots reach the font classes through these.
#include "zuFontSlots.h"

#include <new>

#include "zuFont.h"

zuFont* zuFontSlot_NewBuiltin(unsigned char type) {
  if (type > 5) return nullptr;
  return new (std::nothrow) zuMemFont(type);
}

zuFont* zuFontSlot_NewFile(const char* path) { return new (std::nothrow) zuVFN(path); }

void zuFontSlot_Delete(zuFont* font) { delete font; }

int zuFontSlot_CellWidth(const zuFont* font) { return font ? font->width : 0; }

int zuFontSlot_CellHeight(const zuFont* font) { return font ? font->height : 0; }
