// A view object that owns and clips its children.
#include <new>

#include "zuViewContainerObject.h"

// Keeps a list of child objects and translates between their content coordinates and the screen.
// Add and Insert put a child in the list and point it back at this container; that parent chain is
// what GetViewPort and ConvertPoint follow through nested containers, in opposite directions. The
// list is allocated without exceptions, so the methods that use it first check that it exists.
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

// The parent pointer is set only after the list has accepted the child, so a refused child keeps
// the parent it had.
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

// The cast relies on the list holding view objects only, which is all that Add and Insert accept.
zuViewObject* zuViewContainerObject::GetByName(const char* n) {
  return children != nullptr ? static_cast<zuViewObject*>(children->GetByName(n)) : nullptr;
}

void zuViewContainerObject::Clear() {
  if (children != nullptr) children->Clear();
}

zuViewObject* zuViewContainerObject::GetFirst() {
  return children != nullptr ? static_cast<zuViewObject*>(children->GetFirst()) : nullptr;
}

// Del destroys its child, so a loop that deletes has to fetch the next child first.
zuViewObject* zuViewContainerObject::GetNext(zuViewObject* child) {
  if (children == nullptr || child == nullptr) return nullptr;
  return static_cast<zuViewObject*>(children->GetNext(child));
}

int zuViewContainerObject::GetCount() { return children != nullptr ? children->GetCount() : 0; }

// Children keep their stored positions; the shift is applied each time a port or a point is
// converted.
void zuViewContainerObject::SetCorrection(short dx, short dy) {
  correctionX = dx;
  correctionY = dy;
}

int zuViewContainerObject::ConvertPoint(short& px, short& py) {
  // The outermost container converts first, and the point is converted even when it lies outside;
  // only the answer tells.
  int kept = parent != nullptr ? parent->ConvertPoint(px, py) : 1;
  int inside = IsInside(px, py);
  px = zu_clamp_pos(px + x - clientX - correctionX);
  py = zu_clamp_pos(py + y - clientY - correctionY);
  return kept && inside;
}

// Clips [start, start + size) to [lo, lo + span), in int.
static void clip_span(int& start, int& size, int lo, int span) {
  int hi = lo + span;
  // The low side is cut first so that the high side sees the moved start: start -5 and size 20
  // against lo 0 and span 10 become 0 and 15, then size 10.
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
  // The offsets are moved even for an empty port. With x 0, clientX 2, clientWidth 100 and
  // correctionX 5, offsetX grows by 7, and a port at 90 of width 30 moves to 92, is cut to width
  // 10 and ends at 97.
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

