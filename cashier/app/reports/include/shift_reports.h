// The X report and the shift close (Z report) through the fiscal layer, and
// the close finished at start-up after an interruption.
#pragma once

#include "receipt_record.h"

class FrNotifier;

// What the shift close needs of the code around it.  The shell binds every
// member; a null member is a step the caller has decided to leave out.
struct ZReportSteps {
  // The cashier registration before the close ("enainputnameonclose"):
  // negative when cancelled.
  int (*registerCashier)(FrNotifier* ui, ReceiptRecord* r);
  // The open receipt serialised for the flag file (FR_RECEIPT_RECORD_SIZE
  // bytes); null data: the flag holds no record.
  const void* (*recordBytes)(const ReceiptRecord* r, unsigned* len);
  // The last fiscal document read into the record; the payment hook
  // OnShiftClose; guests removed; the OFD transfer; the card module's totals.
  void (*readFnDoc)(FrNotifier* ui, ReceiptRecord* r);
  void (*onShiftClose)(const ReceiptRecord* r);
  void (*purgeGuests)(void);
  void (*ofdTransfer)(FrNotifier* ui);
  void (*cardTotals)(FrNotifier* ui);
  int enainputnameonclose;
  int notprintshiftclose;
};

// Prints the X report: the print dialog's result.
int FR_XReport(FrNotifier* ui);
// Closes the shift with the record r (identity filled by the caller): 0 when
// the register closed it and the close was recorded; FR_E_OUTCOME_UNKNOWN
// when the outcome stayed unknown (the flag kept for the next start); other
// negatives when nothing was closed.
int FR_ZReport(FrNotifier* ui, ReceiptRecord* r, const ZReportSteps* steps);
// At start-up, with a shift-close flag: the close recorded once when the
// register shows the shift closed, and the flag cleared; 1 when recorded, 0
// when there was nothing to finish, -1 when the register could not be asked
// (the flag kept).
int FR_ZReportRecover(FrNotifier* ui, ReceiptRecord* r, const ZReportSteps* steps);
// The bookkeeping after a close: the hooks, the text report's "closeshift"
// block and the XML "shift" close record.
void FR_RecordShiftClose(FrNotifier* ui, ReceiptRecord* r, const ZReportSteps* steps);

// Prints the goods summary of the shift (sold and returned quantities per
// name and code) with the print header; serial and user are CP1251.  0
// printed, 1 nothing to print, -1 off or given up.
int LogXml_PrintGoods(FrNotifier* ui, unsigned shift, const char* serial, const char* user);
