// Prints of the fiscal data: a drive document read back TLV by TLV, the
// labelled values of the dictionary, the fiscal footer with the ФД/ФП line,
// the QR block and the registration lines, and the inline tags of a
// command's trailing text.  Built on the text layout and the drive rooms.
//
// Every operation returns true, or false as soon as a step fails with the
// command's error pair set.  Core thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Installs the fiscal footer and the inline-tag printer into the text layout.
void RegisterFnPrintHandlers();

// ---- labelled values ----------------------------------------------------------
// The tag's label and the text; 1021 with a ':' in its text brings its own
// label (the part up to and with the ':').
bool PrintTagText(uint16_t tag, const char* text);
// A registration parameter read from the drive, trailing blanks removed.
bool PrintRegParam(uint16_t tag, uint8_t registration);
bool PrintTagFlag(uint16_t tag, bool flag);
bool PrintTagDec2(uint16_t tag, unsigned value);
bool PrintTagNumber(uint16_t tag, uint32_t value);
// The string tags whose value is never printed as a labelled line (1108,
// 1162 the product code).
bool TagValueNotPrinted(uint16_t tag);
// A string value of a document (the tags above print nothing; 1008 and 1057
// their own labels).
bool PrintTagString(uint16_t tag, const char* bytes, uint16_t len);
// One value of a drive answer (not a TLV) by the tag's kind.
bool PrintTagValue(uint16_t tag, const uint8_t* bytes, uint16_t len);
// The names of the set bits under the current label: pseudo-tags base + k,
// or with base 0 the numbers k + first.
bool PrintFlagLabels(uint32_t bits, uint16_t base, unsigned first);
bool PrintFlagLabelsPlain(uint32_t bits, uint16_t base);

// ---- drive documents -------------------------------------------------------------
// One TLV of a drive document (avail bytes at tlv), printed or, with answer,
// appended to the answer as "<tttt>value"; an STLV's list is walked.
bool PrintTlvList(const uint8_t* tlv, size_t avail, bool answer, bool short_flag);
// Reads document number from the drive and prints it.
bool PrintFnDocument(bool short_flag, uint32_t number);
// The last drive document (CMOS 30616) as a document of its own.
bool PrintLastFnDocument();

// ---- the fiscal footer -----------------------------------------------------------
// The QR text of the receipt into the print stream (nothing for documents
// without one).
bool PrintReceiptQr();
// The footer after a drive document: line is the ФД/ФП text, full the long
// form (receipts).
bool PrintFiscalFooter(const char* line, bool full);
bool PrintFiscalFooterLines(const char* line, bool full);

// The inline tags at the start of a trailing text: printed and stored; *text
// moves behind them.
bool PrintInlineTags(const char** text);
