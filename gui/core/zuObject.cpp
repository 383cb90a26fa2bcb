// Object model: the owning chain, view objects, containers and view ports.
#include <string.h>

#include <new>

#include "zuColor.h"
#include "zuUI.h"
#include "zuViewContainerObject.h"

// ---------------------------------------------------------------- zuChain

zuChain::~zuChain() { Clear(); }

int zuChain::Add(zuObject* obj) {
  Node* node = new (std::nothrow) Node{obj, nullptr};
  if (node == nullptr) return -2;
  int position = count;
  if (first == nullptr) {
    first = node;
    current = node;
  } else {
    Node* last = current != nullptr ? current : first;
    while (last->next != nullptr) last = last->next;
    last->next = node;
    current = last;
  }
  ++count;
  return position;
}

int zuChain::Insert(zuObject* obj) {
  Node* node = new (std::nothrow) Node{obj, first};
  if (node == nullptr) return -2;
  first = node;
  current = node;
  ++count;
  return 0;
}

zuChain::Node* zuChain::detach(zuObject* obj) {
  Node* before = nullptr;
  for (Node* n = first; n != nullptr; before = n, n = n->next) {
    if (n->object != obj) continue;
    if (before == nullptr) {
      first = n->next;
      current = first;
    } else {
      before->next = n->next;
      current = before;
    }
    --count;
    return n;
  }
  return nullptr;
}

int zuChain::Unlink(zuObject* obj) {
  Node* n = detach(obj);
  if (n == nullptr) return -1;
  delete n;
  return 0;
}

int zuChain::Del(zuObject* obj) {
  Node* n = detach(obj);
  if (n == nullptr) return -1;
  delete obj;  // the node goes after the object's destructor has run
  delete n;
  return 0;
}

void zuChain::Clear() {
  Node* n = first;
  first = nullptr;
  current = nullptr;
  count = 0;
  while (n != nullptr) {
    Node* next = n->next;
    delete n->object;
    delete n;
    n = next;
  }
}

zuObject* zuChain::GetFirst() {
  current = first;
  return first != nullptr ? first->object : nullptr;
}

zuObject* zuChain::GetNext(zuObject* obj) {
  if (current == nullptr || current->object != obj) {
    current = first;
    while (current != nullptr && current->object != obj) current = current->next;
    if (current == nullptr) return nullptr;
  }
  current = current->next;
  return current != nullptr ? current->object : nullptr;
}

int zuChain::GetNumOf(zuObject* obj) {
  int i = 0;
  for (current = first; current != nullptr; current = current->next, ++i)
    if (current->object == obj) return i;
  return 0xFFFF;
}

zuObject* zuChain::GetByNum(unsigned short n) {
  if (n >= count) return nullptr;
  current = first;
  for (unsigned short i = 0; i < n && current != nullptr; ++i) current = current->next;
  return current != nullptr ? current->object : nullptr;
}

zuObject* zuChain::GetByName(const char* name) {
  if (name == nullptr) return nullptr;
  for (Node* n = first; n != nullptr; n = n->next) {
    const char* own = n->object != nullptr ? n->object->GetName() : nullptr;
    if (own != nullptr && strcmp(own, name) == 0) {
      current = n;
      return n->object;
    }
  }
  return nullptr;
}

int zuChain::GetSize() {
  int size = 12;
  for (Node* n = first; n != nullptr; n = n->next) size += 8 + (n->object != nullptr ? n->object->GetSize() : 0);
  return size;
}

// ------------------------------------------------------------ zuViewObject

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
  return px >= x && px < x + width && py >= y && py < y + height;
}

// --------------------------------------------------- zuViewContainerObject

zuViewContainerObject::zuViewContainerObject(short x_, short y_, unsigned short w, unsigned short h)
    : zuViewObject(x_, y_, w, h), clientX(x_), clientY(y_), clientWidth(w), clientHeight(h),
      children(new (std::nothrow) zuChain) {}

zuViewContainerObject::~zuViewContainerObject() { delete children; }

void zuViewContainerObject::SetViewPort(zuViewPort* port) {
  if (port == nullptr) return;
  *port = zuViewPort{zu_clamp_pos(x + correctionX), zu_clamp_pos(y + correctionY), width, height, 0, 0};
}

int zuViewContainerObject::IsInside(short px, short py) {
  int left = clientX + correctionX - x;
  int top = clientY + correctionY - y;
  return px >= left && px < left + clientWidth && py >= top && py < top + clientHeight;
}

int zuViewContainerObject::Add(zuViewObject* child) {
  if (children == nullptr || child == nullptr) return -2;
  int r = children->Add(child);
  if (r >= 0) child->SetParent(this);
  return r;
}

int zuViewContainerObject::Insert(zuViewObject* child) {
  if (children == nullptr || child == nullptr) return -2;
  int r = children->Insert(child);
  if (r >= 0) child->SetParent(this);
  return r;
}

int zuViewContainerObject::Del(zuViewObject* child) {
  if (children == nullptr || child == nullptr) return -2;
  return children->Del(child);
}

zuViewObject* zuViewContainerObject::GetByName(const char* n) {
  return children != nullptr ? static_cast<zuViewObject*>(children->GetByName(n)) : nullptr;
}

void zuViewContainerObject::Clear() {
  if (children != nullptr) children->Clear();
}

zuViewObject* zuViewContainerObject::GetFirst() {
  return children != nullptr ? static_cast<zuViewObject*>(children->GetFirst()) : nullptr;
}

zuViewObject* zuViewContainerObject::GetNext(zuViewObject* child) {
  if (children == nullptr || child == nullptr) return nullptr;
  return static_cast<zuViewObject*>(children->GetNext(child));
}

int zuViewContainerObject::GetCount() { return children != nullptr ? children->GetCount() : 0; }

void zuViewContainerObject::SetCorrection(short dx, short dy) {
  correctionX = dx;
  correctionY = dy;
}

int zuViewContainerObject::ConvertPoint(short& px, short& py) {
  int kept = parent != nullptr ? parent->ConvertPoint(px, py) : 1;
  int inside = IsInside(px, py);
  px = zu_clamp_pos(px + x - clientX - correctionX);
  py = zu_clamp_pos(py + y - clientY - correctionY);
  return kept && inside;
}

// Clips [start, start + size) to [lo, lo + span), in int.
static void clip_span(int& start, int& size, int lo, int span) {
  int hi = lo + span;
  if (start < lo) {
    if (start + size > lo) {
      size -= lo - start;
      start = lo;
    } else {
      size = 0;
    }
  }
  if (size > 0 && start + size > hi) size = start >= hi ? 0 : hi - start;
  if (size < 0) size = 0;
}

void zuViewContainerObject::GetViewPort(zuViewPort* port) {
  if (port == nullptr) return;
  port->offsetX = zu_clamp_pos(port->offsetX + correctionX + (clientX - x));
  port->offsetY = zu_clamp_pos(port->offsetY + correctionY + (clientY - y));
  if (port->width != 0 && port->height != 0) {
    int px = port->x + (clientX - x), pw = port->width;
    int py = port->y + (clientY - y), ph = port->height;
    clip_span(px, pw, clientX, clientWidth);
    clip_span(py, ph, clientY, clientHeight);
    px += correctionX;
    py += correctionY;
    // After clipping the port lies inside the client area; clamping only
    // matters for absurd corrections and then leaves an empty port.
    if (px < -32768 || px > 32767) pw = 0;
    if (py < -32768 || py > 32767) ph = 0;
    port->x = zu_clamp_pos(px);
    port->y = zu_clamp_pos(py);
    port->width = zu_clamp_size(pw);
    port->height = zu_clamp_size(ph);
  }
  if (parent != nullptr) parent->GetViewPort(port);
}

// -------------------------------------------------------------- zuViewPort

void zuViewPort::GetMainViewPort(short& x, short& y, unsigned short& width, unsigned short& height,
                                 short& offsetX, short& offsetY) {
  x = 0;
  y = 0;
  width = zu_clamp_size(zuUI::GetWidth());
  height = zu_clamp_size(zuUI::GetHeight());
  offsetX = 0;
  offsetY = 0;
}

int zuViewPort::IsExist(zuViewPort* port) {
  if (port == nullptr) return 1;
  return port->width != 0 && port->height != 0 ? 1 : 0;
}

static zuViewPort port_or_main(zuViewPort* port) {
  if (port != nullptr) return *port;
  zuViewPort p;
  zuViewPort::GetMainViewPort(p.x, p.y, p.width, p.height, p.offsetX, p.offsetY);
  return p;
}

// Clips one axis: position pos (already moved), size len, source corner src.
// Computed in int so that nothing wraps; the result lies inside the port.
static void clip_axis(int& pos, int& len, int& src, int pstart, int psize) {
  int pend = pstart + psize;
  if (pos < pend && pstart < pos + len) {
    if (pos < pstart) {
      len -= pstart - pos;
      src += pstart - pos;
      pos = pstart;
    }
    if (pos + len > pend) len = pend - pos;
  } else {
    len = 0;
  }
}

void zuViewPort::Recalculate(zuViewPort* port, unsigned short& srcX, unsigned short& srcY, short& x,
                             short& y, unsigned short& w, unsigned short& h) {
  zuViewPort p = port_or_main(port);
  if (p.width == 0 || p.height == 0) {
    w = h = 0;
    return;
  }
  int px = x + p.offsetX, py = y + p.offsetY, pw = w, ph = h, sx = srcX, sy = srcY;
  clip_axis(px, pw, sx, p.x, p.width);
  clip_axis(py, ph, sy, p.y, p.height);
  x = zu_clamp_pos(px);
  y = zu_clamp_pos(py);
  w = zu_clamp_size(pw);
  h = zu_clamp_size(ph);
  srcX = zu_clamp_size(sx);
  srcY = zu_clamp_size(sy);
}

void zuViewPort::Recalculate(zuViewPort* port, short& x, short& y, unsigned short& w, unsigned short& h) {
  unsigned short sx = 0, sy = 0;
  Recalculate(port, sx, sy, x, y, w, h);
}

void zuViewPort::RecalculateLine(zuViewPort* port, short& x1, short& y1, short& x2, short& y2) {
  zuViewPort p = port_or_main(port);
  int ax = x1 + p.offsetX, bx = x2 + p.offsetX, ay = y1 + p.offsetY, by = y2 + p.offsetY;
  auto clip_ends = [](int& a, int& b, int start, int size) {
    int end = start + size;
    if (a < start) a = start;
    if (b < start) b = start;
    if (a >= end) a = end - 1;
    if (b >= end) b = end - 1;
  };
  if (ax == bx) {
    int top = p.y, bottom = p.y + p.height;
    if (ax < p.x || ax >= p.x + p.width || (ay < top && by < top) || (ay >= bottom && by >= bottom) ||
        p.height == 0) {
      ay = by;
    } else {
      clip_ends(ay, by, top, p.height);
    }
  } else if (ay == by) {
    int left = p.x, right = p.x + p.width;
    if (ay < p.y || ay >= p.y + p.height || (ax < left && bx < left) || (ax >= right && bx >= right) ||
        p.width == 0) {
      ax = bx;
    } else {
      clip_ends(ax, bx, left, p.width);
    }
  }
  x1 = zu_clamp_pos(ax);
  x2 = zu_clamp_pos(bx);
  y1 = zu_clamp_pos(ay);
  y2 = zu_clamp_pos(by);
}

// ----------------------------------------------------------------- zuColor

zuPixel zuColor::cUI[1] = {0xFFFFFF};
zuPixel zuColor::cStatusLine[13] = {0x00FFFF, 0x000000, 0x00FFFF, 0x000000, 0x00FFFF, 0x0000FF, 0x00FFFF,
                                    0x000000, 0xFF0000, 0xFFFFFF, 0xFFFF00, 0x000000, 0x00FFFF};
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
