// The goods and departments level menus as a model: the screen shows one
// level at a time through GoodsMenuPort and says what was chosen; the model
// walks the levels (Backspace up, Backspace held back to the root, key 20 the
// code search, a scanned code looked up).
#pragma once

#include <mxml.h>

#include "catalog.h"

class FrNotifier;

#define GOODS_MENU_UP 100
#define GOODS_MENU_ROOT 101
#define GOODS_MENU_SEARCH 102
#define GOODS_MENU_SCANNED 103

struct GoodsMenuEntry {
  char text[256];   // CP1251
  char image[256];  // file name in the data folder, "" none
  mxml_node_t* el;
};

struct GoodsMenuLevel {
  char title[256];  // CP1251
  char image[256];
  int type;         // menu type
  int font;         // entries' font, default 1
  int scan;         // 1: the scanner is read while shown
};

class GoodsMenuPort {
 public:
  virtual ~GoodsMenuPort() = default;
  // Shows a level modally: an entry index, -1 cancelled, or one of the
  // GOODS_MENU_* results.
  virtual int ShowLevel(const GoodsMenuLevel& level, const GoodsMenuEntry* entries, int count) = 0;
  // The code search form: the chosen element or null.
  virtual mxml_node_t* SearchByCode() = 0;
  // The code the scanner has ready ("" none).
  virtual const char* ScannedCode() = 0;
};

// The menu result of a key of a level menu (8 Backspace, 14 Backspace held,
// 20 search), 0 for any other key.
int Goods_MenuKeyResult(int key);
// The chosen "item" or "set", or null.
mxml_node_t* Goods_Menu(FrNotifier* ui, GoodsMenuPort* port, int start_with_search, QrBillChooser choose, void* ctx);
// 1 a department item filled e (department fields only), 0 nothing, -1 cancelled.
int Dep_Menu(FrNotifier* ui, GoodsMenuPort* port, GoodsEntry* e);
