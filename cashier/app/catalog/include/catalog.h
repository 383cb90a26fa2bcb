// Goods and departments lists kept in the data folder: goodlist.xml and
// deplist.xml (UTF-8), reloaded when the file on disk is newer; searches by
// barcode, premark and code; the payment-document QR made into a one-item
// goods entry by the templates of qrbill.xml; sold premarked items removed
// (the list then saved atomically).
//
// The screens (level menus, the code search form) sit on these calls: an
// element found here is copied into a sale position with Goods_ToPosition.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mxml.h>

class FrNotifier;

#define GOODS_FILE "/home/user0/cortalyfn//data/goodlist.xml"
#define DEP_FILE "/home/user0/cortalyfn//data/deplist.xml"
#define QRBILL_FILE "/home/user0/cortalyfn//data/qrbill.xml"

// What a goods or department entry gives a sale position (CP1251 texts).
struct GoodsEntry {
  char name[129];
  char price[13];
  char ed[4];
  char code[21];
  char comment[46];
  char ext[40];
  uint8_t type;
  char qty[8];
  char barcode[46];
  char tag[257];
  uint8_t calcmethod;  // 255: not given
  uint8_t calcobject;  // 255: not given
  int32_t agent;       // -1: none
  uint8_t nodisc;
  uint8_t mark;
  char premark[2335];
  uint8_t fixprice;
  uint8_t tax;
  uint8_t taxgiven;
  uint8_t depnum;
  char depname[21];
  // 1 when the entry must not be sold (a price longer than 12 characters).
  uint8_t unsellable;
};

int Goods_Load(void);
int Dep_Load(void);
void Goods_Free(void);
void Dep_Free(void);
int Dep_IsLoaded(void);
mxml_node_t* Goods_GetList(void);
mxml_node_t* Dep_GetList(void);
// Freshness check: a newer file is reloaded ("СПИСОК ТОВАРОВ БЫЛ ОБНОВЛЕН"
// with a UI); 1 when a list is in memory.
int Goods_Check(FrNotifier* ui);
int Dep_Check(FrNotifier* ui);

// Copies an "item" or "set" into e (cleared first); 1, or 0 with e unchanged
// for any other element.  dep_only: only tax, taxid, depnum and depname.  A
// price longer than 12 characters marks the entry unsellable (a box with ui).
int Goods_ToPosition(FrNotifier* ui, mxml_node_t* el, GoodsEntry* e, int dep_only);

mxml_node_t* Goods_FindByBarcode(mxml_node_t* level, const char* code);
mxml_node_t* Goods_FindByPremark(mxml_node_t* level, const char* code);
// Calls fn for every item or set with a code starting with prefix (CP1251),
// in document order; text is "code name" (CP1251).  The number of calls.
int Goods_ForEachCode(const char* prefix, void (*fn)(mxml_node_t* el, const char* text, void* ctx), void* ctx);
// The entry text (name attribute or child, CP1251) of a level or entry.
int Goods_EntryText(mxml_node_t* el, char* dst, size_t size);

int Barcode_Match(const char* scanned, const char* stored);
char Ean_CheckDigit(const char* digits, size_t len);
int QrBill_GetField(const char* text, const char* key, char sep, char* buf, size_t limit);

// Picks a payment kind from the template names (CP1251); index or -1.
typedef int (*QrBillChooser)(const char* const* names, int count, void* ctx);
// A payment-document QR text to the "item" of a new one-item tree (kept until
// the next one), or null.  The fields are hostile: Sum must be digits,
// PersAcc, Purpose and the ext value lose control bytes and are refused with
// '|', '<' or '>'.
mxml_node_t* QrBill_MakeItem(FrNotifier* ui, const char* text, QrBillChooser choose, void* ctx);
// A scanned code: a payment QR ("ST0001...", longer than 16) or a barcode.
mxml_node_t* Goods_LookupScanned(FrNotifier* ui, const char* code, QrBillChooser choose, void* ctx);

// Deletes the items whose premark equals one of the codes (sold), and saves
// the list atomically when one went; the number deleted, or a negative
// failure of the save (the old file kept).
int Goods_RemoveSoldPremarked(const char* const* codes, int count);
