// What the report writers need of a receipt: the sale code copies its open
// receipt into this record (field for field, the same names and sizes), and
// the return lookup fills it from the XML report.  Texts CP1251, amounts and
// quantities decimal strings.
#pragma once

#include <stdint.h>
#include <time.h>

#define RPT_MAX_POSITIONS 64
#define RPT_KIND_SALE 0
#define RPT_KIND_RETURN 2

struct RptPosition {
  uint8_t deleted;
  char depName[21];
  uint8_t depNumber;
  char name[129];
  char code[21];
  char price[13];
  char quantity[8];
  char unit[4];
  char sum[18];
  char taxAmount[18];
  char comment[46];
  char addText[46];
  char barcode[46];
  uint8_t taxNumber;
  char extraText[40];
  uint8_t calcMethod;  // 255 not given
  uint8_t calcObject;
  char tagText[257];
  uint8_t marked;
  char mark[2335];
  uint8_t discountKind;
  char discountPercent[6];
  char discountPerUnit[13];  // empty: no per-unit amount
  char discountName[43];
};

struct RptReceipt {
  uint16_t count;
  uint16_t receiptNumber;
  uint16_t docNumber;
  uint16_t shiftNumber;  // the shift the sale code writes into its records
  uint8_t taxSystem;
  char serial[16];
  char fnNumber[20];
  char comment[259];
  time_t when;  // the receipt's date-time; 0: none
  uint8_t kind;
  char cashier[57];
  char cashierInn[13];
  char table[16];
  char place[16];
  char account[31];
  uint8_t copies;
  char phone[17];
  char email[33];
  uint8_t payKind;
  uint8_t payIndex;
  char total[18];
  char tendered[18];
  char change[18];
  char tenderText[32];
  char cardRef[16];
  char cardAuth[16];
  char cardData[72];
  uint32_t fnDoc;
  uint32_t fiscalSign;
  char docTime[13];
  RptPosition pos[RPT_MAX_POSITIONS];
};

// Copies text into a field of size bytes, cut and NUL-ended.
void Rpt_SetText(char* field, unsigned size, const char* text);
#define RPT_SET(field, text) Rpt_SetText((field), sizeof(field), (text))
