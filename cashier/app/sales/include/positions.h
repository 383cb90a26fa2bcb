// Positions from free entry, goods or sets into the open receipt, and the
// marking code of a marked position (the dialogs are the shell's; these are
// their rules).
#pragma once

#include "receipt_record.h"

// Mandatory-field bits of `mandatoryaddposition`.
#define POS_NEED_NAME 0x01
#define POS_NEED_CODE 0x02
#define POS_NEED_UNIT 0x04
#define POS_NEED_DEPNAME 0x10

#define POS_E_MANDATORY (-2)  // a mandatory field is empty (*missing names it)
#define POS_E_QUANTITY (-3)   // the merged quantity does not fit its field
#define POS_E_FULL (-4)       // 64 positions
#define POS_E_MARK (-5)       // marked goods without an accepted code
#define POS_E_TAX (-6)        // several taxes: the cashier must choose one

// Adds p to r: the index it went to (merged into an equal unmarked one, or
// appended), or a POS_E_* code with the receipt unchanged.  *missing (when
// given) receives the box text naming the empty mandatory field (CP1251).
int Seller_InsertPosition(ReceiptRecord& r, const ReceiptPosition& p, unsigned mandatory, const char** missing);
// A position made from what the cashier typed: name (or the default name,
// or "Товар"), quantity, department 1..40, price; no agent, attributes not
// given.  0, or -1 when a value does not fit its field or the department is
// outside 1..40.
int Seller_FreePosition(ReceiptPosition& p, const char* name, const char* defaultName, const char* qty,
                        unsigned dep, const char* price);
// Set quantities: item quantity (empty or zero: 1) x set quantity, rescaled
// before its length check.  0 and the product in out (8 bytes), or -1.
int Seller_SetItemQuantity(const char* item, const char* set, unsigned fraction, char* out);

#define MARK_E_UNKNOWN (-1)  // "КОД НЕ РАСПОЗНАН!"
#define MARK_E_USED (-2)     // "КОД УЖЕ ИСПОЛЬЗОВАН ДЛЯ ПОЗИЦИИ ЧЕКА!"
#define MARK_E_FIT (-3)      // the product code does not fit the tag text
// Accepts a scanned code for p (not yet in r): a GS1 DataMatrix with right
// check digits, not used by a position of r not deleted; "<1162>" and the
// product code appended to the tag text (refused whole when it does not
// fit); the code stored and confirmed.  0 or MARK_E_*.
int Seller_AcceptMark(const ReceiptRecord& r, ReceiptPosition& p, const char* code);
