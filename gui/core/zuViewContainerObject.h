// A view object that owns child view objects and clips them to its client area.
#pragma once

#include "zuViewObject.h"

class zuViewContainerObject : public zuViewObject {
 public:
  zuViewContainerObject(short x, short y, unsigned short width, unsigned short height);
  ~zuViewContainerObject() override;

  void SetViewPort(zuViewPort* port) override;
  int IsInside(short px, short py) override;
  // Adopt a child (it becomes owned): position in the list, -2 on failure.
  virtual int Add(zuViewObject* child);
  virtual int Insert(zuViewObject* child);
  // Destroys the child: 0, -1 when it is not a child, -2 for a null child.
  virtual int Del(zuViewObject* child);
  virtual zuViewObject* GetByName(const char* name);
  virtual void Clear();
  virtual zuViewObject* GetFirst();
  virtual zuViewObject* GetNext(zuViewObject* child);
  virtual int GetCount();
  virtual void SetCorrection(short dx, short dy);
  // Screen point into content coordinates; 1 when it lies in the client
  // area of this container and of every container above it.
  virtual int ConvertPoint(short& px, short& py);
  // Moves a port given in content coordinates up to the screen and clips it.
  virtual void GetViewPort(zuViewPort* port);
  virtual int GetClientWidth() { return clientWidth; }
  virtual int GetClientHeight() { return clientHeight; }

  // The owning list (for code that must unlink a child without destroying it).
  zuChain* GetChain() { return children; }

 protected:
  short correctionX = 0;
  short correctionY = 0;
  short clientX;
  short clientY;
  unsigned short clientWidth;
  unsigned short clientHeight;
  zuChain* children;
};
