// A visible object: rectangle, name and parent.
#include <string.h>

#include <new>

#include "zuViewObject.h"

// Holds a rectangle and an owned copy of a name, and reports the rectangle as a clip port or tests
// points against it.
zuViewObject::zuViewObject(short x_, short y_, unsigned short w, unsigned short h)
    : x(x_), y(y_), width(w), height(h) {}

zuViewObject::~zuViewObject() { delete[] name; }

void zuViewObject::SetName(const char* text) {
  delete[] name;
  name = nullptr;
  if (text == nullptr) return;
  size_t n = strlen(text);
  name = new (std::nothrow) char[n + 1];
  if (name != nullptr) memcpy(name, text, n + 1);
}

void zuViewObject::SetViewPort(zuViewPort* port) {
  if (port == nullptr) return;
  *port = zuViewPort{x, y, width, height, 0, 0};
}

int zuViewObject::IsInside(short px, short py) {
  // The far edges are outside: x 10 with width 5 covers 10 to 14.
  return px >= x && px < x + width && py >= y && py < y + height;
}

