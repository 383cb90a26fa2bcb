// The open receipt: one process-wide record (header and 64 positions) that
// every sale operation fills or reads, its file tmp.cheque (the record byte
// for byte, written while money taken from the buyer is being booked), and
// the totals.  Texts are CP1251, NUL-ended inside their fields; amounts and
// quantities are decimal strings of the money room.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>

#define RECEIPT_MAX_POSITIONS 64
#define RECEIPT_HEADER_SIZE 1020u
#define RECEIPT_POSITION_SIZE 3152u
#define RECEIPT_FILE_SIZE 202748u
#define RECEIPT_FILE "/home/user0/cortalyfn//data/tmp.cheque"

#define RECEIPT_KIND_SALE 0
#define RECEIPT_KIND_RETURN 2

struct ReceiptPosition {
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
  char printBarcode[46];
  uint8_t barcodeType;
  uint8_t barcodeParam;
  uint8_t taxNumber;
  uint8_t taxGiven;
  uint8_t goodsType;
  char extraText[40];
  uint8_t calcMethod;   // tag 1214; 255 not given
  uint8_t calcObject;   // tag 1212; 255 not given
  char tagText[257];
  int32_t agent;        // -1 none
  uint8_t noDiscount;
  uint8_t marked;
  char mark[2335];
  uint8_t fixedPrice;
  uint8_t markConfirmed;
  uint8_t discountKind;  // 1 discount, 0 surcharge
  char discountPercent[6];
  char discountPerUnit[13];
  char discountAmount[17];
  char discountName[43];
};

struct ReceiptRecord {
  uint16_t count;
  uint16_t receiptNumber;
  uint16_t docNumber;
  uint16_t shiftNumber;
  uint8_t taxSystem;
  char serial[16];
  char fnNumber[20];
  char comment[259];
  int32_t tm[11];  // broken-down local time; the eleventh word means nothing in the file
  uint8_t kind;
  char cashier[57];
  char cashierInn[13];
  char table[16];
  char place[16];
  char account[31];
  uint8_t copies;
  char phone[17];
  char email[33];
  char buyer[257];
  char buyerInn[13];
  uint8_t payKind;
  uint8_t payIndex;
  char total[18];
  char tendered[18];
  char change[18];
  char tenderText[32];
  char cardRef[16];
  char cardAuth[16];
  char cardData[72];
  uint32_t fnDoc;     // expected at opening, the real one after closing
  uint32_t fiscalSign;
  char docTime[13];
  ReceiptPosition pos[RECEIPT_MAX_POSITIONS];
};

// The process-wide record.
ReceiptRecord* Seller_Record();
// The record in its file layout (RECEIPT_FILE_SIZE bytes) and back.  Parse
// takes at most len bytes; what a short buffer lacks stays zero.  Texts are
// kept NUL-ended inside their fields on both ways.
void Receipt_Serialise(const ReceiptRecord& r, uint8_t* out);
void Receipt_Parse(ReceiptRecord& r, const uint8_t* in, size_t len);

// Clears the record and fills its identity: serial and FN numbers, shift
// number (counter + 1), copies 1, cashier name (56) and INN (12).
ReceiptRecord* Seller_NewReceipt(const char* serial, const char* fnNumber, unsigned shiftCounter,
                                 const char* cashier, const char* cashierInn);
// Writes the record to path atomically (mode 0600: it may hold card data):
// 0, or -errno (the old file, if any, left whole).
int Seller_SaveReceiptFile(const ReceiptRecord& r, const char* path);
// Reads path into r (cleared first): the bytes read (>= 0), or -errno.
int Seller_LoadReceiptFile(ReceiptRecord& r, const char* path);
// The device path of tmp.cheque under the device root.
std::string Seller_ReceiptFilePath();

// Totals of the positions not deleted: price at two places x quantity, the
// discount block applied; total, discount and surcharge sums at two places
// (buffers of 18 bytes; the two sums may be null).  0, or -1 when a sum does
// not fit (a price x quantity beyond 64 bits included).
int Seller_CalcTotal(ReceiptRecord& r, char* total, char* discount, char* surcharge);
// Applies a position's discount block to sum (18 bytes), adding the amount to
// the discount or surcharge sum (either may be null).
int Seller_ApplyPositionDiscount(const ReceiptPosition& p, char* sum, char* discount, char* surcharge);
// The record's date-time (tm) set from t as local time.
void Receipt_SetTime(ReceiptRecord& r, time_t t);
// The record's date-time as broken-down local time: 0, or -1 when it holds
// none (day of month 0, as in a cleared record).
int Receipt_GetTime(const ReceiptRecord& r, struct tm* out);
// "ЧЕК НА ПРОДАЖУ", "ЧЕК ВОЗВРАТА", "ЧЕК" (CP1251).
const char* Seller_ReceiptTypeName(unsigned kind);
// Copies text into a field of size bytes, cut to size - 1 and NUL-ended.
void Receipt_SetText(char* field, size_t size, const char* text);
#define RECEIPT_SET(field, text) Receipt_SetText((field), sizeof(field), (text))
