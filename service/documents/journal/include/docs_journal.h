// The journal's commands and reports: documents and shifts printed again from
// the electronic journal (0x7C..0x7F, 0x84), its erase (0x85), one raw block
// for the host (0x86), the extra copies of a receipt and the reprint of a
// document cut off by a power failure.  Core thread only.
//
// Nothing printed from the journal is journalled again: the replay writes
// the print stream only, so a reprint changes nothing of the journal.
#pragma once

#include <stdint.h>

// ---- selection (set anew by each selection) ----
extern uint16_t nNom;     // highest document number to print (0: no number limit)
extern uint32_t nTime;    // latest date-time to print (date word << 16 | minutes; 0: no limit)
extern uint32_t OldTime;  // earliest date-time, then that of the document last printed
extern uint8_t No;        // 1 while nothing has been found or printed
// Restarts of the document number to go back from the current run (0: the
// current run), given by 0x7E and 0x7F.
extern uint8_t ReqCycle;

// Selections of PrintJournalDocuments.
enum JournalSelection : int {
  kSelectByTime = 0,     // the documents of one day between two times
  kSelectByNumber = 1,   // a range of document numbers
  kSelectOne = 2,        // one document
  kSelectNewestCopy = 3, // an extra copy of the newest document
  kSelectNewestReprint = 6,  // the newest document again at start-up
};
// Prints documents from the journal (the command's fields give the range).
// false with the error pair set.
bool PrintJournalDocuments(int selection);
// The journal of shift journal::nShift (also the journal after a Z report).
bool PrintJournalShift();
// Prints records from the read position until the selection ends; tails:
// the tail lines at each document end.
bool JournalReplay(int tails);

// Command handlers.
void DoEJShiftCloseReport();  // 0x7C
void DoEJTimeReport();        // 0x7D
void DoEJNoReport();          // 0x7E
void DoEJNoDoc();             // 0x7F
void DoEJPrint();             // 0x84
void DoEJErase();             // 0x85
void DoEJReadBlock();         // 0x86

// Binds the commands and the core's journal replay seam (once at start-up).
void RegisterJournalCmdHandlers();
