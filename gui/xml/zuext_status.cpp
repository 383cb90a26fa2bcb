// Image elements and the status line with its objects.
#include "zuext_status.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <climits>
#include <memory>
#include <type_traits>
#include <vector>

#include "zuBatLevel.h"
#include "zuClock.h"
#include "zuImage.h"
#include "zuImagesObject.h"
#include "zuNetLevel.h"
#include "zuProgressObject.h"
#include "zuStatusLine.h"
#include "zuStatusObject.h"
#include "zuTextObject.h"
#include "zuext_form.h"
#include "zuext_internal.h"
#include "zuext_util.h"

using namespace zuext;

namespace {

// A file name that stays inside the resource folder: relative, without a
// ".." component, and not an inline icon record (first byte 0x01).
bool insideResources(const char* name) {
  // Only the first byte is tested here; an empty name passes this function.
  if (name[0] == '/' || (unsigned char)name[0] == 0x01) return false;
  for (const char* p = name; *p;) {
    const char* end = strchr(p, '/');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    // Whole components are compared, so "a/../b" is refused at its second component while "..x/b"
    // passes, its first being three bytes long.
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

// Joins the resource path and the name without a separator, because the path already ends with a
// slash. Null when the name is refused or the result is too long.
zuImage* fileImage(const char* name) {
  const char* dir = zuextGetResourcePath();
  size_t dl = strlen(dir), nl = strlen(name);
  // The joined text may have at most 1022 bytes, which leaves room for the terminator in the
  // 1024-byte buffer.
  if (dl + nl > kPathSize - 2 || !insideResources(name)) return nullptr;
  char path[kPathSize];
  memcpy(path, dir, dl);
  // The extra byte copies the terminator of name.
  memcpy(path + dl, name, nl + 1);
  return zuImage::CreateFromFile(path);
}

zuImage* base64Image(const char* data, const char* ext) {
  size_t len = strlen(data);
  if (len == 0 || len > ZUEXT_MAX_FILE) return nullptr;
  // Base64 turns four characters into three bytes, so a buffer as long as the text always
  // suffices: 8 characters give at most 6 bytes.
  std::vector<unsigned char> buf(len);
  int n = zuext_Base64decode(data, buf.data(), buf.size());
  // Zero means that the text yielded no whole byte, a negative value that decoding failed; neither
  // makes an image.
  if (n <= 0) return nullptr;
  // Without ext the bytes are an icon record; the factory checks that the
  // record's bitmap lies within the n bytes decoded.
  return zuImage::CreateFromData(buf.data(), (unsigned)n, ext);
}

zuImage* iconImage(const char* number) {
  if (number[0] == '\0') return nullptr;
  // strtoll reports overflow only through errno and does not clear it on success, so an old value
  // would look like a failure.
  errno = 0;
  long long v = strtoll(number, nullptr, 10);
  // The range is checked before the narrowing cast; otherwise 4294967297 would select icon 1.
  if (errno != 0 || v < INT_MIN || v > INT_MAX) return nullptr;
  return zuImage::CreateMemIcon((_ZU_TypeMemIcon)(int)v);
}

// The content children of e applied to a status object, as its type takes
// them.
void setStatusObjectContent(zuStatusObject* o, mxml_node_t* e) {
  if (o == nullptr || e == nullptr) return;
  const unsigned short type = o->GetType();
  const bool level = type == ZU_TYPE_PROGRESSOBJECT || type == ZU_TYPE_BATLEVEL || type == ZU_TYPE_NETLEVEL;
  // The type word decides the cast: all three level types are handled through zuProgressObject,
  // and the pointer stays null for the others, which closes the branches below to them.
  auto* progress = level ? static_cast<zuProgressObject*>(o) : nullptr;
  for (mxml_node_t* c = mxmlGetFirstChild(e); c != nullptr; c = mxmlGetNextSibling(c)) {
    if (mxmlGetType(c) != MXML_ELEMENT) continue;
    if (is(c, "BACKIMAGE")) {
      o->SetBackImage(zuextImage(c));
    } else if (is(c, "IMAGE")) {
      if (type == ZU_TYPE_IMAGESOBJECT) {
        zuImage* image = zuextImage(c);
        // An images object collects every IMAGE child, while a level object is given each one
        // through SetImage. An image that Add refuses is still owned here and is destroyed.
        if (image != nullptr && static_cast<zuImagesObject*>(o)->Add(image) < 0) zuImage::Destroy(image);
      } else if (progress) {
        progress->SetImage(zuextImage(c));
      }
    } else if (progress && is(c, "WARNIMAGE")) {
      progress->SetWarningImage(zuextImage(c));
    } else if (progress && is(c, "MASKIMAGE")) {
      progress->SetMaskImage(zuextImage(c));
    } else if (progress && is(c, "ADDIMAGE")) {
      progress->SetAdditionImage(zuextImage(c));
    } else if (is(c, "TEXT")) {
      char buf[kTextSize];
      if (type == ZU_TYPE_TEXTOBJECT) {
        // A TEXT child without content leaves the object's present text alone.
        if (text(c, buf, sizeof buf)) static_cast<zuTextObject*>(o)->SetText(buf);
      } else if (progress) {
        if (text(c, buf, sizeof buf)) progress->SetText(buf);
      }
    }
  }
}

void levelColours(zuProgressObject* p, mxml_node_t* e) {
  uint32_t v;
  if (colour(e, "addcolor", v)) p->SetAddColor(v);
  if (colour(e, "warncolor", v)) p->SetWarnColor(v);
  if (colour(e, "maskcolor", v)) p->SetMaskColor(v);
  if (colour(e, "textcolor", v)) p->SetTextColor(v);
}

// An absent attribute leaves the value the object was constructed with. Numbers are narrowed to
// the setter's type, so 256 for an unsigned char becomes 0.
void setStatusObjectAttributes(zuStatusObject* o, mxml_node_t* e) {
  uint32_t v;
  if (number(e, "font", v)) o->SetFont((unsigned short)v);
  if (number(e, "justify", v)) o->SetJustify((unsigned char)v);
  if (const char* name = attr(e, "name")) o->SetName(name);
  if (number(e, "visible", v)) o->SetVisible((unsigned char)v);
  if (number(e, "transparency", v)) o->SetTransparency((unsigned char)v);
  if (number(e, "border", v)) o->SetBorder((unsigned char)v);
  // SetColor takes both colours at once, so the one not named is read back from the object. This
  // lets either attribute be given alone.
  if (colour(e, "color", v)) o->SetColor(v, o->GetBackColor());
  if (colour(e, "back", v)) o->SetColor(o->GetFrontColor(), v);
  setStatusObjectContent(o, e);
}

struct Frame {
  short x = 0, y = 0;
  unsigned short w = 0, h = 0;
};

// Common path of all status objects: read the frame, let make construct the object, then apply
// level colours, attributes and content. Without a frame nothing is built. The object stays in a
// smart pointer until the end, so an exception on the way frees it.
template <class T, class Make>
T* build(mxml_node_t* e, bool withLevel, Make make) {
  Frame f;
  if (e == nullptr || !frame(e, f.x, f.y, f.w, f.h)) return nullptr;
  std::unique_ptr<T> o(make(f));
  if (!o) return nullptr;
  // The check is made at compile time because levelColours accepts only progress objects; the call
  // would not compile for a clock or a text object.
  if constexpr (std::is_base_of_v<zuProgressObject, T>) {
    if (withLevel) levelColours(o.get(), e);
  }
  setStatusObjectAttributes(o.get(), e);
  return o.release();
}

}  // namespace

// A missing type means a file, and an unknown type gives null. The content is required for every
// type, as it holds the file name, the Base64 data or the icon number.
zuImage* zuextImage(mxml_node_t* e) {
  if (e == nullptr) return nullptr;
  const char* type = attr(e, "type");
  const char* ext = attr(e, "ext");
  uint32_t transparent = 0, c = 0;
  const bool hasTransparent = colour(e, "transparent", transparent);
  const bool hasColor = colour(e, "color", c);
  const char* data = content(e);
  if (data == nullptr) return nullptr;
  zuImage* image = nullptr;
  if (type == nullptr || strcmp(type, "file") == 0)
    image = fileImage(data);
  else if (strcmp(type, "base64") == 0)
    image = base64Image(data, ext);
  else if (strcmp(type, "memicon") == 0)
    image = iconImage(data);
  if (image == nullptr) return nullptr;
  // The colours are settings of a finished image, so they are applied only after one has been
  // created, and only if the attribute was present.
  if (hasTransparent) image->SetTransparentColor(transparent);
  if (hasColor) image->SetColor(c);
  return image;
}

zuClock* zuextClock(mxml_node_t* e) {
  return build<zuClock>(e, false, [](const Frame& f) { return new zuClock(f.x, f.y, f.w, f.h, 0); });
}

zuTextObject* zuextTextObject(mxml_node_t* e) {
  return build<zuTextObject>(e, false, [](const Frame& f) { return new zuTextObject(f.x, f.y, f.w, f.h, nullptr); });
}

zuImagesObject* zuextImagesObject(mxml_node_t* e) {
  return build<zuImagesObject>(e, false, [](const Frame& f) { return new zuImagesObject(f.x, f.y, f.w, f.h); });
}

// Passing true makes build read the level colours too, as for the battery and net levels below.
zuProgressObject* zuextProgressObject(mxml_node_t* e) {
  return build<zuProgressObject>(e, true,
                                 [](const Frame& f) { return new zuProgressObject(f.x, f.y, f.w, f.h, nullptr); });
}

zuBatLevel* zuextBatLevel(mxml_node_t* e) {
  return build<zuBatLevel>(e, true, [](const Frame& f) { return new zuBatLevel(f.x, f.y, f.w, f.h, nullptr); });
}

zuNetLevel* zuextNetLevel(mxml_node_t* e) {
  return build<zuNetLevel>(e, true, [](const Frame& f) { return new zuNetLevel(f.x, f.y, f.w, f.h, nullptr); });
}

// Height and options stay 0 when their attributes are absent. Children are added in document
// order.
zuStatusLine* zuextStatusLine(mxml_node_t* e) {
  if (e == nullptr) return nullptr;
  uint32_t height = 0, options = 0, c = 0;
  number(e, "height", height);
  number(e, "options", options);
  std::unique_ptr<zuStatusLine> line(new zuStatusLine((unsigned short)height, (unsigned short)options));
  if (colour(e, "color", c)) line->SetColor(c);
  for (mxml_node_t* child = mxmlGetFirstChild(e); child != nullptr; child = mxmlGetNextSibling(child)) {
    zuStatusObject* o = nullptr;
    if (is(child, "CLOCK"))
      o = zuextClock(child);
    else if (is(child, "TEXTOBJECT"))
      o = zuextTextObject(child);
    else if (is(child, "IMAGESOBJECT"))
      o = zuextImagesObject(child);
    else if (is(child, "PROGRESSOBJECT"))
      o = zuextProgressObject(child);
    else if (is(child, "BATLEVEL"))
      o = zuextBatLevel(child);
    else if (is(child, "NETLEVEL"))
      o = zuextNetLevel(child);
    // Unknown elements and objects without a frame arrive here as null and are skipped; one bad
    // child does not stop the line. An object the line refuses is deleted.
    if (o != nullptr && line->Add(o) < 0) delete o;
  }
  return line.release();
}

// Only child elements take effect here; attributes on e, such as font or colour, are not read
// again.
void zuextStatusObjectSetValue(zuStatusObject* o, mxml_node_t* e) { setStatusObjectContent(o, e); }

// The element name is the key: a child element called clock1 changes the object whose name
// attribute was clock1.
void zuextStatusLineSetValues(zuStatusLine* line, mxml_node_t* e) {
  if (line == nullptr || e == nullptr) return;
  for (mxml_node_t* c = mxmlGetFirstChild(e); c != nullptr; c = mxmlGetNextSibling(c)) {
    const char* name = mxmlGetElement(c);
    if (name == nullptr || mxmlGetType(c) != MXML_ELEMENT) continue;
    // The cast gives null both for an unknown name and for a found object that is not a status
    // object, so either is passed over and the remaining children are still applied.
    auto* o = dynamic_cast<zuStatusObject*>(line->GetByName(name));
    if (o != nullptr) zuextStatusObjectSetValue(o, c);
  }
}
