// Payment menu and tax table.
#include "pay_tables.h"

#include <stdio.h>
#include <string.h>

#include "KxCommand.h"
#include "command_port.h"

namespace {

// PayMenu_Table and PayMenu_FindByKind return pointers into this array, so PayMenu_Clear also
// wipes the entries a caller still points to.
PayMenuEntry g_menu[PAYMENU_MAX];
unsigned g_menu_count = 0;
int g_font_index = 0;

TaxEntry g_tax[TAX_MAX];
unsigned g_tax_count = 0;

// Keeps at most size - 1 bytes and always terminates; a null src gives the empty text. size must
// be at least 1, or size - 1 wraps.
void copy_cut(char* dst, size_t size, const char* src) {
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

int PayMenu_Add(unsigned index, unsigned kind, const char* name) {
  if (g_menu_count >= PAYMENU_MAX) return -1;
  PayMenuEntry& e = g_menu[g_menu_count++];
  memset(&e, 0, sizeof e);
  e.index = (uint8_t)index;
  e.kind = (uint8_t)kind;
  // An overlong name stays empty from the memset, and PayMenu_LoadNames then treats it as missing.
  if (name && strlen(name) < sizeof e.name) strcpy(e.name, name);
  return 0;
}

void PayMenu_Clear(void) {
  memset(g_menu, 0, sizeof g_menu);
  g_menu_count = 0;
}

unsigned PayMenu_Count(void) { return g_menu_count; }
const PayMenuEntry* PayMenu_Table(void) { return g_menu; }

const PayMenuEntry* PayMenu_FindByKind(unsigned kind) {
  for (unsigned i = 0; i < g_menu_count; ++i)
    if (g_menu[i].kind == kind) return &g_menu[i];
  return nullptr;
}

int PayMenu_LoadNames(CommandPort* port) {
  if (!port) return CommandPort_Unbound("PayMenu_LoadNames");
  int filled = 0;
  for (unsigned i = 0; i < g_menu_count; ++i) {
    PayMenuEntry& e = g_menu[i];
    // Names already present are kept, so a repeated call asks only for those still empty.
    if (e.index == PAYMENU_INDEX_NONE || e.name[0]) continue;
    KxCommand cmd;
    if (cmd.CmdGetPayment(e.index) <= 0) {
      port->Notify("ОШИБКА", "Ошибка подготовки команды cmd.CmdGetPayment", 1);
      continue;
    }
    // A failed exchange leaves this name empty and the loop goes on with the next entry.
    if (port->Run(cmd, 5000, true) != 0) continue;
    char buf[64];
    if (cmd.GetFieldString(6, buf, sizeof buf) > 0) {
      copy_cut(e.name, sizeof e.name, buf);
      ++filled;
    }
  }
  return filled;
}

void PayMenu_SetFontIndex(int index) { g_font_index = index; }
int PayMenu_GetFontIndex(void) { return g_font_index; }

int Tax_Add(CommandPort* port, unsigned number, const char* name, const char* label) {
  // Checked before the exchange, so a full table costs no request to the register.
  if (g_tax_count >= TAX_MAX) return -1;
  // Built locally and stored at the end whether or not the register answered; after a failed
  // request the entry is still added, with an empty rate.
  TaxEntry e;
  memset(&e, 0, sizeof e);
  e.number = (uint8_t)number;
  copy_cut(e.name, sizeof e.name, name);
  if (label && strlen(label) <= 15) strcpy(e.label, label);
  if (!port) {
    CommandPort_Unbound("Tax_Add");
  } else {
    KxCommand cmd;
    if (cmd.CmdGetTax((unsigned char)number) > 0 && port->Run(cmd, 5000, false) == 0) {
      char buf[64];
      int n = cmd.GetFieldString(7, buf, sizeof buf);
      if (n >= 1 && n <= 7) copy_cut(e.rate, sizeof e.rate, buf);
      // A name passed by the caller wins over the register's.
      if (!e.name[0]) {
        n = cmd.GetFieldString(6, buf, sizeof buf);
        if (n >= 1 && n <= 31) copy_cut(e.name, sizeof e.name, buf);
      }
    }
  }
  g_tax[g_tax_count++] = e;
  return 0;
}

void Tax_Clear(void) {
  memset(g_tax, 0, sizeof g_tax);
  g_tax_count = 0;
}

unsigned Tax_Count(void) { return g_tax_count; }
const TaxEntry* Tax_Table(void) { return g_tax; }

// With duplicate numbers the first entry added answers, here and in Tax_GetRate.
const char* Tax_GetLabel(unsigned number) {
  for (unsigned i = 0; i < g_tax_count; ++i)
    if (g_tax[i].number == number) return g_tax[i].label;
  return "";
}

const char* Tax_GetRate(unsigned number) {
  for (unsigned i = 0; i < g_tax_count; ++i)
    if (g_tax[i].number == number) return g_tax[i].rate;
  return "";
}

int Tax_FindByLabel(const char* label) {
  // Entries without a label hold the empty text, so an empty search would match the first of them.
  if (!label || !*label) return -1;
  for (unsigned i = 0; i < g_tax_count; ++i)
    if (strcmp(g_tax[i].label, label) == 0) return g_tax[i].number;
  return -1;
}

int Tax_FindByRate(const char* rate) {
  // The same guard for rates, which are empty when the register gave none.
  if (!rate || !*rate) return -1;
  for (unsigned i = 0; i < g_tax_count; ++i)
    if (strcmp(g_tax[i].rate, rate) == 0) return g_tax[i].number;
  return -1;
}
