// The payment types table: the register's fiscal payment indexes and the
// short names the application shows and stores in its sales reports, from
// `cortalyfn/shift/paysfn` (children `pay` with `index` and `id`).
#pragma once

#include <stdint.h>

#define PAYS_MAX 16

struct PayTypeEntry {
  uint8_t index;
  char name[8];  // CP1251, at most 7 characters
};

// Loads the table from the settings: the number of entries.
int Pays_Load(void);
int Pays_Any(void);
unsigned Pays_Count(void);
const PayTypeEntry* Pays_Table(void);
// The first entry's name for that index (low byte), else the index as
// decimal text (a buffer of the calling thread).
const char* Pays_NameByIndex(unsigned index);
// The index of the first entry of that name, else the name read as a
// decimal number (low byte; 0 for a name that is no number).
unsigned Pays_IndexByName(const char* name);
