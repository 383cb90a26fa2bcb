// The XML sales report of the shift (report.xml in the data folder, or the
// base name of cortalyfn/logxml/name): shift, cash-box and cheque records
// appended per event, the whole file saved atomically (temporary file, fsync,
// rename, folder fsync) each time, mode 0644.  A non-empty file that does not
// parse is renamed aside ("<name>.bad.<seconds>") with a box, and a new
// report is started.  Every call but the path, the return lookup and its mark
// does nothing while the report is off (cortalyfn/logxml absent or disabled).
#pragma once

#include <mxml.h>

#include "receipt_record.h"

class FrNotifier;

const char* LogXml_GetPath(void);
int LogXml_Load(void);
int LogXml_Create(FrNotifier* ui, const ReceiptRecord* r);
int LogXml_Shift(FrNotifier* ui, int kind, const ReceiptRecord* r);
int LogXml_CashBox(FrNotifier* ui, int kind, const ReceiptRecord* r);
int LogXml_Cheque(FrNotifier* ui, const ReceiptRecord* r);
int LogXml_Save(FrNotifier* ui, const ReceiptRecord* r);
// Finds a sale of shift r->shiftNumber (doc 0: the last one), walking back no
// further than that shift's opening record, and loads it into r (at most 64
// positions; more are refused).  The document number, or -1 after a box.
int LogXml_FindForReturn(FrNotifier* ui, ReceiptRecord* r, int doc);
// Marks the sale doc of the shift returned and saves.
int LogXml_MarkReversed(FrNotifier* ui, int doc, unsigned shift);
int LogXml_HasCheques(void);
int LogXml_Exists(void);
int LogXml_Delete(int mode);
// The tree in memory (tests, the exchange code); null when none.
mxml_node_t* LogXml_GetReport(void);
// 1 when the report holds the close record of that shift.
int LogXml_HasShiftClose(unsigned shift);
// Drops the tree without touching the file.
void LogXml_Free(void);
// The goods summary of the shift: a "goods" element with one "item" per name
// and code, quantities in "sale" and "reverse" (the caller deletes it).
mxml_node_t* LogXml_SumGoods(unsigned shift);
