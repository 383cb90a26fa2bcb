// The goods and departments level menus and the code search on the toolkit
// (the level walk itself is the catalog's model, goods_menu.h).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "catalog.h"
#include "atomic_file.h"
#include "goods_menu.h"
#include "kkt/devroot.h"
#include "scanner.h"
#include "seller_internal.h"
#include "shift_settings.h"
#include "zuEvent.h"
#include "zuForm.h"
#include "zuImage.h"
#include "zuInput.h"
#include "zuMenu.h"
#include "zuMenuBox.h"
#include "zuMenuItem.h"
#include "zuUI.h"

using namespace seller;

namespace {

bool g_scan = false;
std::string g_scanned;

zuImage* picture(const char* name) {
  if (!name || !*name || !Path_IsInside(name)) return nullptr;
  std::string p = kkt::path("/home/user0/cortalyfn//data/") + name;
  return zuImage::CreateFromFile(p.c_str());
}

bool scanned_ready() {
  if (!g_scan || Scanner_GetState() != 1) return false;
  g_scanned = Scanner_GetBuffer();
  return true;
}

int level_keys(zuEvent* e, intptr_t) {
  int r = Goods_MenuKeyResult(e ? e->keyCode : 0);
  if (r) return r;
  if (scanned_ready()) return GOODS_MENU_SCANNED;
  return 0;
}

// The code search form's state.
struct Search {
  zuInput* input = nullptr;
  zuMenuBox* box = nullptr;
  char last[256] = "";
};
Search g_search;

void add_entry(mxml_node_t* el, const char* text, void*) {
  MENU_ITEM_EXT rec{};
  char buf[256];
  snprintf(buf, sizeof buf, "%s", text);
  rec.text = buf;
  rec.tag = reinterpret_cast<intptr_t>(el);
  g_search.box->AddItemExt(&rec, picture(mxmlElementGetAttr(el, "image")));
}

void fill(const char* prefix) {
  g_search.box->Clear();
  Goods_ForEachCode(prefix, add_entry, nullptr);
  g_search.box->Reset();
}

int search_events(zuEvent* e, intptr_t) {
  int redraw = 0;
  // The input keeps the focus: up and down move the list's selection.
  unsigned char key = e ? e->keyCode : 0;
  if (key == 5 || key == 6) {
    unsigned n = g_search.box->GetSelected();
    unsigned count = static_cast<unsigned>(g_search.box->GetCount());
    if (key == 6 && n < count) n++;
    if (key == 5 && n > 1) n--;
    if (n >= 1 && n <= count) g_search.box->selectItem(static_cast<unsigned short>(n));
    e->handled = 1;
    redraw = 2;
  }
  if (!g_search.input->IsActive()) {
    g_search.input->Select();
    redraw = 2;
  }
  const char* now = g_search.input->GetValue() ? g_search.input->GetValue() : "";
  if (strcmp(now, g_search.last) != 0) {
    snprintf(g_search.last, sizeof g_search.last, "%s", now);
    fill(g_search.last);
    redraw = 2;
  }
  if (scanned_ready()) return 100;
  return redraw;
}

class Screens : public GoodsMenuPort {
 public:
  int ShowLevel(const GoodsMenuLevel& level, const GoodsMenuEntry* entries, int count) override {
    auto* menu = new zuMenu(level.title[0] ? level.title : "", picture(level.image),
                            static_cast<unsigned char>(level.type & 0xFF));
    menu->SetOption(0x600E);
    for (int i = 0; i < count; ++i)
      menu->AddItem(entries[i].text, picture(entries[i].image), 0, static_cast<unsigned short>(level.font));
    menu->SetItemsBorder(1);
    menu->SetItemsTransparency(1);
    if (zuUI::Add(menu) < 0) {
      delete menu;
      return -1;
    }
    menu->Reset();
    g_scan = level.scan != 0;
    menu->SetState(0);
    int state = -1;
    if (zuUI::Show(menu, level_keys) >= -1 && zuUI::WaitEndModal() == 0) state = menu->GetState();
    int sel = menu->GetSelected();
    zuUI::Del(menu);
    g_scan = false;
    if (state == -1 || state >= 100) return state;
    return sel >= 1 && sel <= count ? sel - 1 : count;
  }

  mxml_node_t* SearchByCode() override {
    if (!Goods_Check(nullptr)) return nullptr;
    int w = zuUI::GetClientWidth(), h = zuUI::GetClientHeight();
    auto* f = new zuForm(KX_CP1251("ПОИСК ПО КОДУ"), nullptr);
    auto* in = new zuInput(2, 0, static_cast<unsigned short>(w - 6), 18, 20, 0);
    in->SetName("search");
    auto* box = new zuMenuBox(2, 20, static_cast<unsigned short>(w - 6), static_cast<unsigned short>(h - 60), 0, 0);
    box->SetName("menu");
    box->SetControlCodes(5, 6, 0, 0);
    f->Add(in);
    f->Add(box);
    f->SetOption(14);
    f->SetControlCodes(13, 27, 0, 0);
    g_search.input = in;
    g_search.box = box;
    g_search.last[0] = 0;
    fill("");
    if (zuUI::Add(f) < 0) {
      delete f;
      return nullptr;
    }
    ShiftSettings* s = Shift_GetSettings();
    g_scan = s && s->usebarscan;
    mxml_node_t* found = nullptr;
    for (;;) {
      if (g_scan) {
        Scanner_Clear();
        Scanner_Enable();
      }
      f->Reset();
      f->SetFocused(in);
      f->SetState(0);
      int state = -1;
      if (zuUI::Show(f, search_events) >= -1 && zuUI::WaitEndModal() == 0) state = f->GetState();
      if (g_scan) Scanner_Disable();
      if (state == -1) break;
      if (state == 100) {
        mxml_node_t* el = Goods_LookupScanned(nullptr, g_scanned.c_str(), Seller_ChoosePaymentKind, nullptr);
        if (el) {
          found = el;
          break;
        }
        continue;
      }
      if (state == 1) {
        MENU_ITEM_EXT* ext = box->GetSelectedExt();
        if (ext && ext->tag) {
          found = reinterpret_cast<mxml_node_t*>(ext->tag);
          break;
        }
      }
    }
    g_scan = false;
    zuUI::Del(f);
    g_search = Search{};
    return found;
  }

  const char* ScannedCode() override { return g_scanned.c_str(); }
};

}  // namespace

GoodsMenuPort* Seller_GoodsScreens(void) {
  static Screens s;
  return &s;
}

int Seller_ChoosePaymentKind(const char* const* names, int count, void*) {
  if (count <= 0) return -1;
  auto* menu = new zuMenu(KX_CP1251("ВИД ПЛАТЕЖА"), nullptr, 0);
  menu->SetOption(0x600E);
  for (int i = 0; i < count; ++i) menu->AddItem(names[i], nullptr, 0, 1);
  return RunListMenu(menu, static_cast<size_t>(count));
}
