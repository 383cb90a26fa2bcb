// The payment menu and the tax table of the open receipt, filled at start
// from the shift settings (`totaldialog`, `taxdialog`).
#pragma once

#include <stddef.h>
#include <stdint.h>

class CommandPort;

// ---- payment menu ------------------------------------------------------------
#define PAYMENU_MAX 16
#define PAYMENU_INDEX_DISCOUNT 254  // opens the discount menu instead of paying
#define PAYMENU_INDEX_NONE 255      // not a fiscal payment (the cancel entry)
// Payment kinds.
#define PAYKIND_CANCEL 0
#define PAYKIND_CASH 1
#define PAYKIND_CARD 2
#define PAYKIND_CONFIRMED 3
#define PAYKIND_ONLINE 4

struct PayMenuEntry {
  uint8_t index;  // fiscal payment index
  uint8_t kind;
  char name[32];  // CP1251; a longer name is stored empty
};

// Appends an entry while fewer than 16 exist: 0, or -1 when full.
int PayMenu_Add(unsigned index, unsigned kind, const char* name);
void PayMenu_Clear(void);
unsigned PayMenu_Count(void);
const PayMenuEntry* PayMenu_Table(void);
// The first entry of a kind, null when none.
const PayMenuEntry* PayMenu_FindByKind(unsigned kind);
// Fills the empty names of entries whose index is not 255 from the
// register (0x4B field 6, at most 31 characters), through port with its
// boxes; a builder failure says "Ошибка подготовки команды
// cmd.CmdGetPayment".  The number of names filled; -1 without a port.
int PayMenu_LoadNames(CommandPort* port);
void PayMenu_SetFontIndex(int index);
int PayMenu_GetFontIndex(void);

// ---- tax table -------------------------------------------------------------
#define TAX_MAX 8

struct TaxEntry {
  uint8_t number;
  char name[32];   // CP1251
  char label[16];
  char rate[11];
};

// Appends while fewer than 8 entries exist: the name (at most 31 characters
// kept), the rate text (answer field 7 of 0x59, 1 to 7 characters) and, when
// no name was given, the register's name (field 6); the label when at most 15
// characters.  The register is asked silently through port (null: no rate,
// said on stderr).  0 added, -1 when the table is full.
int Tax_Add(CommandPort* port, unsigned number, const char* name, const char* label);
void Tax_Clear(void);
unsigned Tax_Count(void);
const TaxEntry* Tax_Table(void);
// Label or rate text of a tax number ("" when unknown).
const char* Tax_GetLabel(unsigned number);
const char* Tax_GetRate(unsigned number);
// Tax number of a label or rate text; -1 when absent or the text is empty.
int Tax_FindByLabel(const char* label);
int Tax_FindByRate(const char* rate);
