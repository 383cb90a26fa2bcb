// The add-position dialogs: a goods entry or a set from the goods list, or
// a free entry; the tax of a position without one; the marking code.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "catalog.h"
#include "goods_menu.h"
#include "kkt/devroot.h"
#include "kx_cp1251.h"
#include "zuext_util.h"
#include "money.h"
#include "pay_tables.h"
#include "positions.h"
#include "sales.h"
#include "salesui_internal.h"
#include "scanner.h"
#include "seller.h"
#include "shift_settings.h"
#include "ui.h"
#include "uihelp.h"
#include "zuEvent.h"
#include "zuMenu.h"
#include "zuMenuBox.h"
#include "zuUI.h"

using namespace salesui;

namespace {

const char* const kAttention = KX_CP1251("ВНИМАНИЕ");
const char* const kError = KX_CP1251("ОШИБКА");

// Unlike the function of the same name in the payment step, this one may return null, so each use
// has to test it and have a default ready.
ShiftSettings* S() { return Shift_GetSettings(); }

// ---- the goods list's levels on the toolkit
int LevelKeys(zuEvent* e, intptr_t) {
  if (e == nullptr) return 0;
  // Keys go first: a key that means something to the goods menu is marked handled and its code
  // returned. Only then is the scanner checked.
  int r = Goods_MenuKeyResult(e->keyCode);
  if (r != 0) {
    e->handled = 1;
    return r;
  }
  if (Scanner_GetState() == 1) return GOODS_MENU_SCANNED;
  return 0;
}

// Shows one level of the goods list as a toolkit menu and turns the outcome into what the goods
// logic expects: the zero-based index of an entry, a special result of 100 or more, or -1 for no
// choice.
class ToolkitGoodsPort : public GoodsMenuPort {
 public:
  int ShowLevel(const GoodsMenuLevel& level, const GoodsMenuEntry* entries, int count) override {
    auto* menu = new zuMenu(level.title, nullptr, 0);
    menu->SetOption(count <= 9 ? 0x600E : 0x000E);
    for (int i = 0; i < count; ++i) menu->AddItem(entries[i].text, nullptr, 0, (unsigned short)level.font);
    if (zuUI::Add(menu) < 0) {
      delete menu;
      return -1;
    }
    menu->Reset();
    int st = Run(menu, LevelKeys);
    // Read before zuUI::Del, because the menu must not be used after that call.
    int chosen = (int)menu->GetSelected();
    zuUI::Del(menu);
    if (st >= 100) return st;
    // The toolkit counts rows from 1 and the caller from 0, so row 3 is returned as 2. A selection
    // outside 1..count is treated as no choice.
    if (st == ZU_RESULT_OK && chosen >= 1 && chosen <= count) return chosen - 1;
    return -1;
  }
  mxml_node_t* SearchByCode() override { return nullptr; }
  const char* ScannedCode() override {
    // Kept in a member because the caller gets a bare pointer: it stays valid until the next call.
    // With no scan ready the result is an empty string, not null.
    code_ = Scanner_GetState() == 1 ? Scanner_GetBuffer() : "";
    return code_.c_str();
  }

 private:
  std::string code_;
};

ToolkitGoodsPort g_goodsPort;

// Overwrites the whole position, so defaults set earlier, such as the unset agent in AddPosition,
// give way to the values of the goods entry. Fields the entry does not supply, the discount among
// them, end up zero.
void FromGoods(const GoodsEntry& e, ReceiptPosition& p) {
  memset(&p, 0, sizeof p);
  RECEIPT_SET(p.name, e.name);
  RECEIPT_SET(p.price, e.price);
  RECEIPT_SET(p.unit, e.ed);
  RECEIPT_SET(p.code, e.code);
  RECEIPT_SET(p.comment, e.comment);
  RECEIPT_SET(p.extraText, e.ext);
  p.goodsType = e.type;
  RECEIPT_SET(p.quantity, e.qty);
  RECEIPT_SET(p.barcode, e.barcode);
  RECEIPT_SET(p.tagText, e.tag);
  p.calcMethod = e.calcmethod;
  p.calcObject = e.calcobject;
  p.agent = e.agent;
  p.noDiscount = e.nodisc;
  p.marked = e.mark;
  RECEIPT_SET(p.mark, e.premark);
  p.fixedPrice = e.fixprice;
  p.taxNumber = e.tax;
  p.taxGiven = e.taxgiven;
  p.depNumber = e.depnum;
  RECEIPT_SET(p.depName, e.depname);
}

// The tax dialog of a position whose goods entry gives none.
void ChooseTax(FrNotifier* ui, ReceiptPosition& p) {
  zuForm* f = Load("cortaly_dlg_tax_select.xml");
  if (f == nullptr) return;
  auto* menu = dynamic_cast<zuMenuBox*>(f->GetByName("tax"));
  if (menu == nullptr) {
    Drop(f);
    Box(ui, FR_BOX_ERROR, kError, KX_CP1251("НЕ НАЙДЕН ШАБЛОН \"tax\"\n\ncortaly_dlg_tax_select.xml"));
    p.taxGiven = 1;
    return;
  }
  SetText(f, "name", p.name);
  for (unsigned i = 0; i < Tax_Count(); ++i) {
    MENU_ITEM_EXT ext{};
    ext.text = const_cast<char*>(Tax_Table()[i].name);
    // The tag holds the tax number itself, so the choice does not depend on the order of rows.
    ext.tag = Tax_Table()[i].number;
    menu->AddItemExt(&ext, nullptr, 0);
  }
  menu->SetItemsBorder(1);
  menu->SetItemsTransparency(1);
  f->Reset();
  int st = Run(f);
  if (st == ZU_RESULT_OK)
    if (MENU_ITEM_EXT* ext = menu->GetSelectedExt()) p.taxNumber = (uint8_t)ext->tag;
  // Set after a cancel as well: the position then keeps the tax number it had, and Insert does not
  // ask a second time.
  p.taxGiven = 1;
  Drop(f);
}

// The marking-code dialog: 0 accepted, -1 cancelled.
bool g_scanOn = true;
// Set only while ScanMark runs, so that the key handler can reach the form.
zuForm* g_markForm = nullptr;
// Key 20 returns 100, which ScanMark takes as the switch between scanning and typing. A scanned
// code is put into the field and answered as OK, so it takes the same path as a typed one.
int ScanMarkKeys(zuEvent* e, intptr_t) {
  if (e != nullptr && e->keyCode == 20) {
    e->handled = 1;
    return 100;
  }
  if (g_scanOn && g_markForm != nullptr && Scanner_GetState() == 1) {
    SetText(g_markForm, "code", Scanner_GetBuffer());
    return ZU_RESULT_OK;
  }
  return 0;
}

int ScanMark(FrNotifier* ui, const ReceiptRecord& r, ReceiptPosition& p) {
  zuForm* f = Load("cortaly_dlg_scan_mark.xml");
  if (f == nullptr) return -1;
  SetText(f, "code", p.mark);
  SetText(f, "name", p.name);
  g_scanOn = true;
  g_markForm = f;
  int result = -1;
  for (;;) {
    if (g_scanOn) {
      // Codes scanned before the dialog opened or during an error box are dropped, so they cannot
      // be taken for this position's mark.
      Scanner_Clear();
      Scanner_Enable();
    }
    f->Reset();
    int st = Run(f, ScanMarkKeys);
    // The scanner is off whenever the dialog is not running, including while the boxes below are
    // shown.
    Scanner_Disable();
    if (st == ZU_RESULT_CANCEL || st < 0) break;
    if (st == 100) {
      // With scanning off the next round does not enable the scanner, and the code has to be
      // typed.
      g_scanOn = !g_scanOn;
      continue;
    }
    if (st != ZU_RESULT_OK) continue;
    std::string code = GetText(f, "code");
    // The whole receipt is passed along because a code may not be used for two of its positions.
    // Each refusal shows its reason and leaves the dialog open for another code.
    int rc = Seller_AcceptMark(r, p, code.c_str());
    if (rc == MARK_E_UNKNOWN) {
      Box(ui, FR_BOX_ERROR, kError, KX_CP1251("КОД НЕ РАСПОЗНАН!"));
    } else if (rc == MARK_E_USED) {
      Box(ui, FR_BOX_ERROR, kError, KX_CP1251("КОД УЖЕ ИСПОЛЬЗОВАН ДЛЯ ПОЗИЦИИ ЧЕКА!"));
    } else if (rc != 0) {
      Box(ui, FR_BOX_ERROR, kError, KX_CP1251("КОД МАРКИРОВКИ НЕ ПОМЕЩАЕТСЯ В РЕКВИЗИТ"));
    } else {
      result = 0;
      break;
    }
  }
  // Cleared before the form is dropped, so the key handler is not left with a pointer to it.
  g_markForm = nullptr;
  Drop(f);
  return result;
}

// Inserts p, asking the marking code and the tax where needed: the index,
// or -1 (its box shown).
int Insert(FrNotifier* ui, ReceiptRecord& r, ReceiptPosition& p) {
  // Each round can settle one question. A position without a mark and without a tax takes three
  // calls: two that ask and a third that inserts. The limit also ends the loop when the tax dialog
  // cannot be loaded and the same question comes back each time.
  for (int round = 0; round < 4; ++round) {
    const char* missing = nullptr;
    int rc = Seller_InsertPosition(r, p, S() ? (unsigned)S()->mandatoryaddposition : 0u, &missing);
    if (rc >= 0) return rc;
    switch (rc) {
      case POS_E_MANDATORY: {
        std::string t = std::string(KX_CP1251("ДЛЯ ТОВАРА НЕ УКАЗАНО ОДНО ИЗ ОБЯЗАТЕЛЬНЫХ ПОЛЕЙ\n\n")) +
                        (missing ? missing : "");
        Box(ui, FR_BOX_NOTICE, kAttention, t.c_str());
        return -1;
      }
      case POS_E_QUANTITY:
        Box(ui, FR_BOX_NOTICE, kAttention,
            KX_CP1251("ОШИБКА ОБРАБОТКИ КОЛ-ВА ТОВАРА\n\nВЫХОД ЗА ПРЕДЕЛЫ ДИАПАЗОНА"));
        return -1;
      case POS_E_FULL:
        Box(ui, FR_BOX_NOTICE, kAttention,
            KX_CP1251("НЕВОЗМОЖНО ДОБАВИТЬ ПОЗИЦИЮ:\nКОЛИЧЕСТВО ПОЗИЦИЙ В ЧЕКЕ ДОСТИГЛО МАКСИМУМА"));
        return -1;
      case POS_E_MARK:
        // Without an accepted code the position is not inserted.
        if (ScanMark(ui, r, p) != 0) return -1;
        break;
      case POS_E_TAX:
        ChooseTax(ui, p);
        break;
      default:
        return -1;
    }
  }
  return -1;
}

// Keys 1, 2 and 3 jump to the quantity, department and price fields. The second argument is used
// as the form pointer, so this handler works only where the form is passed to it.
int AddPositionKeys(zuEvent* e, intptr_t form) {
  if (e == nullptr) return 0;
  const char* to = e->keyCode == 1 ? "qty" : e->keyCode == 2 ? "dep" : e->keyCode == 3 ? "price" : nullptr;
  if (to == nullptr) return 0;
  Focus(reinterpret_cast<zuForm*>(form), to);
  e->handled = 1;
  return ZU_RESULT_REDRAW;
}

// Empty or non-numeric text gives 0, and a negative number becomes a very large unsigned one.
// DepOk refuses both.
unsigned ReadDep(zuForm* f) { return (unsigned)atoi(GetText(f, "dep").c_str()); }

// The range 1 to 40 also guarantees that the number fits the one-byte department field it is
// stored in afterwards.
bool DepOk(FrNotifier* ui, unsigned dep) {
  if (dep >= 1 && dep <= 40) return true;
  Box(ui, FR_BOX_NOTICE, kAttention,
      KX_CP1251("НЕПРАВИЛЬНЫЙ НОМЕР ОТДЕЛА\n\nВВЕДИТЕ ЗНАЧЕНИЕ ИЗ ДИАПАЗОНА ОТ 1 ДО 40"));
  return false;
}

// The single dialog over p (filled from goods, or empty for a free entry).
int SingleDialog(FrNotifier* ui, const char* title, ReceiptRecord& r, ReceiptPosition& p, unsigned* next) {
  zuForm* f = Load("cortaly_dlg_add_position.xml");
  if (f == nullptr) return -1;
  f->SetHeaderText(title);
  // A marked position is a single item, so its quantity field is hidden and the quantity is taken
  // as 1 below.
  Show(f, "s_ktn", p.marked != 0);
  Show(f, "b_qty", !p.marked);
  Show(f, "qty", !p.marked);
  // A fixed price counts only when there is one. Without it the price field stays open and has to
  // be filled.
  const bool fixed = p.fixedPrice && p.price[0];
  Show(f, "price", !fixed);
  Show(f, "s_price", fixed);
  // A non-zero goods type or a quantity such as "0.5" makes the position fractional, with three
  // decimal places. Anything else is entered in whole units.
  if (p.goodsType != 0 || strchr(p.quantity, '.')) {
    p.goodsType = 1;
    SetRadix(f, "qty", 3);
  } else {
    SetRadix(f, "qty", 0);
  }
  // The same number of places must be used when the quantity is put into the field and when it is
  // read back, otherwise the value would shift.
  const unsigned qtyRadix = Radix(f, "qty");
  int result = -1;
  for (;;) {
    f->Reset();
    SetText(f, "qty", Input_ValueFromDecimal(p.quantity[0] ? p.quantity : "1", qtyRadix).c_str());
    char dep[8];
    // The field offers department 1 when the position has none or one out of range.
    snprintf(dep, sizeof dep, "%u", p.depNumber >= 1 && p.depNumber <= 40 ? p.depNumber : 1u);
    SetText(f, "dep", dep);
    // The first name that is not empty is used: that of the position, the one from the shift
    // settings, or the built-in word.
    const char* name = p.name[0] ? p.name : (S() && S()->goodname[0] ? S()->goodname : KX_CP1251("Товар"));
    SetText(f, "name", name);
    if (p.price[0]) {
      SetText(f, "price", Input_ValueFromDecimal(p.price, 2).c_str());
      SetText(f, "s_price", p.price);
    } else {
      SetText(f, "price", "");
      Focus(f, "price");
    }
    if (Run(f, AddPositionKeys) != ZU_RESULT_OK) break;
    std::string qty = p.marked ? std::string("1") : Input_DecimalFromValue(GetText(f, "qty").c_str(), qtyRadix);
    std::string price = fixed ? std::string(p.price) : Input_DecimalFromValue(GetText(f, "price").c_str(), 2);
    // An empty or zero quantity is taken as 1 without a message, while a zero price is refused
    // unless the settings allow it.
    if (qty.empty() || Dec_IsZero(qty.c_str())) qty = "1";
    if (Dec_IsZero(price.c_str()) && !(S() && S()->enazeroprice)) {
      Box(ui, FR_BOX_NOTICE, kAttention, KX_CP1251("ВВЕДЕННАЯ ЦЕНА НЕ МОЖЕТ БЫТЬ НУЛЕВОЙ\n\nВВЕДИТЕ ЦЕНУ ЕЩЕ РАЗ"));
      continue;
    }
    unsigned d = ReadDep(f);
    if (!DepOk(ui, d)) continue;
    // The stored name belongs to the old department, so it is dropped when the number changes.
    if (d != p.depNumber) {
      p.depNumber = (uint8_t)d;
      p.depName[0] = 0;
    }
    if (price.size() >= sizeof p.price || qty.size() >= sizeof p.quantity) {
      Box(ui, FR_BOX_NOTICE, kAttention, KX_CP1251("ОШИБКА ОБРАБОТКИ КОЛ-ВА ТОВАРА\n\nВЫХОД ЗА ПРЕДЕЛЫ ДИАПАЗОНА"));
      continue;
    }
    // Quantity, price and name reach p only after the checks above. A refused entry therefore
    // shows the dialog again with the earlier values, while one refused by Insert comes back as it
    // was typed.
    RECEIPT_SET(p.quantity, qty.c_str());
    RECEIPT_SET(p.price, price.c_str());
    std::string typed = GetText(f, "name");
    RECEIPT_SET(p.name, typed.empty() ? name : typed.c_str());
    Seller_CleanValue(p.name);
    int at = Insert(ui, r, p);
    if (at < 0) continue;
    // Tells the caller to open the dialog for a further position. It is set only after a
    // successful insert.
    if (S() && S()->autoaddposition) *next = 1;
    result = at;
    break;
  }
  Drop(f);
  return result;
}

// A set of goods from the list.
int SetDialog(FrNotifier* ui, const char* title, ReceiptRecord& r, mxml_node_t* set, ReceiptPosition& base,
              unsigned* next) {
  std::vector<mxml_node_t*> items;
  // Only direct "item" children count; text nodes and other elements of the set are passed over.
  for (mxml_node_t* c = mxmlGetFirstChild(set); c != nullptr; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT && strcmp(mxmlGetElement(c), "item") == 0) items.push_back(c);
  if (items.empty()) {
    Box(ui, FR_BOX_ERROR, kError, KX_CP1251("ВЫБРАННЫЙ НАБОР НЕ СОДЕРЖИТ ТОВАРА"));
    return -1;
  }
  // The whole set must fit, and this is checked before anything is asked. With 60 positions in the
  // receipt a set of three still fits and a set of four is refused.
  if (r.count + items.size() > 63) {
    Box(ui, FR_BOX_NOTICE, kAttention,
        KX_CP1251("НЕВОЗМОЖНО ДОБАВИТЬ НАБОР:\nКОЛИЧЕСТВО ПОЗИЦИЙ В ЧЕКЕ ДОСТИГЛО МАКСИМУМА"));
    return -1;
  }
  zuForm* f = Load("cortaly_dlg_add_pos_set.xml");
  if (f == nullptr) return -1;
  f->SetHeaderText(title);
  const char* unit = mxmlElementGetAttr(set, "qtyunit");
  unsigned fraction = 0;
  // The step of the set decides the decimal places of the quantity: "0.25" gives 2, while "5" or
  // no step gives 0.
  if (unit && strchr(unit, '.')) fraction = (unsigned)strlen(strchr(unit, '.') + 1);
  SetRadix(f, "qty", fraction);
  std::string list;
  char total[40] = "0";
  for (mxml_node_t* it : items) {
    GoodsEntry e;
    Goods_ToPosition(ui, it, &e, 0);
    // An item without a quantity, or with zero, is listed and priced as one piece.
    const char* q = e.qty[0] && !Dec_IsZero(e.qty) ? e.qty : "1";
    list += std::string(e.price) + " " + q + " " + e.name + "\n";
    char prod[40];
    // The total is the price of one set: it is worked out once and does not follow the quantity
    // typed. An item whose product cannot be computed is left out of it.
    if (Dec_Mul(e.price, q, prod, sizeof prod) >= 0) Dec_Add(total, prod, total, sizeof total);
  }
  Dec_SetScale(total, sizeof total, 2);
  SetText(f, "name", list.c_str());
  SetText(f, "price", total);
  int result = -1;
  for (;;) {
    f->Reset();
    SetText(f, "qty", Input_ValueFromDecimal(base.quantity[0] ? base.quantity : "1", fraction).c_str());
    char dep[8];
    snprintf(dep, sizeof dep, "%u", base.depNumber >= 1 && base.depNumber <= 40 ? base.depNumber : 1u);
    SetText(f, "dep", dep);
    if (Run(f) != ZU_RESULT_OK) break;
    std::string qty = Input_DecimalFromValue(GetText(f, "qty").c_str(), fraction);
    if (qty.empty() || Dec_IsZero(qty.c_str())) qty = "1";
    if (unit) {
      char mod[40];
      // The quantity must be a multiple of the step: with a step of 0.5, 1.5 leaves no remainder
      // and passes, while 1.3 leaves 0.3 and is refused. A remainder that cannot be computed is
      // refused too.
      if (Dec_Mod(qty.c_str(), unit, mod, sizeof mod) < 0 || !Dec_IsZero(mod)) {
        std::string t = std::string(KX_CP1251("КОЛИЧЕСТВО ДОЛЖНО БЫТЬ КРАТНО ")) + unit +
                        KX_CP1251("\n\nВВЕДИТЕ КОРРЕКТНОЕ КОЛИЧЕСТВО");
        Box(ui, FR_BOX_NOTICE, kAttention, t.c_str());
        continue;
      }
    }
    unsigned d = ReadDep(f);
    if (!DepOk(ui, d)) continue;
    if (d != base.depNumber) {
      base.depNumber = (uint8_t)d;
      base.depName[0] = 0;
    }
    // Every item goes in, or none does.
    ReceiptRecord* saved = new ReceiptRecord(r);
    int last = 0;
    for (mxml_node_t* it : items) {
      GoodsEntry e;
      Goods_ToPosition(ui, it, &e, 0);
      ReceiptPosition p;
      FromGoods(e, p);
      char q[8];
      // The item's quantity is worked out from its own one and the number of sets. A result that
      // cannot be formed ends the whole set, not just this item.
      if (Seller_SetItemQuantity(e.qty, qty.c_str(), p.goodsType ? 3 : fraction, q) != 0) {
        Box(ui, FR_BOX_NOTICE, kAttention,
            KX_CP1251("ОШИБКА ОБРАБОТКИ КОЛ-ВА ТОВАРА\n\nВЫХОД ЗА ПРЕДЕЛЫ ДИАПАЗОНА"));
        last = -1;
        break;
      }
      RECEIPT_SET(p.quantity, q);
      if (strchr(q, '.')) p.goodsType = 1;
      // The item's own department wins, and the one from the dialog only fills a gap. The tax
      // below follows the same rule, and if neither gives one, Insert asks for it.
      if (p.depNumber == 0) {
        p.depNumber = base.depNumber;
        RECEIPT_SET(p.depName, base.depName);
      }
      if (!p.taxGiven && base.taxGiven) {
        p.taxNumber = base.taxNumber;
        p.taxGiven = 1;
      }
      // May open the mark or tax dialog for this item. Cancelling the mark dialog makes it fail,
      // which takes back the items already added.
      last = Insert(ui, r, p);
      if (last < 0) break;
    }
    if (last < 0) {
      // Puts the receipt back as it was before the first item. The dialog is not shown again, and
      // the caller gets -1.
      r = *saved;
      delete saved;
      break;
    }
    delete saved;
    if (S() && S()->autoaddposition) *next = 1;
    // The index of the last item inserted stands for the whole set.
    result = last;
    break;
  }
  Drop(f);
  return result;
}

// A calculation object (0) or method (1) from calcobject.xml or
// calcmethod.xml: the value chosen, 255 cancelled, the shift default when
// the file is missing.
unsigned ChooseCalcAttr(FrNotifier* ui, int method) {
  const char* file = method ? "calcmethod.xml" : "calcobject.xml";
  // The shift settings come first; the fixed numbers apply only when there are no settings at all.
  unsigned def = S() ? (method ? S()->goodcalcmethod : S()->goodcalcobject) : (method ? 4u : 1u);
  std::string path = kkt::path((std::string("/home/user0/cortalyfn//data/") + file).c_str());
  FILE* fp = fopen(path.c_str(), "r");
  if (fp == nullptr) return def;
  mxml_node_t* doc = mxmlLoadFile(nullptr, fp, MXML_OPAQUE_CALLBACK);
  fclose(fp);
  mxml_node_t* root =
      doc ? mxmlFindElement(doc, doc, method ? "calcmethod" : "calcobject", nullptr, nullptr, MXML_DESCEND_FIRST)
          : nullptr;
  // A file that exists but cannot be read counts as a cancel, while a missing one quietly gives
  // the default.
  if (root == nullptr) {
    Box(ui, FR_BOX_ERROR, kError, (std::string(KX_CP1251("ОШИБКА ЧТЕНИЯ ФАЙЛА ")) + file).c_str());
    if (doc) mxmlDelete(doc);
    return 255;
  }
  std::vector<std::string> items;
  std::vector<unsigned> values;
  for (mxml_node_t* it = mxmlFindElement(root, root, "item", nullptr, nullptr, MXML_DESCEND_FIRST); it;
       it = mxmlFindElement(it, root, "item", nullptr, nullptr, MXML_NO_DESCEND)) {
    const char* n = mxmlElementGetAttr(it, "name");
    const char* v = mxmlElementGetAttr(it, "value");
    // An entry without a name is left out of both lists, so that a row of the menu and its value
    // keep the same index.
    if (!n || !n[0]) continue;
    char cp[512];
    // The XML text is UTF-8 and the menus work in CP1251.
    zuext_Utf8toWin1251(n, cp, sizeof cp);
    items.push_back(cp);
    values.push_back(v ? (unsigned)atoi(v) : 0u);
  }
  const char* ml = mxmlElementGetAttr(root, "maxlines");
  mxmlDelete(doc);
  if (items.empty()) return 255;
  int c = Menu(method ? KX_CP1251("СПОСОБ РАСЧЁТА") : KX_CP1251("ПРЕДМЕТ РАСЧЁТА"), items, ml ? (unsigned)atoi(ml) : 1);
  return c < 0 ? 255u : values[(size_t)c] & 0xFF;
}

// An agent from agent.xml for the registration's agent flags: the kind
// chosen (its tag text appended), 0 when nothing was chosen or the file is
// missing.
unsigned ChooseAgent(FrNotifier* ui, unsigned flags, ReceiptPosition& p) {
  std::string path = kkt::path("/home/user0/cortalyfn//data/agent.xml");
  FILE* fp = fopen(path.c_str(), "r");
  if (fp == nullptr) return 0;
  mxml_node_t* doc = mxmlLoadFile(nullptr, fp, MXML_OPAQUE_CALLBACK);
  fclose(fp);
  mxml_node_t* root = doc ? mxmlFindElement(doc, doc, "agent", nullptr, nullptr, MXML_DESCEND_FIRST) : nullptr;
  if (root == nullptr) {
    Box(ui, FR_BOX_ERROR, kError, KX_CP1251("ОШИБКА ЧТЕНИЯ ФАЙЛА agent.xml"));
    if (doc) mxmlDelete(doc);
    return 0;
  }
  std::vector<std::string> items;
  std::vector<mxml_node_t*> nodes;
  for (mxml_node_t* it = mxmlFindElement(root, root, "item", nullptr, nullptr, MXML_DESCEND_FIRST); it;
       it = mxmlFindElement(it, root, "item", nullptr, nullptr, MXML_NO_DESCEND)) {
    const char* n = mxmlElementGetAttr(it, "name");
    const char* t = mxmlElementGetAttr(it, "type");
    unsigned type = t ? (unsigned)atoi(t) : 0;
    // An entry of type 0, or with no type, is offered regardless of the flags. Others must share a
    // bit with them: flags 5 admit type 4 but not type 2.
    if (!n || !n[0] || (type != 0 && (type & flags) == 0)) continue;
    char cp[512];
    zuext_Utf8toWin1251(n, cp, sizeof cp);
    items.push_back(cp);
    nodes.push_back(it);
  }
  const char* ml = mxmlElementGetAttr(root, "maxlines");
  unsigned kind = 0;
  int c = items.empty() ? -1 : Menu(KX_CP1251("ВЫБОР АГЕНТА"), items, ml ? (unsigned)atoi(ml) : 1);
  if (c >= 0) {
    const char* t = mxmlElementGetAttr(nodes[(size_t)c], "type");
    kind = (t ? (unsigned)atoi(t) : 0) & 0xFF;
    const char* tag = mxmlElementGetAttr(nodes[(size_t)c], "tag");
    if (tag && tag[0]) {
      char cp[1024];
      zuext_Utf8toWin1251(tag, cp, sizeof cp);
      Seller_CleanValue(cp);
      // Added to the tag text already there with a "|" between them: "A" and "B" give "A|B". If
      // the result would not fit the field, the old text stays.
      std::string t2 = p.tagText;
      if (!t2.empty()) t2 += "|";
      t2 += cp;
      if (t2.size() < sizeof p.tagText) RECEIPT_SET(p.tagText, t2.c_str());
    }
  }
  // Freed only here, because the chosen node and its attributes belong to the document.
  mxmlDelete(doc);
  return kind;
}

}  // namespace

namespace salesui {

// Collects everything a position needs and then opens the dialog for a single item or a set.
// Questions are asked only for what the goods entry left open. Returns the index of the position
// inserted last, or -1 with nothing added.
int AddPosition(FrNotifier* ui, const char* title, ReceiptRecord& r, unsigned* next) {
  *next = 0;
  ReceiptPosition p;
  memset(&p, 0, sizeof p);
  // For a free entry these values mean "not chosen": -1 leads to the agent question, and 255 to
  // those about the calculation object and method.
  p.agent = -1;
  p.calcMethod = 255;
  p.calcObject = 255;
  mxml_node_t* set = nullptr;
  // Without a usable goods list this part is skipped and the seller enters a free position.
  if (Goods_Check(ui)) {
    // The level menus, the code search and the payment kinds of the seller's
    // goods screens.
    mxml_node_t* el = Goods_Menu(ui, Seller_GoodsScreens(), S() ? S()->goodlistsearch : 0, Seller_ChoosePaymentKind, nullptr);
    if (el == nullptr) return -1;
    GoodsEntry e;
    if (Goods_ToPosition(ui, el, &e, 0) != 1 || e.unsellable) return -1;
    FromGoods(e, p);
    // For a set, p holds the attributes of the set itself and serves as the base for its items.
    // The node belongs to the goods list and is not freed here.
    if (strcmp(mxmlGetElement(el), "set") == 0) set = el;
  }
  if (p.depNumber < 1 || p.depNumber > 40) {
    GoodsEntry d;
    memset(&d, 0, sizeof d);
    // Leaving the department menu is not an error: the position goes on without one, and the
    // dialog then offers department 1.
    if (Dep_Check(nullptr) && Dep_Menu(ui, Seller_GoodsScreens(), &d) == 1) {
      p.depNumber = d.depnum;
      RECEIPT_SET(p.depName, d.depname);
      // The tax of a department applies only when the goods entry gave none.
      if (d.taxgiven && !p.taxGiven) {
        p.taxNumber = d.tax;
        p.taxGiven = 1;
      }
    }
  }
  const unsigned agentFlags = FR_GetAgentFlags();
  if (agentFlags != 0 && p.agent < 0) {
    unsigned kind = ChooseAgent(ui, agentFlags, p);
    // With 0, no agent chosen, the field keeps -1 and the position is added without one.
    if (kind != 0) p.agent = (int32_t)kind;
  }
  // Values 1 to 127 are taken as given; 0 and everything from 128 up lead to the question.
  if (p.calcObject == 0 || p.calcObject >= 128) {
    unsigned v = ChooseCalcAttr(ui, 0);
    // The cancel value 255 has this bit set, and cancelling drops the whole position. A value of
    // 128 or more from the file would count as a cancel too, so usable ones stay below that.
    if (v & 0x80) return -1;
    p.calcObject = (uint8_t)v;
  }
  if (p.calcMethod == 0 || p.calcMethod >= 128) {
    unsigned v = ChooseCalcAttr(ui, 1);
    if (v & 0x80) return -1;
    p.calcMethod = (uint8_t)v;
  }
  // Of p, a set uses the quantity as the starting value, and the department and tax as fallbacks
  // for its items.
  if (set != nullptr) return SetDialog(ui, title, r, set, p, next);
  return SingleDialog(ui, title, r, p, next);
}

}  // namespace salesui
