// Texts of the fiscal error codes.
//
// Every answer of the fiscal core carries a main and a sub error byte; these
// turn the main byte into the Russian text shown to the user (CP1251).
#pragma once

// The main error codes of the protocol's answers that the system names: every
// code the fiscal core answers is named here once, and the client, the server
// and the core use these names (FR_ErrorText gives the user's text of any
// code).  The sub-codes are each command's own (mostly the number of the
// field at fault).
enum KxMainError {
  KX_E_NONE = 0x00,
  KX_E_COMMAND_FORMAT = 0x01,  // command format
  KX_E_FIELD_FORMAT = 0x02,  // field format
  KX_E_TIME = 0x03,  // wrong time (a date or time before the last one)
  KX_E_FRAME_SUM = 0x04,  // frame sum
  KX_E_PASSWORD = 0x05,  // transfer password
  KX_E_COMMAND_CODE = 0x06,  // command code
  KX_E_START_NEEDED = 0x07,  // the start command is needed
  KX_E_TIME_JUMP = 0x08,  // the time changed by more than 24 hours
  KX_E_FIELD_SIZE = 0x09,  // field size
  KX_E_OPERATION = 0x0B,  // operation
  KX_E_FIELD_RANGE = 0x0C,  // field range
  KX_E_DOCUMENT_STATE = 0x0D,  // document state
  KX_E_TEXT_LENGTH = 0x0E,  // length of a text field
  KX_E_AMOUNT_TOO_BIG = 0x10,  // amount above the operation maximum
  KX_E_NEGATIVE_AMOUNT = 0x11,  // negative operation amount
  KX_E_NEGATIVE_CASH = 0x12,  // negative cash
  KX_E_CERTIFICATION_NEEDED = 0x14,  // certification needed
  KX_E_CLOSE_SHIFT = 0x15,  // the shift must be closed
  KX_E_PRINTER_BUSY = 0x16,  // printer not ready (busy)
  KX_E_PRINTER_FAULT = 0x17,  // printer fault (or closed)
  KX_E_PRINTER_NOT_READY = 0x18,  // printer not ready to print
  KX_E_PAPER_OUT = 0x19,  // paper out
  KX_E_REGISTRATION_NEEDED = 0x1A,  // registration needed
  KX_E_INSPECTOR_PASSWORD = 0x1B,  // tax inspector password (the core is blocked)
  KX_E_ALREADY_CERTIFIED = 0x1C,  // the register is certified already
  KX_E_PAYMENT_KIND = 0x20,  // payment kind
  KX_E_RECEIVE_TIMEOUT = 0x21,  // receive time-out
  KX_E_CORE_STATE = 0x23,  // core state (fatal error)
  KX_E_TOO_MANY_RECORDS = 0x24,  // too many records in the document
  KX_E_OPEN_SHIFT = 0x25,  // the shift must be opened
  KX_E_SHIFT_OPEN_ALREADY = 0x29,  // the shift is open already
  KX_E_DRIVE_DATE_LATER = 0x2B,  // the drive's date is later than the command's
  KX_E_NO_DEPARTMENT = 0x2F,  // no such department (goods)
  KX_E_FLASH_WRITE = 0x30,  // flash write failure
  KX_E_DRIVE_ARCHIVE = 0x31,  // registration archive failure of the drive
  KX_E_DRIVE_INIT_NEEDED = 0x32,  // the drive needs initialisation
  KX_E_NO_REPORT_ROOM = 0x33,  // no room for a shift report
  KX_E_DRIVE_ANSWER_SUM = 0x3A,  // drive answer with a bad CRC
  KX_E_DOCUMENTS_FORBIDDEN = 0x3C,  // documents forbidden by the fault registers (bit 0x20 of the high byte)
  KX_E_SHIFT_COUNT = 0x40,  // the drive's closed shifts and the core's disagree
  KX_E_NO_REGISTRATIONS_LEFT = 0x45,  // the drive has no registrations left
  KX_E_JOURNAL_PRINT_NEEDED = 0x51,  // the electronic journal must be printed
  KX_E_JOURNAL = 0x52,  // electronic journal failure (a line it could not keep)
  KX_E_PDF417 = 0x60,  // PDF417 code
  KX_E_TAG = 0x61,  // tag not allowed
  KX_E_TAG_MISSING = 0x62,  // a required tag is missing
  KX_E_TAG_FORMAT = 0x65,  // tag format
  KX_E_OFD_REFUSED = 0x67,  // the data operator answered with an error
  KX_E_TAG_SIZE = 0x68,  // tag size
  KX_E_PARAMETERS_CONTRADICT = 0x69,  // the command's parameters contradict each other
  KX_E_CLOCK_SYNC_NEEDED = 0x6A,  // the register's and the computer's clocks must be synchronised
  KX_E_TAG_REPEATED = 0x6B,  // the same tag twice in one item
  KX_E_NO_DRIVE_ANSWER = 0x6F,  // no answer from the drive
  KX_E_UNKNOWN_COMMAND = 0x70,  // unknown command or parameters (drive)
  KX_E_DRIVE_STATE = 0x72,  // drive state
  KX_E_DRIVE_EXPIRED = 0x75,  // the drive's lifetime is over
  KX_E_DRIVE_PARAMETER = 0x79,  // a parameter value the drive refuses
  KX_E_DRIVE_ANSWER_LENGTH = 0x91,  // drive answer of a wrong length
  KX_E_LINK_TIMEOUT = 0xA5,  // receive time-out (the core: a field without its end)
};

// Sub-codes that say more than the number of the field at fault, named once
// (the main code they go with in brackets).
enum KxSubError {
  KX_SUB_CANCEL_OWED = 0x80,    // (KX_E_DOCUMENT_STATE) the drive refused the document with its error 16: it must be cancelled first
  KX_SUB_TAG_NUMBER = 0xCC,     // (KX_E_TAG) an inline tag's number is not four digits
  KX_SUB_TAG_INDEX = 0xDD,      // (KX_E_TAG) the two digits after an inline tag's number are not a decimal index
  KX_SUB_EXCISE_AMOUNT = 0xEE,  // (KX_E_TAG) an item's excise (tag 1229) is not an amount
  KX_SUB_TLV_LIST = 0xFF,       // (KX_E_TAG) a TLV list cut short or nested too deep
  KX_SUB_CASH_LIMIT = 251,      // (KX_E_AMOUNT_TOO_BIG) the cash in the drawer would leave its limit
  KX_SUB_ITEM_TOTAL = 255,      // (KX_E_AMOUNT_TOO_BIG) an item's total, or the receipt's sums with it, beyond the limit
};

#ifdef __cplusplus
extern "C" {
#endif

// The constant text of the low 8 bits of code; never null.
const char* FR_ErrorText(unsigned code);
// Formats into buf with the caller's format three values: main & 0xFF,
// sub & 0xFF and FR_ErrorText(main); returns buf.  The usual format is
// "%02X:%02X %s"; buf must hold the longest text (70 characters) and the codes.
char* FR_ErrorFmtText(char* buf, const char* fmt, unsigned main, unsigned sub);

#ifdef __cplusplus
}
#endif
