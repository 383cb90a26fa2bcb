/*
 * Runs the two level menus as loops: build turns the children of the current element into plain
 * entries, the port shows them, and its result moves to another level or ends the loop. The only
 * navigation state is the level pointer into the tree held by catalog.cpp. Freshness is checked
 * once, before the loop, because a reload would free the tree under that pointer and the entries.
 * Goods_Menu hands back the chosen element itself, while Dep_Menu copies its department fields
 * out.
 */
#include "goods_menu.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "scanner.h"
#include "shift_settings.h"
#include "strutil.h"
#include "xmltext.h"

namespace {

// Accepts null, so a failed lookup can be tested directly.
bool is(mxml_node_t* n, const char* name) {
  return n && mxmlGetType(n) == MXML_ELEMENT && mxmlGetElement(n) && strcmp(mxmlGetElement(n), name) == 0;
}

// The attribute takes precedence; a child element is consulted only when the attribute can't be
// read. dst ends up empty when neither exists.
void child_or_attr(mxml_node_t* el, const char* key, char* dst, size_t size) {
  dst[0] = 0;
  if (Xml_GetAttrCp1251(el, key, dst, size) >= 0) return;
  mxml_node_t* c = mxmlFindElement(el, el, key, nullptr, nullptr, MXML_DESCEND_FIRST);
  if (c) Xml_GetTextCp1251(c, dst, size);
}

// Entries keep document order, so the index returned by the port selects the element in el. Sets
// are listed for goods only; other children, text nodes included, are left out.
void build(mxml_node_t* level, bool goods, GoodsMenuLevel* l, std::vector<GoodsMenuEntry>* entries) {
  memset(l, 0, sizeof *l);
  child_or_attr(level, "name", l->title, sizeof l->title);
  child_or_attr(level, "image", l->image, sizeof l->image);
  const char* t = mxmlElementGetAttr(level, "type");
  l->type = t ? atoi(t) : 0;
  const char* f = mxmlElementGetAttr(level, "font");
  l->font = f ? atoi(f) : 1;
  entries->clear();
  for (mxml_node_t* c = mxmlGetFirstChild(level); c; c = mxmlGetNextSibling(c)) {
    if (!(is(c, "item") || is(c, "menu") || (goods && is(c, "set")))) continue;
    GoodsMenuEntry e{};
    child_or_attr(c, "name", e.text, sizeof e.text);
    child_or_attr(c, "image", e.image, sizeof e.image);
    e.el = c;
    entries->push_back(e);
  }
}

}  // namespace

int Goods_MenuKeyResult(int key) {
  switch (key) {
    case 8: return GOODS_MENU_UP;
    case 14: return GOODS_MENU_ROOT;
    case 20: return GOODS_MENU_SEARCH;
    default: return 0;
  }
}

mxml_node_t* Goods_Menu(FrNotifier* ui, GoodsMenuPort* port, int start_with_search, QrBillChooser choose, void* ctx) {
  if (!port) return nullptr;
  if (!Goods_Check(ui)) return nullptr;
  if (start_with_search == 1) {
    // Nothing found by the initial search falls through to the menu, while a search started from
    // inside the menu ends it with whatever it gives, null included.
    if (mxml_node_t* el = port->SearchByCode()) return el;
  }
  mxml_node_t* root = Goods_GetList();
  mxml_node_t* level = root;
  ShiftSettings* ss = Shift_GetSettings();
  bool scan = ss && ss->usebarscan;
  std::vector<GoodsMenuEntry> entries;
  for (;;) {
    GoodsMenuLevel l;
    build(level, true, &l, &entries);
    l.scan = scan ? 1 : 0;
    if (scan) {
      // Cleared before enabling, so that a code left from before this level was shown is not taken
      // for a new scan.
      Scanner_Clear();
      Scanner_Enable();
    }
    int r = port->ShowLevel(l, entries.data(), static_cast<int>(entries.size()));
    if (scan) Scanner_Disable();
    if (r == GOODS_MENU_UP) {
      // A level is only ever entered from its direct parent, so the parent is the level shown
      // before. At the root the same level is shown again.
      if (level != root) level = mxmlGetParent(level);
    } else if (r == GOODS_MENU_ROOT) {
      level = root;
    } else if (r == GOODS_MENU_SEARCH) {
      return port->SearchByCode();
    } else if (r == GOODS_MENU_SCANNED) {
      mxml_node_t* el = Goods_LookupScanned(ui, port->ScannedCode(), choose, ctx);
      // An unknown code shows the level again. An item made from a payment QR is accepted too,
      // though it lives outside the goods list.
      if (is(el, "item") || is(el, "set")) return el;
    } else if (r < 0) {
      return nullptr;
    } else if (r < static_cast<int>(entries.size())) {
      mxml_node_t* el = entries[r].el;
      if (is(el, "item") || is(el, "set")) return el;
      if (is(el, "menu")) level = el;
    }
  }
}

// Nothing is written to e until an item is chosen, so leaving the menu keeps the caller's data.
int Dep_Menu(FrNotifier* ui, GoodsMenuPort* port, GoodsEntry* e) {
  if (!port || !e) return 0;
  if (!Dep_Check(ui)) return 0;
  mxml_node_t* root = Dep_GetList();
  mxml_node_t* level = root;
  std::vector<GoodsMenuEntry> entries;
  for (;;) {
    GoodsMenuLevel l;
    build(level, false, &l, &entries);
    int r = port->ShowLevel(l, entries.data(), static_cast<int>(entries.size()));
    if (r == GOODS_MENU_UP) {
      if (level != root) level = mxmlGetParent(level);
    } else if (r == GOODS_MENU_ROOT) {
      level = root;
    } else if (r == -1) {
      return -1;
    } else if (r >= 0 && r < static_cast<int>(entries.size())) {
      mxml_node_t* el = entries[r].el;
      if (is(el, "item")) return Goods_ToPosition(ui, el, e, 1);
      if (is(el, "menu")) level = el;
    } else if (r < 0) {
      return 0;
    }
  }
}
