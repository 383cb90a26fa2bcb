// XML data texts to CP1251 and back.
#include "xmltext.h"

#include <string.h>

#include <string>

#include "zuext_util.h"

namespace {
// The common failure result: -1 with dst emptied where it can be, so callers that ignore the
// result do not show old contents.
int empty(char* dst, size_t size) {
  if (dst && size) dst[0] = 0;
  return -1;
}
}  // namespace

int Xml_TextCp1251(const char* utf8, char* dst, size_t size) {
  if (!dst || size == 0) return -1;
  return zuext_Utf8toWin1251Text(utf8 ? utf8 : "", dst, size);
}

int Xml_CopyAttr(mxml_node_t* node, const char* name, char* dst, size_t size) {
  const char* v = node && name ? mxmlElementGetAttr(node, name) : nullptr;
  if (!v || !dst || size == 0) return empty(dst, size);
  // A longer value is cut; the result is the stored length, not the attribute's.
  size_t n = strnlen(v, size - 1);
  memcpy(dst, v, n);
  dst[n] = 0;
  return (int)n;
}

int Xml_GetAttrCp1251(mxml_node_t* node, const char* name, char* dst, size_t size) {
  const char* v = node && name ? mxmlElementGetAttr(node, name) : nullptr;
  if (!v) return empty(dst, size);
  return Xml_TextCp1251(v, dst, size);
}

int Xml_SetAttrCp1251(mxml_node_t* node, const char* name, const char* cp1251) {
  if (!node || !name) return -1;
  if (!cp1251) cp1251 = "";
  // one CP1251 byte is at most three UTF-8 bytes
  std::string buf(strlen(cp1251) * 3 + 1, '\0');
  // Converted before the attribute is set, so a failure leaves the old value in place.
  if (zuext_Win1251toUtf8(cp1251, buf.data(), buf.size()) < 0) return -1;
  // c_str() ends at the converter's terminator, so the unused rest of buf is not stored.
  mxmlElementSetAttr(node, name, buf.c_str());
  return 0;
}

const char* Xml_ElementText(mxml_node_t* node) {
  // Looks at direct children only; text inside nested elements is not found. For word-split text
  // nodes this yields just the first word, while a tree from Xml_LoadFile has the whole text in
  // one opaque node. The pointer belongs to the tree.
  for (mxml_node_t* c = node ? mxmlGetFirstChild(node) : nullptr; c; c = mxmlGetNextSibling(c)) {
    mxml_type_t t = mxmlGetType(c);
    if (t == MXML_OPAQUE && mxmlGetOpaque(c)) return mxmlGetOpaque(c);
    if (t == MXML_TEXT && mxmlGetText(c, nullptr)) return mxmlGetText(c, nullptr);
  }
  return nullptr;
}

int Xml_GetTextCp1251(mxml_node_t* node, char* dst, size_t size) {
  const char* v = Xml_ElementText(node);
  if (!v) return empty(dst, size);
  return Xml_TextCp1251(v, dst, size);
}
