// A visible object: a rectangle with a name inside a parent container.
#pragma once

#include "zuObject.h"
#include "zuViewPort.h"

class zuViewContainerObject;

class zuViewObject : public zuObject {
 public:
  zuViewObject(short x, short y, unsigned short width, unsigned short height);
  ~zuViewObject() override;

  const char* GetName() override { return name; }
  int GetSize() override { return 20; }
  virtual unsigned short GetType() = 0;
  virtual int GetWidth() { return width; }
  virtual int GetHeight() { return height; }
  virtual int GetX() { return x; }
  virtual int GetY() { return y; }
  // A null text leaves the object unnamed; any other text is copied.
  virtual void SetName(const char* text);
  // Only sets the back pointer; adoption is the container's Add.
  virtual void SetParent(zuViewContainerObject* p) { parent = p; }
  virtual zuViewContainerObject* GetParent() { return parent; }
  // Fills the port with the object's own rectangle.
  virtual void SetViewPort(zuViewPort* port);
  virtual int IsInside(short px, short py);

 protected:
  short x;
  short y;
  unsigned short width;
  unsigned short height;
  zuViewContainerObject* parent = nullptr;
  char* name = nullptr;
};
