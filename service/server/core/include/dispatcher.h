// The command executor and the completion every handler ends with.
#pragma once

#include <stdint.h>

namespace core {

// Runs the command whose code waits in CMOS 30569 (core thread).
void ExecuteCommand();

// Print mode: the start marker ESC ESC ESC before the first printed line.
void PrintModeOn();
// Print data that ends with this mark (just before the end marker) is not
// for the paper: the server keeps it as the receipt waiting and, for a
// command that keeps a copy, as that copy, to be printed on request.  A
// document made without paper is so still printable later.
constexpr uint8_t kKeepOnlyMark[6] = {0x00, 0x1F, 'K', 'E', 0x1F, 0x00};
// Ends the print data of the command with the mark (in print mode only).
void PrintModeKeepOnly();
// Print data that ends with this mark (just before the end marker) is not
// the running command's: the server prints it at once as a job of its own,
// and the command's own print data then begins its document as before.  The
// settlement of a document the last run left unfinished, made at the top of
// whatever command comes first, ends its print data so.
constexpr uint8_t kPrintNowMark[6] = {0x00, 0x1F, 'P', 'N', 0x1F, 0x00};
// While true, PrintModeOff ends the print data with the print-now mark.
void PrintModeApart(bool on);
// The end marker, then waits (timer 2, 10 s) until the print data has been
// handed to the server; 24/3 when it was not taken in time.
void PrintModeOff();
// Commits or rolls back the image, marks the command ended and answers.
void EndCommand(bool commit);
void EndCommandRollback();
void EndCommandCommit();
void EndCommandOk();

// The guard of the start and shift-open handlers (error 26/0 when the drive
// is fiscal and the registration data are missing).
bool CheckRegistrationData();

}  // namespace core
