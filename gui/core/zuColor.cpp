// The default colours of the toolkit's classes.
#include "zuColor.h"

// Holds the default colours in one table per kind of object and lets them be read and changed by
// kind and index. Both accessors go through color_table, which pairs each table with its length,
// and check the index against that. The tables are shared by the whole process, so a changed
// colour stays until it is set again.
zuPixel zuColor::cUI[1] = {0xFFFFFF};
zuPixel zuColor::cStatusLine[13] = {0x00FFFF, 0x000000, 0x00FFFF, 0x000000, 0x00FFFF, 0x0000FF, 0x00FFFF,
                                    0x000000, 0xFF0000, 0xFFFFFF, 0xFFFF00, 0x000000, 0x00FFFF};
// Colours are found by position, so the order of the groups matters: static starts at index 4,
// button at 6, input at 10. A group inserted in the middle shifts all that follow.
zuPixel zuColor::cForm[40] = {
    0xFFFFFF, 0x008000, 0xFFFFFF, 0x000000,                      // form header front/back, front/back
    0xFFFFFF, 0x000000,                                          // static
    0x000000, 0xFFFFFF, 0x0000FF, 0xFFFFFF,                      // button
    0xFFFFFF, 0x000000, 0xFFFF00, 0x0000FF,                      // input
    0xFFFFFF, 0x3F3F3F, 0xFFFF00, 0x3F3FFF,                      // pattern places
    0xFFFFFF, 0x000000, 0xFFFF00, 0x0000FF,                      // sign box
    0xFFFFFF, 0x000000, 0xFFFF00, 0x0000FF,                      // check box
    0xFFFFFF, 0x000000, 0xFFFF00, 0x0000FF,                      // radio
    0xFFFFFF, 0x000000, 0xFFFF00, 0x0000FF,                      // multi-line
    0xFFFFFF, 0x0000FF,                                          // progress
    0xFFFFFF, 0x000000, 0xFFFF00, 0x000000,                      // menu box
};
zuPixel zuColor::cMenu[8] = {0xFFFFFF, 0x008000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFF00, 0x0000FF};
zuPixel zuColor::cVirtualKeyboard[4] = {0xFFFFFF, 0x000000, 0xFFFF00, 0x0000FF};

// The lengths repeat the array sizes declared in the class and must change with them.
static zuPixel* color_table(_ZU_TypeObject kind, unsigned short& size) {
  switch (kind) {
    case ZU_TYPE_FRAMEBUFFER: size = 1; return zuColor::cUI;
    case ZU_TYPE_STATUSLINE: size = 13; return zuColor::cStatusLine;
    case ZU_TYPE_FORM: size = 40; return zuColor::cForm;
    case ZU_TYPE_MENU: size = 8; return zuColor::cMenu;
    case ZU_TYPE_VIRTUALKEYBOARD: size = 4; return zuColor::cVirtualKeyboard;
    default: size = 0; return nullptr;
  }
}

// The 0 for a bad index is also black, so a caller can't tell the two apart.
zuPixel zuColor::GetColor(_ZU_TypeObject kind, unsigned short index) {
  unsigned short size = 0;
  zuPixel* table = color_table(kind, size);
  return table != nullptr && index < size ? table[index] : 0;
}

int zuColor::SetColor(_ZU_TypeObject kind, unsigned short index, zuPixel colour) {
  unsigned short size = 0;
  zuPixel* table = color_table(kind, size);
  if (table == nullptr || index >= size) return -1;
  table[index] = colour;
  return 0;
}
