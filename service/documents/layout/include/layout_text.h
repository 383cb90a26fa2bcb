// The text layout of the fiscal core's documents: 40 columns, the message
// table arrAdress (built by the core, cmos.h), alignment, word wrap, amounts
// that end at column 40, the document head and trailer, the header and tail
// lines with the cut, and the line operations of the reports.
//
// Line operations (Emit*) write the stream only; print operations (Print*)
// also hand the line to the electronic journal, which advances the column
// RealComment by what it journals and sets it to 0 at the end of a line.
// Every operation returns true, or false as soon as a step fails (the
// command's error pair is then set by the failing step).  Core thread only.
#pragma once

#include <stdint.h>

#include "layout_stream.h"

constexpr int kLineWidth = 40;

// Flags of the open document (cleared at receipt open): the label of the
// STLV 1174 printed, tag 1117 seen.
extern uint8_t tg_1174;
extern uint8_t tg_1117;
// The currency after an amount (" РУБ", CP866).
extern const char WorkCurName[];
// The digits of the last amount text.
extern char BCDBuf[24];

// Message m of the table ("" for an index without text).
const char* MsgText(uint8_t m);
// The amount text [0xFF][digits][currency] into out (at least 32 bytes) and
// its width in columns; the fiscal sign only in a registered core, the
// currency unless param2 bit 0x10.
int AmountText(int64_t amount, char* out);

// ---- line operations (stream only) ----
bool EmitNewLine();
bool EmitMsgValue(uint8_t m, const char* value);
bool EmitRight(const char* text);
bool EmitMsgText(uint8_t m, const char* text);
bool EmitMsgTextRight(uint8_t m, const char* text);
bool EmitWrapped(const char* text);
bool EmitBytesSplit40(const char* bytes, int len);
bool EmitSerialDocNo(uint16_t number);
bool EmitDateTimeLine();
bool EmitRegInnLine();
bool EmitRegInnLineReport();
bool EmitHeaderLine(int n);
bool EmitLeftRightCp1251(const char* left, const char* right);

// ---- print operations (stream and journal) ----
bool PrintPart(const char* text);
bool PrintTextPart(const char* text);
bool PrintMsgPart(uint8_t m);
bool PrintMsg(uint8_t m);
bool PrintMsgLine(uint8_t m, const char* text);
bool PrintMsgRight(uint8_t m, const char* text);
bool PrintMsgValue(uint8_t m, const char* value);
bool PrintRight(const char* text);
bool PrintWrapped(const char* text);
bool PrintMsgWrapped(uint8_t m);
bool PrintMsgNumber(uint8_t m, uint16_t number);
bool PrintMsgNumberNz(uint8_t m, uint16_t number);
bool PrintMsgNumber32(uint8_t m, uint32_t number);
bool PrintMsgNumberLine(uint8_t m, uint16_t number);
bool PrintAmountRight(int64_t amount);
bool PrintMsgAmount(uint8_t m, int64_t amount);
bool PrintMsgAmountNz(uint8_t m, int64_t amount);
bool PrintMsgAmountCentered(uint8_t m, int64_t amount);
bool PrintLabelValue(const char* label, const char* value);
bool PrintCashierLine(const char* cashier);
// A command field (FS-ended) in pieces of 40 characters; ETX first: 165/3.
bool PrintFieldWrapped(const char* field);
// The text of command field k, split at '|'; ETX first: 165/4.
bool PrintFieldText(unsigned k);
bool PrintLastFieldText();
bool PrintReceiptCancelled();
// In fiscal mode the inline tags at the start of the trailing field are
// printed by the drive's prints (layout_seams.InlineTags).

// ---- document parts ----
bool PrintHeaderLines();
bool PrintHeader();
// start != 0: the header at a document's start; 0: the paper work at its end.
bool PrintHeaderAndCut(int start);
bool PrintDocHead();
// The document head is counted by the totals' counters
// (layout_seams.CountDocumentHead).
bool PrintRegInnEnd();
bool PrintDocTrailer();
bool PrintTailLines();
bool EndDocPrint();
// The fiscal document's footer comes from the drive's prints
// (layout_seams.FiscalFooter).
bool EndFiscalDocPrint(int full);
