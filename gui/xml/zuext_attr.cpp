// Attribute and text helpers of the loader's builders.
#include <stdio.h>
#include <string.h>

#include "zuext_internal.h"
#include "zuext_util.h"

namespace zuext {

// The returned text belongs to the element; copy it to keep it longer than the tree.
const char* attr(mxml_node_t* element, const char* name) {
  if (element == nullptr || name == nullptr) return nullptr;
  return mxmlElementGetAttr(element, name);
}

// An absent attribute leaves v untouched, so a caller can preset its default and ignore the
// result.
bool number(mxml_node_t* element, const char* name, uint32_t& v) {
  const char* a = attr(element, name);
  if (a == nullptr) return false;
  v = zuext_StrToUint(a);
  return true;
}

bool colour(mxml_node_t* element, const char* name, uint32_t& v) {
  const char* a = attr(element, name);
  if (a == nullptr) return false;
  v = zuext_StrToColor(a);
  return true;
}

bool frame(mxml_node_t* element, short& x, short& y, unsigned short& w, unsigned short& h) {
  const char* a = attr(element, "frame");
  if (a == nullptr) return false;
  uint16_t fx, fy, fw, fh;
  zuext_StrToFrame(a, &fx, &fy, &fw, &fh);
  // The coordinates are read as unsigned 16-bit numbers and reinterpreted: 65535 becomes -1.
  x = (short)fx;
  y = (short)fy;
  w = fw;
  h = fh;
  return true;
}

// Missing entries stay 0 and extra ones are ignored: "1,2" with n = 4 gives 1, 2, 0, 0. Only the
// low byte counts, so 300 becomes 44.
void codes(const char* list, unsigned char* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = 0;
  if (list == nullptr) return;
  const char* p = list;
  for (int i = 0; i < n && *p; ++i) {
    const char* comma = strchr(p, ',');
    size_t len = comma ? (size_t)(comma - p) : strlen(p);
    char field[16];
    if (len > sizeof field - 1) len = sizeof field - 1;
    memcpy(field, p, len);
    field[len] = '\0';
    out[i] = (unsigned char)(zuext_StrToUint(field) & 0xFF);
    if (!comma) break;
    p = comma + 1;
  }
}

// Only the first child is looked at: an element that starts with another element has no content
// here.
const char* content(mxml_node_t* element) {
  if (element == nullptr) return nullptr;
  mxml_node_t* child = mxmlGetFirstChild(element);
  if (child == nullptr || mxmlGetType(child) != MXML_OPAQUE) return nullptr;
  return mxmlGetOpaque(child);
}

bool text(mxml_node_t* element, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return false;
  // Terminated before the checks below, so buf is a valid empty string even when the result is
  // false.
  buf[0] = '\0';
  if (element == nullptr) return false;
  if (mxmlGetFirstChild(element) == nullptr) return true;  // <TEXT></TEXT>: the empty text
  const char* t = content(element);
  if (t == nullptr) return false;
  zuext_Utf8toWin1251Text(t, buf, size);
  return true;
}

void putText(mxml_node_t* parent, const char* name, const char* cp1251) {
  if (parent == nullptr || name == nullptr || cp1251 == nullptr) return;
  // The same cut as the reader's buffer, and the same control bytes left out,
  // so what is written reads back unchanged.
  char cut[kTextSize];
  snprintf(cut, sizeof cut, "%s", cp1251);
  zuext_DropControlBytes(cut);
  // A Windows-1251 character takes at most three bytes in UTF-8, as the euro sign does, so the
  // converted text always fits.
  char utf8[kTextSize * 3];
  zuext_Win1251toUtf8(cut, utf8, sizeof utf8);
  mxml_node_t* e = mxmlNewElement(parent, name);
  if (e == nullptr) return;
  mxmlNewOpaque(e, utf8);
}

void putNumber(mxml_node_t* parent, const char* name, long long v) {
  if (parent == nullptr || name == nullptr) return;
  char buf[32];
  snprintf(buf, sizeof buf, "%lld", v);
  mxml_node_t* e = mxmlNewElement(parent, name);
  if (e == nullptr) return;
  mxmlNewOpaque(e, buf);
}

// The comparison is case-sensitive, so "text" does not match "TEXT".
bool is(mxml_node_t* node, const char* name) {
  if (node == nullptr || mxmlGetType(node) != MXML_ELEMENT) return false;
  const char* n = mxmlGetElement(node);
  return n != nullptr && strcmp(n, name) == 0;
}

}  // namespace zuext
