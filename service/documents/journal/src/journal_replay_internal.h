// The journal commands' searches and shared state (private to the room).
#pragma once

#include <stdint.h>

#include "journal.h"

namespace ejcmd {

// The first number of a number selection (the number of a one-document
// selection) and the date of a time selection, as the handler read them.
extern uint16_t g_first;
extern uint16_t g_date;

// The core counts as fiscalised (the journal's shift ends by their counter).
bool Fiscalized();
uint16_t ClosedShifts();
uint16_t IndexBase();
// First block of segment s (0 taken as 1) or of the next usable one above it.
uint16_t RaiseToUsable(int s);
// Loads block and places the reader on the first record that begins in it.
bool SeekBlockStart(uint16_t block);
// The next whole record (1), or 0 at the end of the data; bytes that are no
// record are stepped over to the next record boundary.
int NextRecord(JournalRecord* r);
// The reader back at the 0x00 of a record read before.
void SeekRecord(const JournalRecord& r);
uint16_t RecNumber(const JournalRecord& r);
uint32_t RecTime(const JournalRecord& r);  // date word << 16 | minutes

// Searches from the read position; when found the reader is at the 0x00 of
// the document start.
bool FindDocument(uint16_t from);         // the first document numbered from or above
bool FindDocumentAtTime(uint32_t from);   // the first document at or after from
bool FindNextDocument();
struct ShiftEnd {
  bool found = false;     // the shift end asked for
  bool ended_any = false; // some shift end was met
  bool doc_seen = false;  // a document start was met before it
  uint16_t doc_block = 0, doc_offset = 0;  // the last one
};
// The shift end of `shift`: fiscalised, the record with that counter; not
// fiscalised, the shift-th shift end met.  The reader is left after it.
ShiftEnd FindShiftEnd(uint16_t shift);

}  // namespace ejcmd

// The reprint of a closed shift's close report (0x7C); nShift is the shift.
bool PrintShiftCloseReport();
