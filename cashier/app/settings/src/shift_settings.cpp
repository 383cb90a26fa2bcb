// ShiftSettings from the settings tree, the payment-menu and tax tables, and
// the printer and fiscal parameters sent to the register.
#include "shift_settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "KxCommand.h"
#include "KxService.h"
#include "command_port.h"
#include "field_check.h"
#include "money.h"
#include "pay_tables.h"
#include "settings.h"
#include "xmltext.h"
#include "zuext_util.h"

namespace {

// Turns the settings tree into one record and two tables, and carries printer and register
// parameters from it to a CommandPort. Loading resets g_shift to defaults and then overwrites only
// what the XML gives, so an absent key keeps its default. Callers get a pointer to g_shift itself,
// with no lock, so a change made through it is seen by all who hold it. Register parameters are
// read first, merged with those of the XML and written back. The tree must be loaded beforehand;
// without it the load and both send functions return -1.
ShiftSettings g_shift;

bool is_element(mxml_node_t* n, const char* name) {
  const char* e = mxmlGetType(n) == MXML_ELEMENT ? mxmlGetElement(n) : nullptr;
  return e && strcmp(e, name) == 0;
}

// Tells the two forms of payment apart in load_totaldialog. Blanks and line breaks between tags
// are text nodes and do not count.
bool has_element_children(mxml_node_t* n) {
  for (mxml_node_t* c = mxmlGetFirstChild(n); c; c = mxmlGetNextSibling(c))
    if (mxmlGetType(c) == MXML_ELEMENT) return true;
  return false;
}

mxml_node_t* child(mxml_node_t* n, const char* name) { return n ? mxml_GetByPath(n, name) : nullptr; }

// strtol base 10 of an attribute, when present.
void read_long(mxml_node_t* n, const char* key, int* out) {
  const char* v = mxmlElementGetAttr(n, key);
  // Text that does not start with a decimal number gives 0: "x1A" is 0 here, but 26 through
  // read_uint.
  if (v) *out = (int)strtol(v, nullptr, 10);
}
// zuext_StrToUint of an attribute, when present.
void read_uint(mxml_node_t* n, const char* key, int* out) {
  const char* v = mxmlElementGetAttr(n, key);
  if (v) *out = (int)zuext_StrToUint(v);
}
void read_u8(mxml_node_t* n, const char* key, uint8_t* out) {
  const char* v = mxmlElementGetAttr(n, key);
  // Only the low byte is kept: 260 is stored as 4.
  if (v) *out = (uint8_t)zuext_StrToUint(v);
}
void read_text(mxml_node_t* n, const char* key, char* dst, size_t size) {
  const char* v = mxmlElementGetAttr(n, key);
  if (v) Xml_TextCp1251(v, dst, size);
}

void read_settings(mxml_node_t* n, ShiftSettings* s) {
  read_long(n, "autoaddposition", &s->autoaddposition);
  read_long(n, "retaddpositiondisable", &s->retaddpositiondisable);
  read_long(n, "universalfiscaldoc", &s->universalfiscaldoc);
  read_long(n, "useshiftnumber", &s->useshiftnumber);
  read_uint(n, "flagcardtotal", &s->flagcardtotal);
  read_long(n, "notinputname", &s->notinputname);
  read_long(n, "enainputnameonclose", &s->enainputnameonclose);
  read_long(n, "enainputclientaddr", &s->enainputclientaddr);
  // Starts from the current value, so an absent key passes the range check and changes nothing; 60
  // is ignored, while 0 and 50 are taken.
  int low = s->lowchargelevel;
  read_long(n, "lowchargelevel", &low);
  if (low >= 0 && low <= 50) s->lowchargelevel = low;
  read_uint(n, "bankcopies", &s->bankcopies);
  read_uint(n, "bankrefuseprint", &s->bankrefuseprint);
  read_uint(n, "banknopickdoc", &s->banknopickdoc);
  read_uint(n, "mandatoryaddposition", &s->mandatoryaddposition);
  read_uint(n, "placeofchangedialog", &s->placeofchangedialog);
  read_long(n, "usereporttax", &s->usereporttax);
  read_uint(n, "sendboth1008", &s->sendboth1008);
  read_uint(n, "taxmode", &s->taxmode);
  read_uint(n, "usebarscan", &s->usebarscan);
  read_uint(n, "validatename", &s->validatename);
  read_uint(n, "validateinn", &s->validateinn);
  read_uint(n, "hidefrcommands", &s->hidefrcommands);
  read_text(n, "goodname", s->goodname, sizeof s->goodname);
  read_text(n, "clientphoneprefix", s->clientphoneprefix, sizeof s->clientphoneprefix);
  read_text(n, "clientemailprefix", s->clientemailprefix, sizeof s->clientemailprefix);
  read_u8(n, "goodcalcmethod", &s->goodcalcmethod);
  read_u8(n, "goodcalcobject", &s->goodcalcobject);
  read_uint(n, "enadiscount", &s->enadiscount);
  read_uint(n, "enazeroprice", &s->enazeroprice);
  const char* md = mxmlElementGetAttr(n, "maxdiscount");
  if (md) {
    char buf[sizeof s->maxdiscount];
    // At most five characters are taken before the value is brought to two places: "12.345"
    // becomes "12.34". The work is done in a copy, so text that Dec_SetScale turns down leaves the
    // former limit.
    snprintf(buf, sizeof buf, "%.5s", md);
    if (Dec_SetScale(buf, sizeof buf, 2) == 0) memcpy(s->maxdiscount, buf, sizeof buf);
  }
  read_long(n, "clientaskcontacts", &s->clientaskcontacts);
  read_long(n, "clientaskname", &s->clientaskname);
  read_long(n, "clientaskinn", &s->clientaskinn);
  int nps = 0;
  read_uint(n, "notprintshiftclose", &nps);
  // The attribute is looked up again because nps is 0 both for an absent key and for "0"; any
  // other number is stored as 1.
  if (mxmlElementGetAttr(n, "notprintshiftclose")) s->notprintshiftclose = nps ? 1 : 0;
  read_u8(n, "goodfixprice", &s->goodfixprice);
  int ecc = s->enachequecomment;
  read_long(n, "enachequecomment", &ecc);
  s->enachequecomment = (uint8_t)ecc;
}

// Number of an element text, base 10.
bool text_number(mxml_node_t* n, int* out) {
  const char* t = Xml_ElementText(n);
  // The output stays as it was when there is no text, which is why load_totaldialog sets its
  // numbers to 0 first; the result tells a missing number from a written 0.
  if (!n || !t) return false;
  *out = (int)strtol(t, nullptr, 10);
  return true;
}

void load_totaldialog(mxml_node_t* td) {
  // Clears the menu for each section, so with two totaldialog elements the last one stands.
  PayMenu_Clear();
  for (mxml_node_t* c = mxmlGetFirstChild(td); c; c = mxmlGetNextSibling(c)) {
    if (is_element(c, "payment")) {
      char name[256] = "";
      // With child elements, both numbers given are enough, even with no name. Otherwise the type
      // must be 0 and a name present: name "A" with fiscalindex 3 is added as (3, 0, "A"), while
      // type 2 without an index is dropped.
      if (has_element_children(c)) {
        int index = 0, type = 0;
        bool hi = text_number(child(c, "fiscalindex"), &index);
        bool ht = text_number(child(c, "typeofpayment"), &type);
        Xml_GetTextCp1251(child(c, "name"), name, sizeof name);
        if ((hi && ht) || (type == 0 && name[0])) PayMenu_Add((unsigned)index, (unsigned)type, name);
      } else {
        Xml_GetAttrCp1251(c, "name", name, sizeof name);
        if (name[0]) PayMenu_Add(0, 0, name);
      }
    } else if (is_element(c, "item")) {
      const char* type = mxmlElementGetAttr(c, "typeofpayment");
      // Two spellings are accepted, typeofpayment before mode and fiscalindex before index. An
      // index is enough to add an item; a type without an index is dropped, and an item with
      // neither is added as (0, 0, name).
      if (!type) type = mxmlElementGetAttr(c, "mode");
      const char* index = mxmlElementGetAttr(c, "fiscalindex");
      if (!index) index = mxmlElementGetAttr(c, "index");
      char name[256] = "";
      Xml_GetAttrCp1251(c, "name", name, sizeof name);
      if (index)
        PayMenu_Add(zuext_StrToUint(index), type ? zuext_StrToUint(type) : 0, name);
      else if (!type)
        PayMenu_Add(0, 0, name);
    } else if (is_element(c, "fontindex")) {
      int f = 0;
      if (text_number(c, &f)) PayMenu_SetFontIndex(f);
    }
  }
}

// 1 when the section exists and is not disabled.
int report_enabled(const char* path) {
  mxml_node_t* n = Settings_GetNode(path);
  if (!n) return 0;
  const char* d = mxmlElementGetAttr(n, "disable");
  // A missing attribute and "0" both count as enabled.
  return !d || zuext_StrToUint(d) == 0 ? 1 : 0;
}

}  // namespace

void ShiftSettings_SetDefaults(ShiftSettings* s) {
  if (!s) return;
  memset(s, 0, sizeof *s);
  s->useshiftnumber = 1;
  s->goodcalcmethod = 4;
  s->goodcalcobject = 1;
  strcpy(s->maxdiscount, "99.99");
  s->clientaskcontacts = 1;
  s->flag1 = 1;
}

ShiftSettings* Shift_GetSettings(void) { return &g_shift; }
int Settings_GetUseBarScan(void) { return g_shift.usebarscan; }
void Settings_SetUseBarScan(int value) { g_shift.usebarscan = value; }

int Shift_LoadTaxItems(CommandPort* port, mxml_node_t* taxdialog) {
  if (!taxdialog) return -1;
  Tax_Clear();
  for (mxml_node_t* c = mxmlGetFirstChild(taxdialog); c; c = mxmlGetNextSibling(c)) {
    if (!is_element(c, "tax")) continue;
    const char* index = mxmlElementGetAttr(c, "index");
    if (!index) continue;
    char name[256] = "", id[32] = "";
    Xml_GetAttrCp1251(c, "name", name, sizeof name);
    Xml_GetAttrCp1251(c, "id", id, sizeof id);
    Tax_Add(port, zuext_StrToUint(index) & 0xFF, name, id);
  }
  return 0;
}

int Shift_LoadSettings(CommandPort* port) {
  // Comes before the tree check, so after a -1 the record holds the defaults and not values of an
  // earlier load.
  ShiftSettings_SetDefaults(&g_shift);
  if (!Settings_GetRoot()) return -1;
  mxml_node_t* shift = Settings_GetNode("cortalyfn/shift");
  // Sections are taken in file order. A second settings element overrides key by key, while a
  // second totaldialog or taxdialog replaces the whole table.
  for (mxml_node_t* c = mxmlGetFirstChild(shift); c; c = mxmlGetNextSibling(c)) {
    if (is_element(c, "settings")) {
      read_settings(c, &g_shift);
    } else if (is_element(c, "totaldialog")) {
      load_totaldialog(c);
    } else if (is_element(c, "taxdialog")) {
      Shift_LoadTaxItems(port, c);
    } else if (is_element(c, "ofd")) {
      read_long(c, "mode", &g_shift.ofdmode);
      read_long(c, "cardstop", &g_shift.cardstop);
    } else if (is_element(c, "goodlist")) {
      const char* m = mxmlElementGetAttr(c, "mode");
      g_shift.goodlistsearch = m && strcmp(m, "search") == 0 ? 1 : 0;
    }
  }
  g_shift.xmlreport = report_enabled("cortalyfn/logxml");
  read_uint(Settings_GetNode("cortalyfn/logxml"), "mustupload", &g_shift.xmlreportmustupload);
  g_shift.textreport = report_enabled("cortalyfn/log");
  read_uint(Settings_GetNode("cortalyfn/log"), "mustupload", &g_shift.textreportmustupload);
  return 0;
}

int Settings_ApplyPrinterParams(CommandPort* port) {
  if (!Settings_GetRoot()) return -1;
  mxml_node_t* p = Settings_GetNode("cortalyfn/printer");
  if (!p) return 0;
  const char* lf = mxmlElementGetAttr(p, "linefeed");
  const char* qr = mxmlElementGetAttr(p, "qrpixelwidth");
  const char* fm = mxmlElementGetAttr(p, "notusefiscalmark");
  // Checked before the port, so with nothing to send a null port still gives 0.
  if (!lf && !qr && !fm) return 0;
  if (!port) return CommandPort_Unbound("Settings_ApplyPrinterParams");
  KX_PRN_PARAM param;
  // Zeroes the bytes that have no attribute. One attribute is enough to send the record, and it
  // carries all three values.
  memset(&param, 0, sizeof param);
  param.linefeed = (uint8_t)zuext_StrToUint(lf);
  param.qrpixelwidth = (uint8_t)zuext_StrToUint(qr);
  param.notusefiscalmark = (uint8_t)zuext_StrToUint(fm);
  return port->PrintParam(param, 1000);
}

namespace {

const unsigned kSyncTimeout = 5000;

void sync_params(CommandPort* port, mxml_node_t* params) {
  KxCommand get;
  if (get.CmdGetParams() <= 0) {
    port->Notify("ОШИБКА", "Ошибка подготовки команды GetParams", 1);
    return;
  }
  // Words not given in the XML are sent back as read, so without a good read nothing is written.
  if (port->Run(get, kSyncTimeout, true) != 0) return;
  unsigned w1 = (unsigned)get.GetFieldHexW(5) & 0xFFFF;
  unsigned w2 = (unsigned)get.GetFieldHexW(6) & 0xFFFF;
  unsigned w3 = (unsigned)get.GetFieldHexW(7) & 0xFFFF;
  const char* p1 = mxmlElementGetAttr(params, "param1");
  const char* p2 = mxmlElementGetAttr(params, "param2");
  const char* lf = mxmlElementGetAttr(params, "linefeed");
  const char* p4 = mxmlElementGetAttr(params, "param4");
  // Each given value replaces the register's word, cut to 16 bits: with only param2 "x0102", w2
  // becomes 0x0102 while w1 and w3 stay.
  if (p1) w1 = zuext_StrToUint(p1) & 0xFFFF;
  if (p2) w2 = zuext_StrToUint(p2) & 0xFFFF;
  if (lf) w3 = zuext_StrToUint(lf) & 0xFFFF;
  KxCommand set;
  int built;
  // The fourth word needs a build above 238. At 238, an element with only param4 goes the shorter
  // way and writes the three words back as read; with none of the four attributes, nothing is
  // written.
  if (p4 && port->FirmwareBuild() > 238)
    built = set.CmdSetParamsEx(4, (int)w1, (int)w2, (int)w3, (int)(zuext_StrToUint(p4) & 0xFFFF));
  else if (p4 || p1 || p2 || lf)
    built = set.CmdSetParams((unsigned short)w1, (unsigned short)w2, (unsigned short)w3);
  else
    return;
  if (built <= 0) {
    port->Notify("ОШИБКА", "Ошибка подготовки команды GetParams", 1);
    return;
  }
  port->Run(set, kSyncTimeout, true);
  KxCommand again;
  if (again.CmdGetParams() > 0) port->Run(again, kSyncTimeout, true);
}

void sync_payment(CommandPort* port, mxml_node_t* pay) {
  const char* idx = mxmlElementGetAttr(pay, "index");
  static const char* const kKeys[] = {"name", "secondline", "returnchange", "currencyindex", "maskofoper",
                                      "exchangecourse"};
  bool any = false;
  for (const char* k : kKeys) any = any || mxmlElementGetAttr(pay, k);
  if (!any) return;  // nothing to change: nothing is sent
  unsigned index = zuext_StrToUint(idx) & 0xFF;
  KxCommand get;
  if (get.CmdGetPayment((unsigned char)index) <= 0) {
    port->Notify("ОШИБКА", "Ошибка подготовки команды cmd.CmdGetPayment", 1);
    return;
  }
  // Without the register's current values the entry is left alone: sending
  // zeros for the fields not given would overwrite them.
  if (port->Run(get, kSyncTimeout, true) != 0) return;
  char name[64] = "", course[16] = "1.00", buf[64];
  get.GetFieldString(6, name, sizeof name);
  unsigned second = (unsigned)get.GetFieldHexB(7) & 0xFF, change = (unsigned)get.GetFieldHexB(8) & 0xFF;
  unsigned currency = (unsigned)get.GetFieldHexB(9) & 0xFF, mask = (unsigned)get.GetFieldHexB(10) & 0xFF;
  int cl = get.GetFieldValue(11, buf, sizeof buf);
  // Up to 15 characters leave room for the terminator in course; any other length keeps "1.00".
  if (cl >= 1 && cl <= 15) {
    memcpy(course, buf, (size_t)cl);
    course[cl] = 0;
  }
  if (mxmlElementGetAttr(pay, "name")) Xml_GetAttrCp1251(pay, "name", name, sizeof name);
  const char* v;
  if ((v = mxmlElementGetAttr(pay, "secondline"))) second = zuext_StrToUint(v) & 0xFF;
  if ((v = mxmlElementGetAttr(pay, "returnchange"))) change = zuext_StrToUint(v) & 0xFF;
  if ((v = mxmlElementGetAttr(pay, "currencyindex"))) currency = zuext_StrToUint(v) & 0xFF;
  if ((v = mxmlElementGetAttr(pay, "maskofoper"))) mask = zuext_StrToUint(v) & 0xFF;
  // A course of 15 characters or more is passed over, and the value held so far stays.
  if ((v = mxmlElementGetAttr(pay, "exchangecourse")) && strlen(v) < 15) memcpy(course, v, strlen(v) + 1);
  // A name from the XML is single-byte CP1251 by now, so the cut at 19 splits no character:
  // "ПЕРЕВОД ПО НОМЕРУ ТЕЛЕФОНА" ends as "ПЕРЕВОД ПО НОМЕРУ Т".
  name[19] = 0;
  // Covers values read from the register as well as those of the XML; one bad text stops the whole
  // write.
  if (Field_Check(name, FIELD_LINE) != 0 || Field_Check(course, FIELD_LINE) != 0) {
    port->Notify("ОШИБКА", "Ошибка подготовки команды CmdSetPayment", 1);
    return;
  }
  KxCommand set;
  if (set.CmdSetPayment((unsigned char)index, name, (unsigned char)second, (unsigned char)change,
                        (unsigned char)currency, (unsigned char)mask, course) <= 0) {
    port->Notify("ОШИБКА", "Ошибка подготовки команды CmdSetPayment", 1);
    return;
  }
  port->Run(set, kSyncTimeout, true);
}

}  // namespace

int Settings_SyncFiscalParams(CommandPort* port) {
  if (!Settings_GetRoot()) return -1;
  if (!port) return CommandPort_Unbound("Settings_SyncFiscalParams");
  mxml_node_t* shift = Settings_GetNode("cortalyfn/shift");
  // Two passes put every params element before the payments, whatever their order in the file.
  // sync_payment returns nothing, so an entry that fails does not stop the next.
  for (mxml_node_t* c = mxmlGetFirstChild(shift); c; c = mxmlGetNextSibling(c))
    if (is_element(c, "params")) sync_params(port, c);
  for (mxml_node_t* c = mxmlGetFirstChild(shift); c; c = mxmlGetNextSibling(c)) {
    if (!is_element(c, "payments")) continue;
    for (mxml_node_t* p = mxmlGetFirstChild(c); p; p = mxmlGetNextSibling(p))
      if (is_element(p, "payment") && mxmlElementGetAttr(p, "index")) sync_payment(port, p);
  }
  return 0;
}
