// The receipt in the fiscal service: opening, buyer contacts, positions,
// total, tender and close as one sequence once the money is taken; the
// document read back; the failure path and the settling of a close whose
// outcome is unknown; the start-up recovery of a payment left in tmp.cheque.
//
// GUI-free: boxes go through the fiscal layer's Notifier (null: silent), the
// settings the sequence reads are given in SalesSettings (the shell fills
// them from the shift settings), and card and online reversals go through
// the payment port (the shell binds the card module and the QR service).
#pragma once

#include "fiscal.h"
#include "receipt_record.h"

struct SalesSettings {
  unsigned taxmode = 0;           // allowed tax systems (six low bits)
  int sendboth1008 = 0;
  int enachequecomment = 0;
  int usereporttax = 0;
  int placeofchangedialog = 0;
  int enazeroprice = 0;
  unsigned goodcalcmethod = 4;
  unsigned goodcalcobject = 1;
  char clientphoneprefix[64] = "";
  char clientemailprefix[64] = "";
  char place[257] = "";           // settlement place (tag 1187)
};
SalesSettings* Seller_Settings();

// Card and online payments taken back.  A port nobody bound refuses loudly.
class SalesPayPort {
 public:
  virtual ~SalesPayPort() = default;
  // Reverses the payment of r (kind 2 card, 4 online): 0 done.
  virtual int Reverse(const ReceiptRecord& r) = 0;
  // The card module's slip of the last operation (no copies).
  virtual void PrintSlip() {}
  // The tax system when taxmode allows several (1..6), 0 when not chosen.
  virtual unsigned ChooseTaxSystem(unsigned taxmode) { (void)taxmode; return 0; }
};
void Seller_BindPayPort(SalesPayPort* port);
SalesPayPort* Seller_PayPort();

// ---- values typed or scanned -------------------------------------------------
// Drops control bytes (below 0x20, and 0x7F) in place; returns s.
char* Seller_CleanValue(char* s);
// 0 when a value may go into a tag text (no '|', '<', '>'), else -1.
int Seller_TagValueOk(const char* s);
// A buyer INN: empty, or 10 or 12 digits.
int Seller_InnOk(const char* s);

// ---- commands ---------------------------------------------------------------------
// Tax system of taxmode: the single bit's code, 0 for none, the port's
// choice for several.
unsigned Seller_ChooseTaxSystem(unsigned taxmode);
// Opens the receipt: 0 open (the record's receipt, document and expected FN
// document numbers set), -1 failure (refused buyer values included, with a
// box).
int Seller_ReceiptOpen(FrNotifier* ui, ReceiptRecord& r);
void Seller_SendBuyerContacts(FrNotifier* ui, ReceiptRecord& r);
// Sends every position not deleted, its discount and tax: 0, or -1 when a
// position, its discount or a builder failed (the receipt is then failed).
int Seller_SendPositions(FrNotifier* ui, ReceiptRecord& r);
// Reads document number (0: the drive's last) into the record: FD, fiscal
// sign, date-time text.  0, or -1.
int Seller_ReadFnDoc(ReceiptRecord& r, unsigned number);
void Seller_CancelReceipt(FrNotifier* ui);
// The drive's last document number (0x29 field 12): 0 read, -1 not known.
int Seller_LastFnDoc(unsigned* number);
// The firmware build the command rules follow (0: the fiscal layer's).
void Seller_SetFirmwareBuildOverride(unsigned build);

// ---- the fiscal sequence and the close -----------------------------------------------
#define SELLER_CLOSED 1
#define SELLER_FAILED (-1)
// Runs the fiscal sequence for the payment already taken (the record's pay
// kind, tendered amount, tender text; payIndex the entry's fiscal index):
// open, contacts, positions, total (its answer must equal the local total),
// tender, tmp.cheque, close, the document read back.  SELLER_CLOSED; or
// SELLER_FAILED after the failure path: a card or online payment reversed
// (kept in tmp.cheque when the reversal failed), the change, kind and
// tendered cleared.  A close of unknown outcome is settled from the drive
// first: a booked receipt is closed, never reversed.
int Seller_CloseReceipt(FrNotifier* ui, ReceiptRecord& r, unsigned payIndex);
// Money has been taken (a card or online payment): the FD the receipt will
// get (the drive's last + 1) into the record, and the record into tmp.cheque,
// before anything else happens.  0, or -1 (the drive could not be asked, or
// the file not written: the payment must then be given back at once).
int Seller_PaymentTaken(FrNotifier* ui, ReceiptRecord& r);
// The failure path alone (after a close of unknown outcome settled as not
// booked): the payment reversed (kept in tmp.cheque when that failed), the
// change, kind, index and tendered cleared.  SELLER_FAILED.
int Seller_FailReceipt(FrNotifier* ui, ReceiptRecord& r);
// Test builds stop the program at a named step of the sequence (the
// environment's KKT_TEST_KILL_AT names it: "paid", "open", "positions",
// "total", "tender", "saved", "close", "closed"): the process kills itself
// there, as a power cut or a crash would.  Nothing otherwise.
void Seller_Step(const char* step);
// Settles a close whose answer was lost: 1 the drive booked the receipt (the
// record then holds its FD, sign and date-time), 0 it did not, -1 unknown
// (the drive could not be asked).
int Seller_SettleClose(ReceiptRecord& r);

// ---- start-up -------------------------------------------------------------------------
// The payment left in tmp.cheque by a run that stopped: a card or online
// payment of a receipt the drive did not book is reversed once; a booked one
// never.  0 settled (the file gone), 1 nothing to do, -1 left for the next
// start (the drive could not be asked, or the reversal failed).
int Seller_RecoverPendingCard(FrNotifier* ui);
