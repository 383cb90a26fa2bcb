// The fiscal drive's information, OFD and archive commands: the drive's state
// and counters (0x29, 0x2A, 0x2B, 0x39), the OFD message path through the
// drive (0x5A..0x5F), the OFD, network and tax-site settings (0x65, 0x67,
// 0x6B..0x6E), the receipt TLV command (0x6A), and the archive read back and
// printed (0x3A, 0x3B, 0x88, 0x8B, 0x8F) with the registration report.
//
// Every operation returns true, or false with the command's error pair set.
// Fiscal core thread only.
#pragma once

#include <stdint.h>

// Binds the handlers and the receipt TLV operation of the inline tags.
void RegisterFnInfoHandlers();

// One FFD tag for the open receipt (0x6A, the packed receipt and the inline
// tags of text fields): checked against the receipt tag list, kept (1009,
// 1187) or sent to the drive.  value holds n bytes (no NUL needed).
bool AddReceiptTagToDrive(uint16_t tag, const char* value, uint16_t n);
// The same with the length of the field up to FS or NUL.
bool AddReceiptTagText(uint16_t tag, const char* value);

// The summary of the document the last document lookup (drive command 0x40)
// answered: printed as a document of its own (print) and/or added to the
// answer (answer).
bool OutputFnDocumentSummary(uint8_t type, bool print, bool answer);
// The ticket of the last ticket query (drive command 0x41) as a document.
bool PrintOfdTicket();
// The drive's last document after a document head (the settlement report).
bool PrintLastFnDocumentAfter();
// The registration report of registration r (1 = the first) whose totals the
// last registration totals query left in FMRegTotal: fd its document number,
// v its FFD version code.
bool PrintRegistrationReport(uint32_t fd, uint8_t r, uint8_t v);
