// The fatal-state tables of the fatal-state printout: a key and a CP1251 text
// per row (only the texts are printed).
#pragma once

#include <stdint.h>

struct FatalText {
  const char* key;
  const char* text;
};
extern const FatalText HardWareErr[8];   // fatal flags, bit k: row k
extern const FatalText PageMemErr[16];   // page register, bit k: row k
extern const FatalText OtherErr[16];     // other register, bit k: row k
extern const FatalText FiscalMemErr[18]; // fiscal-memory register, by code
extern const uint16_t iFiscalMemErr[18];
extern const char kFatalTitle[], kErrorWord[], kFmErrorWord[], kServiceMode[];
