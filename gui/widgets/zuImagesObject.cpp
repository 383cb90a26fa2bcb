// The image list object of the status line.
#include "zuImagesObject.h"

#include <new>

#include "zuColor.h"
#include "zuImage.h"
#include "zuObject.h"

// Holds a list of images that it owns and draws the one at position current. The list is allocated
// without throwing, so frames may be null and the methods that use it test for that first. The
// position is not checked when set; DrawObject looks the frame up at each draw and answers an
// error when there is none.
zuImagesObject::zuImagesObject(short ox, short oy, unsigned short w, unsigned short h)
    : zuStatusObject(ox, oy, w, h), frames(new (std::nothrow) zuChain) {
  frontColor = zuColor::GetColor(ZU_TYPE_STATUSLINE, 3);
  backColor = zuColor::GetColor(ZU_TYPE_STATUSLINE, 4);
}

zuImagesObject::~zuImagesObject() {
  if (frames == nullptr) return;
  // The frames go through the image release rule, not the list's delete.
  while (zuObject* o = frames->GetFirst()) {
    // Unlinked before it is destroyed, so the list holds no dead frame.
    frames->Unlink(o);
    zuImage::Destroy(static_cast<zuImage*>(o));
  }
  delete frames;
}

int zuImagesObject::Add(zuImage* image) {
  if (image == nullptr || frames == nullptr) return ZU_ERR_LIST;
  return frames->Add(image);
}

int zuImagesObject::IsAnimate() {
  if (int a = zuStatusObject::IsAnimate()) return a;
  if (frames == nullptr) return 0;
  // Frames other than the current one count too.
  for (zuObject* o = frames->GetFirst(); o != nullptr; o = frames->GetNext(o))
    if (static_cast<zuImage*>(o)->IsAnimate()) return 1;
  return 0;
}

int zuImagesObject::DrawObject(zuFrameBuffer* fb, zuViewPort* port) {
  if (fb == nullptr || frames == nullptr) return ZU_ERR_NOFB;
  auto* frame = static_cast<zuImage*>(frames->GetByNum(current));
  if (frame == nullptr) return ZU_ERR_NOFB;
  return drawPlaced(fb, port, frame, frontColor, width, height);
}
