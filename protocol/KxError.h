// Texts of the fiscal error codes.
//
// Every answer of the fiscal core carries a main and a sub error byte; these
// turn the main byte into the Russian text shown to the user (CP1251).
#pragma once

// The main error codes of the protocol's answers that the system names (the
// client, the server and the core use these names; FR_ErrorText gives the
// user's text of any code).
enum KxMainError {
  KX_E_NONE = 0x00,
  KX_E_COMMAND_FORMAT = 0x01,  // command format
  KX_E_FIELD_FORMAT = 0x02,  // field format
  KX_E_FRAME_SUM = 0x04,  // frame sum
  KX_E_PASSWORD = 0x05,  // transfer password
  KX_E_COMMAND_CODE = 0x06,  // command code
  KX_E_START_NEEDED = 0x07,  // the start command is needed
  KX_E_OPERATION = 0x0B,  // operation
  KX_E_FIELD_RANGE = 0x0C,  // field range
  KX_E_DOCUMENT_STATE = 0x0D,  // document state
  KX_E_AMOUNT_TOO_BIG = 0x10,  // amount above the operation maximum
  KX_E_NEGATIVE_AMOUNT = 0x11,  // negative operation amount
  KX_E_NEGATIVE_CASH = 0x12,  // negative cash
  KX_E_CLOSE_SHIFT = 0x15,  // the shift must be closed
  KX_E_PRINTER_BUSY = 0x16,  // printer not ready (busy)
  KX_E_PRINTER_FAULT = 0x17,  // printer fault (or closed)
  KX_E_PRINTER_NOT_READY = 0x18,  // printer not ready to print
  KX_E_PAPER_OUT = 0x19,  // paper out
  KX_E_REGISTRATION_NEEDED = 0x1A,  // registration needed
  KX_E_INSPECTOR_PASSWORD = 0x1B,  // tax inspector password (the core is blocked)
  KX_E_PAYMENT_KIND = 0x20,  // payment kind
  KX_E_RECEIVE_TIMEOUT = 0x21,  // receive time-out
  KX_E_CORE_STATE = 0x23,  // core state (fatal error)
  KX_E_TOO_MANY_RECORDS = 0x24,  // too many records in the document
  KX_E_DRIVE_DATE_LATER = 0x2B,  // the drive's date is later than the command's
  KX_E_FLASH_WRITE = 0x30,  // flash write failure
  KX_E_DRIVE_ARCHIVE = 0x31,  // registration archive failure of the drive
  KX_E_DRIVE_INIT_NEEDED = 0x32,  // the drive needs initialisation
  KX_E_NO_REPORT_ROOM = 0x33,  // no room for a shift report
  KX_E_DRIVE_ANSWER_SUM = 0x3A,  // drive answer with a bad CRC
  KX_E_JOURNAL = 0x52,  // electronic journal failure (a line it could not keep)
  KX_E_NO_DRIVE_ANSWER = 0x6F,  // no answer from the drive
  KX_E_UNKNOWN_COMMAND = 0x70,  // unknown command or parameters (drive)
  KX_E_DRIVE_ANSWER_LENGTH = 0x91,  // drive answer of a wrong length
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
