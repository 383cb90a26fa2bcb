// The command executor and the completion every handler ends with.
#pragma once

#include <stdint.h>

namespace core {

// Runs the command whose code waits in CMOS 30569 (core thread).
void ExecuteCommand();

// Print mode: the start marker ESC ESC ESC before the first printed line.
void PrintModeOn();
// The print data of this command is not for the paper (kPrintKeepOnly, in
// print mode only): its block's record says so at PrintModeOff.
void PrintModeKeepOnly();
// While true, the blocks PrintModeOff ends are printed at once (kPrintNow):
// the settlement of a document the last run left unfinished, made at the top
// of whatever command comes first.
void PrintModeApart(bool on);
// The block's record when it is not as its command says (the print data
// handed on first), the end marker, then waits (timer 2, 10 s) until the
// print data has been handed to the server; 24/3 when it was not taken in
// time.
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
